/*
 * Tests Bootstrap's backup identity. createBackupIdentity yields an age secret key with its
 * one-line recipient, encryptWithPassphrase seals that key in age's scrypt mode, and
 * decryptWithPassphrase opens it again. The real age binary is driven through a pseudo-terminal to
 * show a user can open the file by typing the passphrase. Control-character passphrases are
 * refused, every failed opening reports one message, and a missing age is named.
 * generatePassphrase must draw words only from a dictionary with 5,001 usable words, and fall back
 * to random characters with 5,000 or with no file.
 */
#include "core/Bootstrap.h"
#include "core/PTYDriver.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QSet>

using namespace vemra;
using vemra::test::readFile;
using vemra::test::TempDir;
using vemra::test::writeFile;

namespace {

// Runs f and returns the VemraError it throws. If nothing is thrown, it records a failure and
// returns an io error so the caller's comparison has a value and fails.
template <class F>
VemraError errorOf(F f)
{
    try {
        f();
    } catch (const VemraError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return VemraError::io("no error");
}

class BackupIdentityTest : public ::testing::Test {
protected:
    TempDir dir;
    QString tmp = dir.file("tmp");
    // A fixed, minimal environment: system folders only on PATH, HOME pointing nowhere, the C
    // locale, and temporary files under the test's own folder so that leftovers can be counted.
    Environment env {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}, {"TMPDIR", tmp}};
    Bootstrap b {Paths(dir.file("vault")), env, Age::Terminal::detach, {}};

    // Bootstrap is built with tmp already named; SetUp creates that folder before any test body
    // runs.
    void SetUp() override { QDir().mkpath(tmp); }

    void expectNoTemporaryLeft() const
    {
        // Hidden entries are listed too, so no leftover escapes the check.
        EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
};

}  // namespace

TEST_F(BackupIdentityTest, BackupKeyFileOpensWithPlainAgeAndTheSamePassphrase)
{
    const Bootstrap::BackupIdentity backup = b.createBackupIdentity();
    // The recipient must be the bare key, without age-keygen's label or a line break.
    EXPECT_FALSE(backup.recipient.contains("Public key") || backup.recipient.contains('\n'));
    EXPECT_TRUE(QString::fromUtf8(view(backup.identity)).contains("\nAGE-SECRET-KEY-1"));

    const QString passphrase = QString::fromUtf8("correct horse — battery staple");
    // The em dash keeps a non-ASCII character in the passphrase, so the round trip below also
    // covers UTF-8 encoding.
    const Bytes sealed = b.encryptWithPassphrase(backup.identity, passphrase);
    EXPECT_TRUE(QByteArrayView(view(sealed)).startsWith("age-encryption.org/v1\n-> scrypt "));
    writeFile(dir.file("vemra-backup-key.age"), toByteArray(sealed));
    // The round trip must give back the identity byte for byte.
    EXPECT_TRUE(b.decryptWithPassphrase(dir.file("vemra-backup-key.age"), passphrase) == backup.identity);

    // The user's road: plain age on a terminal, typing the passphrase.
    const PTYDriver::Result typed =
        PTYDriver::run({"age", "-d", dir.file("vemra-backup-key.age")}, env, nullptr, {{"Enter passphrase", passphrase}}, 30);
    // PTYDriver answers the prompt containing "Enter passphrase" with the passphrase; 30 is the
    // time limit passed to it.
    EXPECT_EQ(typed.status, 0) << typed.output.toStdString();
    // section('\n', -2, -2) takes the line before the identity's trailing newline, which holds the
    // secret key age must print.
    EXPECT_TRUE(typed.output.contains(QString::fromUtf8(view(backup.identity)).section('\n', -2, -2)))
        << typed.output.toStdString();
    expectNoTemporaryLeft();
}

TEST_F(BackupIdentityTest, RefusesPassphrasesAgeWouldMangleOrReplace)
{
    const Bytes identity = b.createBackupIdentity().identity;
    // Covered are an empty passphrase, ETX, tab, newline, DEL and the C1 next-line character
    // U+0085. Encryption states each reason, while decryption reports only the general failure.
    struct Case {
        QString passphrase, message;
    } cases[] = {
        {"", "the passphrase is empty"},
        {"abc\x03" "def", "the passphrase holds control characters"},
        {"tab\there", "the passphrase holds control characters"},
        {"line\nbreak", "the passphrase holds control characters"},
        {"erase\x7f", "the passphrase holds control characters"},
        {QString("c1") + QChar(0x85), "the passphrase holds control characters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { b.encryptWithPassphrase(identity, c.passphrase); }), VemraError::io(c.message));
        // A one-byte file gives decryption something to open, and no passphrase can open it.
        writeFile(dir.file("any.age"), "x");
        EXPECT_EQ(errorOf([&] { b.decryptWithPassphrase(dir.file("any.age"), c.passphrase); }),
                  VemraError::io("the passphrase did not open the backup key"));
    }
    expectNoTemporaryLeft();
}

TEST_F(BackupIdentityTest, WrongPassphraseOtherFilesAndMissingAgeFailClearly)
{
    const Bootstrap::BackupIdentity backup = b.createBackupIdentity();
    writeFile(dir.file("key.age"), toByteArray(b.encryptWithPassphrase(backup.identity, "right one")));
    writeFile(dir.file("recipients"), (backup.recipient + "\n").toUtf8());
    // x25519.age is a real age file, but sealed to the recipient, not with a passphrase.
    writeFile(dir.file("x25519.age"),
              toByteArray(Age(env, Age::Terminal::detach, {}).encrypt(toBytes(QByteArrayView("x")), dir.file("recipients"))));
    QByteArray truncated = readFile(dir.file("key.age"));
    // Dropping the last 20 bytes damages an otherwise valid passphrase file.
    truncated.chop(20);
    writeFile(dir.file("truncated.age"), truncated);
    // A wrong passphrase, the wrong kind of file, a truncated file and a missing file all give the
    // same message.
    for (const QString file : {"key.age", "x25519.age", "truncated.age", "missing.age"}) {
        const VemraError e = errorOf([&] { b.decryptWithPassphrase(dir.file(file), file == "key.age" ? "wrong one" : "right one"); });
        EXPECT_EQ(e, VemraError::io("the passphrase did not open the backup key")) << file.toStdString();
    }

    // PATH names a folder that does not exist, so age cannot be found and the error names it.
    const Bootstrap noAge(Paths(dir.file("vault")), {{"PATH", dir.file("nothing")}, {"TMPDIR", tmp}},
                          Age::Terminal::detach, {});
    EXPECT_EQ(errorOf([&] { noAge.encryptWithPassphrase(backup.identity, "p"); }), VemraError::missingTool("age"));
    expectNoTemporaryLeft();
}

TEST(GeneratePassphrase, UsesWordsOnlyFromALargeEnoughDictionary)
{
    TempDir dir;
    QStringList words;
    // Builds 4,997 distinct words: "w" followed by four base-26 letters of i, so the usable count
    // is exact.
    for (int i = 0; words.size() < 4997; ++i) {
        QString w = "w";
        for (int n = i, k = 0; k < 4; ++k, n /= 26) w += QChar('a' + n % 26);
        words << w;
    }
    // These qualify (4 and 7 letters); accented ones are written without
    // their accents, a letter with a combining accent counting as one.
    words << "abcd" << "abcdefg" << QString::fromUtf8("ñandú") << QString::fromUtf8("cafe\u0301");
    // These never do: a letter with no plain form, and a word already there
    // once its accent is dropped does not count twice.
    const QStringList junk {"Paris", "don't", "abc", "abcdefgh", "wxyz\r", "ab-cd", "abc1", QString::fromUtf8("ÉCOLE"),
                            QString::fromUtf8("straße"), QString::fromUtf8("λόγος"), QString::fromUtf8("cafè")};
    // The fallback alphabet leaves out i, l, o, 0 and 1.
    const QString alphabet = "abcdefghjkmnpqrstuvwxyz23456789";

    // The 4,997 built words plus four listed ones make 5,001 usable words. The junk lines and two
    // trailing blank lines must be skipped.
    writeFile(dir.file("5001"), (words + junk).join('\n').toUtf8() + "\n\n");
    // The last two listed words are left out, since they must come out in plain form as nandu and
    // cafe.
    QSet<QString> allowed(words.begin(), words.end() - 2);
    allowed << "nandu" << "cafe";
    QSet<QString> seen;
    for (int round = 0; round < 20; ++round) {
        const QStringList picked = Bootstrap::generatePassphrase(50, dir.file("5001")).split(' ');
        ASSERT_EQ(picked.size(), 50);
        for (const QString& w : picked) {
            EXPECT_TRUE(allowed.contains(w)) << w.toStdString();
            seen.insert(w);
        }
    }
    EXPECT_GT(seen.size(), 500);  // about 906 expected from 1000 draws of 5001 words
    // Zero words gives an empty string, with no fallback.
    EXPECT_EQ(Bootstrap::generatePassphrase(0, dir.file("5001")), "");
    // A list named in VEMRA_WORD_LIST stands in for the system's.
    qputenv("VEMRA_WORD_LIST", dir.file("5001").toUtf8());
    for (const QString& w : Bootstrap::generatePassphrase(50).split(' ')) EXPECT_TRUE(allowed.contains(w)) << w.toStdString();
    qunsetenv("VEMRA_WORD_LIST");

    // Dropping one word leaves 5,000 usable ones, which is too few; a missing file behaves the
    // same way.
    words.removeFirst();
    writeFile(dir.file("5000"), (words + junk).join('\n').toUtf8());
    for (const QString& dictionary : {dir.file("5000"), dir.file("missing")}) {
        const QString p = Bootstrap::generatePassphrase(6, dictionary);
        // A request for six words yields 24 characters, all from the alphabet and without spaces.
        EXPECT_EQ(p.size(), 24);
        for (const QChar c : p) EXPECT_TRUE(alphabet.contains(c)) << p.toStdString();
    }
}

TEST(GeneratePassphrase, SixWordsFromTheSystemDictionary)
{
    // Depends on the system dictionary; only the shape is checked: six lowercase words of 4 to 7
    // letters, separated by single spaces.
    const QString p = Bootstrap::generatePassphrase(6);
    static const QRegularExpression shape(QStringLiteral("\\A[a-z]{4,7}( [a-z]{4,7}){5}\\z"));
    EXPECT_TRUE(shape.match(p).hasMatch()) << p.toStdString();
}
