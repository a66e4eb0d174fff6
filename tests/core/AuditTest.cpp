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
    audit.record(Caller::human(), "reveal", "hosts/web1/sudo", "", "app");
    struct stat st {};
    ::stat(audit.url().toUtf8().constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    time.advance(61);
    audit.record(Caller::agent("evil\tname\nx"), "run", "db/main", "psql\t-c\nselect", "ok\r");
    audit.record(Caller::pipe(), "mv\t", "a\nb", "c", "");
    EXPECT_EQ(readFile(audit.url()),
              "2026-12-06T12:47:54Z\thuman\treveal\thosts/web1/sudo\t\tapp\n"
              "2026-12-06T12:48:55Z\tevil name x\trun\tdb/main\tpsql -c select\tok\r\n"
              "2026-12-06T12:48:55Z\tpipe\tmv \ta b\tc\t\n");
    for (const QByteArray& line : readFile(audit.url()).split('\n')) {
        if (!line.isEmpty()) {
            EXPECT_EQ(line.count('\t'), 5);
        }
    }

    const auto records = audit.records(10);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (AuditRecord{"2026-12-06T12:48:55Z", "evil name x", "run", "db/main", "psql -c select", "ok\r"}));
    EXPECT_EQ(records[2].result, "");

    ::chmod(audit.url().toUtf8().constData(), 0640);
    audit.record(Caller::human(), "copy", "x", "", "app");
    ::stat(audit.url().toUtf8().constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // an existing file keeps its mode
}

TEST_F(AuditTest, RecordsTakeTheLastLinesThenKeepTheWellFormed)
{
    const QByteArray good = "t\tc\tv\te\tm\tr";
    auto line = [](int i) { return QByteArray("t") + QByteArray::number(i) + "\tc\tv\te\tm\tr\n"; };
    writeFile(audit.url(), line(1) + line(2) + line(3) + line(4) + line(5));
    auto records = audit.records(3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].time, "t3");
    EXPECT_EQ(records[2].time, "t5");
    EXPECT_TRUE(audit.records(0).empty());
    EXPECT_TRUE(audit.records(-1).empty());
    EXPECT_EQ(audit.records(100).size(), 5u);

    // Malformed lines use up the count; blank lines do not; a last line without its end counts.
    writeFile(audit.url(), line(1) + line(2) + "a\tb\tc\td\te\n\n\na\tb\tc\td\te\n" + good);
    records = audit.records(3);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].time, "t");

    writeFile(audit.url(), "a\tb\tc\td\te\tf\tg\n\t\t\t\t\t\n\xff\tc\tv\te\tm\tr\n");
    records = audit.records(5);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], AuditRecord{});
    EXPECT_EQ(records[1].time, QString(QChar(0xFFFD)));
}

TEST(Audit, NeverFailsAndLosesOnlyItsOwnLine)
{
    TempDir dir;
    const Audit missing(Paths(dir.file("no/such/vault")));
    EXPECT_NO_THROW(missing.record(Caller::human(), "reveal", "x", "", "app"));
    EXPECT_TRUE(missing.records(10).empty());
    EXPECT_FALSE(QDir(dir.file("no")).exists());

    // A folder where the file should be: nothing written, nothing thrown.
    QDir().mkpath(dir.file("audit.log"));
    const Audit blocked((Paths(dir.path())));
    EXPECT_NO_THROW(blocked.record(Caller::human(), "reveal", "x", "", "app"));
    EXPECT_TRUE(blocked.records(10).empty());
}
