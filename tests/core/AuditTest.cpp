/*
 * Exercises Audit, which appends one line per recorded action to audit.log under the vault root
 * and reads the last lines back as AuditRecord values. Each line holds six tab-separated fields: a
 * UTC timestamp taken from the injected ManualClock, the caller's name, the operation, the entry,
 * the command and the result. The tests check that control characters, bidi marks and over-long
 * values are neutralised before writing, and that a new file gets mode 0600 while an existing one
 * keeps its own. They also check that reading takes only the tail and drops malformed lines, and
 * that write failures come back as error text, never as exceptions.
 */
#include "core/Audit.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

using namespace vemra;
using vemra::test::ManualClock;
using vemra::test::readFile;
using vemra::test::TempDir;
using vemra::test::writeFile;

namespace {

class AuditTest : public ::testing::Test {
protected:
    TempDir dir;
    // paths is built from dir, and audit from paths and time, so these members must stay declared
    // in this order.
    Paths paths{dir.path()};
    ManualClock time;
    Audit audit{paths, time.clock()};
};

}  // namespace

TEST_F(AuditTest, LinesHaveSixCleanFields)
{
    EXPECT_EQ(audit.url(), dir.file("audit.log"));
    EXPECT_FALSE(QFile::exists(audit.url()));
    ::umask(022);
    // With umask 022 a plainly created file would be 0644, so the 0600 checked below must come
    // from Audit itself.
    audit.record(Caller::human(), "reveal", "hosts/web1/sudo", "", "app");
    struct stat st {};
    ::stat(audit.url().toUtf8().constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The clock moves 61 seconds, so the next two records share a timestamp one minute and one
    // second later.
    time.advance(61);
    // Tabs, newlines and carriage returns inside any field become spaces, which keeps every value
    // in its own column.
    audit.record(Caller::agent("evil\tname\nx"), "run", "db/main", "psql\t-c\nselect", "ok\r");
    audit.record(Caller::pipe(), "mv\t", "a\nb", "c", "");
    EXPECT_EQ(readFile(audit.url()),
              "2026-12-06T12:47:54Z\thuman\treveal\thosts/web1/sudo\t\tapp\n"
              "2026-12-06T12:48:55Z\tevil name x\trun\tdb/main\tpsql -c select\tok \n"
              "2026-12-06T12:48:55Z\tpipe\tmv \ta b\tc\t\n");
    for (const QByteArray& line : readFile(audit.url()).split('\n')) {
        if (!line.isEmpty()) {
            // Five separators on a line means exactly six fields.
            EXPECT_EQ(line.count('\t'), 5);
        }
    }

    // Records come back oldest first; asking for 10 when only 3 exist returns all 3.
    const auto records = audit.records(10);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (AuditRecord{"2026-12-06T12:48:55Z", "evil name x", "run", "db/main", "psql -c select", "ok "}));
    EXPECT_EQ(records[2].result, "");

    ::chmod(audit.url().toUtf8().constData(), 0640);
    audit.record(Caller::human(), "copy", "x", "", "app");
    ::stat(audit.url().toUtf8().constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // an existing file keeps its mode
}

TEST_F(AuditTest, RecordsTakeTheLastLinesThenKeepTheWellFormed)
{
    const QByteArray good = "t\tc\tv\te\tm\tr";
    // line(i) builds a well-formed record whose time field is t<i>, so positions can be checked by
    // name.
    auto line = [](int i) { return QByteArray("t") + QByteArray::number(i) + "\tc\tv\te\tm\tr\n"; };
    writeFile(audit.url(), line(1) + line(2) + line(3) + line(4) + line(5));
    // With five lines and a count of 3, the result is t3, t4 and t5 in file order.
    auto records = audit.records(3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].time, "t3");
    EXPECT_EQ(records[2].time, "t5");
    EXPECT_TRUE(audit.records(0).empty());
    EXPECT_TRUE(audit.records(-1).empty());
    EXPECT_EQ(audit.records(100).size(), 5u);

    // Malformed lines use up the count; blank lines do not; a last line without its end counts.
    writeFile(audit.url(), line(1) + line(2) + "a\tb\tc\td\te\n\n\na\tb\tc\td\te\n" + good);
    // The last three non-blank lines are the two five-field lines and the unterminated good one.
    // Only that one has six fields, so a single record survives.
    records = audit.records(3);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].time, "t");

    // The seven-field line is rejected, six empty fields give an all-empty record, and an invalid
    // UTF-8 byte decodes to U+FFFD instead of discarding the line.
    writeFile(audit.url(), "a\tb\tc\td\te\tf\tg\n\t\t\t\t\t\n\xff\tc\tv\te\tm\tr\n");
    records = audit.records(5);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], AuditRecord{});
    EXPECT_EQ(records[1].time, QString(QChar(0xFFFD)));
}

TEST_F(AuditTest, NoFieldCanForgeHideOrFloodARecord)
{
    // A command that carries a whole forged record after a CR, an agent name
    // that would retitle a terminal, bidi overrides that would reorder a line.
    audit.record(Caller::agent("bot\x1b]0;x\a"), "run", "a\u202eb", "echo\r2026-01-01T00:00:00Z\thuman\tshow",
                 QString("r") + QChar(0x7f) + QChar(0x9b) + "\u2066");
    // The whole record must land on one line with five tabs, and no other C0 control or DEL may
    // remain before the final newline.
    const QByteArray line = readFile(audit.url());
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_EQ(line.count('\t'), 5);
    for (char c : line.chopped(1)) EXPECT_FALSE((c >= 0 && c < 0x20 && c != '\t') || c == 0x7f) << int(c);
    const auto records = audit.records(5);
    ASSERT_EQ(records.size(), 1u);
    // ESC, BEL, CR, DEL and the C1 character become spaces, while the right-to-left override and
    // the isolate become U+FFFD.
    EXPECT_EQ(records[0], (AuditRecord{"2026-12-06T12:47:54Z", "bot ]0;x ", "run", "a\ufffdb",
                                       "echo 2026-01-01T00:00:00Z human show", "r  \ufffd"}));

    // At most 1,000 characters a field, cut with an ellipsis; a character
    // outside the BMP counts once and is never split.
    const QString longest = QString(999, u'x') + QString::fromUcs4(U"\U0001F511");
    // Entry: 999 x plus one astral character is exactly 1,000 and is kept whole. Command: 122,880
    // characters are cut to 999 plus an ellipsis. Result: 998 y plus three astral characters is
    // 1,001, cut to 998 y, one astral character and the ellipsis, with no surrogate pair split.
    audit.record(Caller::human(), "run", longest, QString(120 * 1024, u'a'), QString(998, u'y') + QString::fromUcs4(U"\U0001F511\U0001F511\U0001F511"));
    const AuditRecord big = audit.records(1).back();
    EXPECT_EQ(big.entry, longest);
    EXPECT_EQ(big.command, QString(999, u'a') + QChar(0x2026));
    EXPECT_EQ(big.result, QString(998, u'y') + QString::fromUcs4(U"\U0001F511") + QChar(0x2026));
}

TEST_F(AuditTest, ALastLineWithoutItsEndKeepsTheNextRecordWhole)
{
    writeFile(audit.url(), "t\tc\tv\te\tm\tr\ncut off mid-li");
    // nullopt means the write succeeded. Audit first ends the cut-off line so that the new record
    // starts on a line of its own.
    EXPECT_EQ(audit.record(Caller::human(), "copy", "x", "", "app"), std::nullopt);
    EXPECT_EQ(readFile(audit.url()), "t\tc\tv\te\tm\tr\ncut off mid-li\n2026-12-06T12:47:54Z\thuman\tcopy\tx\t\tapp\n");
    // The cut-off fragment reads as a malformed line; the new record is still the last one
    // returned.
    EXPECT_EQ(audit.records(2).back(), (AuditRecord{"2026-12-06T12:47:54Z", "human", "copy", "x", "", "app"}));
}

// Reading back stops as soon as the last lines are in, wherever the file's
// start is; lines longer than the first window still come whole.
TEST_F(AuditTest, RecordsReadTheTailOnly)
{
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "t" + QByteArray::number(i) + "\tc\tv\t" + QByteArray(i % 7 == 0 ? 40000 : 10, 'e') + "\tm\tr\n";
    writeFile(audit.url(), text);
    // Counts reach past the file's 3,000 lines; 5000 must return all of them, starting at t0.
    for (int n : {1, 2, 10, 999, 1000, 2999, 3000, 5000}) {
        const auto records = audit.records(n);
        ASSERT_EQ(records.size(), size_t(std::min(n, 3000))) << n;
        EXPECT_EQ(records.front().time, "t" + QString::number(3000 - std::min(n, 3000))) << n;
        EXPECT_EQ(records.back().time, "t2999") << n;
    }
}

TEST(Audit, NeverFailsAndReportsWhatItLost)
{
    TempDir dir;
    const Audit missing(Paths(dir.file("no/such/vault")));
    // The error comes back as the system's text, and record does not create the missing folders.
    EXPECT_EQ(missing.record(Caller::human(), "reveal", "x", "", "app"), "No such file or directory");
    EXPECT_TRUE(missing.records(10).empty());
    EXPECT_FALSE(QDir(dir.file("no")).exists());

    // A folder where the file should be: nothing written, nothing thrown.
    QDir().mkpath(dir.file("audit.log"));
    const Audit blocked((Paths(dir.path())));
    EXPECT_EQ(blocked.record(Caller::human(), "reveal", "x", "", "app"), "Is a directory");
    EXPECT_TRUE(blocked.records(10).empty());
}
