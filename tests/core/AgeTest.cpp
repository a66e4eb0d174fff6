/*
 * Tests the Age wrapper, which runs the age tool as a child process. It checks that plain age
 * opens what the wrapper seals and the reverse, how a reason reaches the child's environment, and
 * which errors come back without quoting the file's bytes. It also covers sealed memory files
 * standing in for paths and descriptors, and how the binary is found. Before each test the fixture
 * makes two identities and a recipients file listing both; plainAge runs the real age directly for
 * comparison.
 */
#include "core/Age.h"
#include "core/MemoryFile.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

using namespace vemra;
using vemra::test::readFile;
using vemra::test::TempDir;
using vemra::test::writeFile;

namespace {

// A fixed, minimal environment keeps the user's own HOME, PATH and locale out of every run, so
// results do not depend on who runs the tests.
const Environment baseEnv {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};

// A new age identity in `path`; returns its recipient.
QString keygen(const QString& path)
{
    const SubprocessResult made = Subprocess::run("/usr/bin/age-keygen", {"-o", path}, baseEnv);
    EXPECT_EQ(made.status, 0) << made.stderrText().toStdString();
    // age-keygen -y prints the recipient for an identity file; once trimmed, it becomes one line
    // of the recipients file.
    return Subprocess::run("/usr/bin/age-keygen", {"-y", path}, baseEnv).stdoutText().trimmed();
}

Bytes bytesOf(const QByteArray& a) { return toBytes(QByteArrayView(a)); }

class AgeTest : public ::testing::Test {
protected:
    TempDir dir;
    QString id1 = dir.file("id1"), id2 = dir.file("id2");
    QString recipients = dir.file("recipients");

    void SetUp() override
    {
        writeFile(recipients, (keygen(id1) + "\n" + keygen(id2) + "\n").toUtf8());
    }

    // input, when given, goes to age's standard input.
    SubprocessResult plainAge(const QStringList& args, const Bytes* input = nullptr)
    {
        return Subprocess::run("/usr/bin/age", args, baseEnv, input);
    }
};

}  // namespace

TEST_F(AgeTest, InteroperatesWithPlainAgeForEveryRecipient)
{
    const Age age(baseEnv);
    // The length 25 is given because the literal holds a NUL: 9 bytes of line one and its newline,
    // 8 of line two, the NUL, 6 of binary and the 0xff byte.
    const Bytes secret = bytesOf(QByteArray("line one\nline two\0binary\xff", 25));
    const Bytes sealed = age.encrypt(secret, recipients);
    writeFile(dir.file("sealed.age"), toByteArray(sealed));
    // A single sealing opens with either identity, both through plain age and through the wrapper.
    for (const QString& id : {id1, id2}) {
        const SubprocessResult r = plainAge({"-d", "-i", id, dir.file("sealed.age")});
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        EXPECT_TRUE(r.stdout == secret);
        EXPECT_TRUE(age.decrypt(dir.file("sealed.age"), id, std::nullopt) == secret);
    }

    const SubprocessResult plain = plainAge({"-e", "-R", recipients, "-o", dir.file("plain.age")}, &secret);
    ASSERT_EQ(plain.status, 0);
    // A file sealed by plain age opens through the wrapper, here with a reason given.
    EXPECT_TRUE(age.decrypt(dir.file("plain.age"), id2, "reason") == secret);

    // An empty plaintext still seals to a file that decrypts back to nothing.
    const Bytes none;
    writeFile(dir.file("empty.age"), toByteArray(age.encrypt(none, recipients)));
    EXPECT_TRUE(age.decrypt(dir.file("empty.age"), id1, std::nullopt).empty());
}

TEST_F(AgeTest, ReasonReachesThePlugInThroughTheEnvironment)
{
    // A recording age first on PATH that then runs the real one.
    TempDir bin;
    // Each age run appends one line to this log. The line holds its arguments, whether the reason
    // variable is set and to what, KEEP, and own session when the process id equals the session
    // id, that is, when age leads a session of its own.
    const QString log = bin.file("log");
    writeFile(bin.file("age"),
              ("#!/bin/sh\n"
               "{ printf 'args:%s|' \"$*\"; "
               "if [ \"${AGE_PLUGIN_SE_REASON+set}\" ]; then printf 'reason:%s|' \"$AGE_PLUGIN_SE_REASON\"; else printf 'no reason|'; fi; "
               "printf 'keep:%s|' \"$KEEP\"; "
               "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; [ \"$pid\" = \"$sid\" ] && printf 'own session|'; "
               "echo; } >> '" + log + "'\n"
               "exec /usr/bin/age \"$@\"\n").toUtf8(),
              0755);
    Environment env = baseEnv;
    env["PATH"] = bin.path() + ":/usr/bin:/bin";
    env["KEEP"] = "kept";

    const Age age(env);
    // The binary is looked up on the given PATH, so the recording script comes before
    // /usr/bin/age.
    EXPECT_EQ(age.binary(), bin.file("age"));
    const Bytes secret = bytesOf("topsecret");
    writeFile(dir.file("f.age"), toByteArray(age.encrypt(secret, recipients)));
    age.decrypt(dir.file("f.age"), id1, QString::fromUtf8("Vemra wants to read \u201cx\u201d"));
    // An empty reason is still set in the child, as an empty value, unlike giving no reason at
    // all.
    age.decrypt(dir.file("f.age"), id1, QString(""));
    age.decrypt(dir.file("f.age"), id1, std::nullopt);
    // With Terminal::keep, age runs without a session of its own, which shows as the missing own
    // session in the last log line.
    const Age keeping(env, Age::Terminal::keep);
    keeping.decrypt(dir.file("f.age"), id1, std::nullopt);

    const QString f = dir.file("f.age");
    const QStringList lines = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    // Five runs: one encrypt and four decrypts, each logging one line.
    ASSERT_EQ(lines.size(), 5);
    // Encrypting sets no reason, while other variables such as KEEP pass through.
    EXPECT_EQ(lines[0], "args:-R " + recipients + "|no reason|keep:kept|own session|");
    EXPECT_EQ(lines[1], "args:-d -i " + id1 + " " + f + "|reason:" + QString::fromUtf8("Vemra wants to read \u201cx\u201d") +
                            "|keep:kept|own session|");
    EXPECT_EQ(lines[2], "args:-d -i " + id1 + " " + f + "|reason:|keep:kept|own session|");
    EXPECT_EQ(lines[3], "args:-d -i " + id1 + " " + f + "|no reason|keep:kept|own session|");
    EXPECT_EQ(lines[4], "args:-d -i " + id1 + " " + f + "|no reason|keep:kept|");
    // The plaintext never reaches age's arguments, so it never shows in the log.
    EXPECT_FALSE(readFile(log).contains("topsecret"));

    // A reason already in the given environment passes on when none is given.
    env[Age::reasonVariable] = "inherited";
    // When no reason is given, a reason already in the environment is passed on as it is.
    Age(env).decrypt(f, id1, std::nullopt);
    EXPECT_TRUE(readFile(log).contains("reason:inherited|"));
}

// age quotes what it cannot parse: the file's own bytes never reach a message,
// nor does age's advertisement for its bug tracker.
TEST_F(AgeTest, FailuresKeepTheFilesBytesOutOfTheMessage)
{
    const Age age(baseEnv);
    const QByteArray sealed = toByteArray(age.encrypt(bytesOf("x"), recipients));
    TempDir other;
    keygen(other.file("id"));

    struct Case {
        const char* name;
        QByteArray content;  // none: the file is missing
        VemraError::Kind kind;
        QString identity;
    } cases[] = {
        {"garbage", "garbage MARK\n", VemraError::Kind::io, id1},
        {"plain", "some plain MARK text, no age file\n", VemraError::Kind::io, id1},
        {"header cut", sealed.left(40), VemraError::Kind::io, id1},
        {"bad stanza line", "age-encryption.org/v1\n-> X25519 MARK\x01zz\n", VemraError::Kind::io, id1},
        {"payload cut", sealed.left(sealed.size() - 20), VemraError::Kind::ageFailed, id1},
        {"other key", sealed, VemraError::Kind::ageFailed, other.file("id")},
        {"missing \"MARK\"", {}, VemraError::Kind::ageFailed, id1},
    };
    // The garbage, plain text, cut header and bad stanza cases give an io error with a fixed
    // message. A cut payload, the wrong key or a missing file gives ageFailed with age's own error
    // line.
    for (const Case& c : cases) {
        const QString file = dir.file(QString::fromUtf8(c.name) + ".age");
        // A null content leaves the file absent.
        if (!c.content.isNull()) writeFile(file, c.content);
        try {
            age.decrypt(file, c.identity, std::nullopt);
            ADD_FAILURE() << "decrypted " << c.name;
        } catch (const VemraError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            if (c.kind == VemraError::Kind::io) EXPECT_EQ(e.description(), file + " is not a readable age file");
            else EXPECT_TRUE(e.description().startsWith("age failed: age: error: ")) << e.what();
            // The missing file's own name holds MARK as well, so age's message about it must not
            // quote the path either.
            EXPECT_FALSE(e.description().contains("MARK")) << c.name << ": " << e.what();
            EXPECT_FALSE(e.description().contains("report unexpected")) << c.name << ": " << e.what();
            // text() carries no trailing newline from age's stderr.
            EXPECT_FALSE(e.text().endsWith('\n'));
        }
    }
    // Callers name what the file is to the user.
    try {
        // When the path comes with a label, the message names the label instead of the path.
        age.decrypt({dir.file("garbage.age"), "entry web/login"}, id1, std::nullopt);
        ADD_FAILURE();
    } catch (const VemraError& e) {
        EXPECT_EQ(e, VemraError::io("entry web/login is not a readable age file"));
    }
    try {
        // A missing recipients file makes encryption fail as ageFailed.
        age.encrypt(bytesOf("x"), dir.file("no-recipients"));
        ADD_FAILURE();
    } catch (const VemraError& e) {
        EXPECT_EQ(e.kind(), VemraError::Kind::ageFailed);
    }
}

// Identities and recipients handed as descriptors: the child names them
// /dev/fd/N and nothing is written anywhere.
TEST_F(AgeTest, ReadsSealedMemoryFiles)
{
    const Age age(baseEnv);
    // The recipients are copied into a sealed memory file and passed with a label instead of a
    // path.
    const MemoryFile recipientsInMemory = MemoryFile::sealed("recipients", readFile(recipients));
    const Bytes secret = bytesOf("in memory");
    const Bytes sealed = age.encrypt(secret, {recipientsInMemory, "recipients"});
    writeFile(dir.file("m.age"), toByteArray(sealed));
    const MemoryFile identity = MemoryFile::sealed("identity", readFile(id2));
    EXPECT_TRUE(age.decrypt(dir.file("m.age"), {identity, "identity"}, std::nullopt) == secret);
    // The file to open can be a descriptor too, and an output memory file takes the plaintext.
    const int opened = ::open(QFile::encodeName(dir.file("m.age")).constData(), O_RDONLY | O_CLOEXEC);
    // The sealed file itself is handed over as an open descriptor with a label, and the test
    // closes it once decrypt returns.
    ASSERT_GE(opened, 0);
    MemoryFile out("plain");
    // The fourth argument sends the plaintext into out's descriptor instead of returning it, and
    // out is read back below.
    age.decrypt({opened, "entry m"}, {identity, "identity"}, std::nullopt, out.fd());
    ::close(opened);
    EXPECT_TRUE(out.readAll() == secret);
    // Sealed means nobody may change it, age's children included.
    EXPECT_LT(::write(identity.fd(), "x", 1), 0);
}

TEST(Age, MissingToolAndAugmentedLookup)
{
    TempDir home;
    try {
        // Only the temporary home is on PATH and the last argument is empty, so no age is found
        // and construction throws missingTool.
        Age age({{"PATH", home.path()}, {"HOME", home.path()}}, Age::Terminal::detach, {});
        ADD_FAILURE() << "found " << age.binary().toStdString();
    } catch (const VemraError& e) {
        EXPECT_EQ(e, VemraError::missingTool("age"));
        EXPECT_EQ(e.description(), "required tool not found on PATH: age");
    }
    // PATH without age: the system folders added to it find it.
    const Age found({{"PATH", home.path()}, {"HOME", home.path()}});
    // The child's PATH keeps the given folder first, then HOME/.local/bin, with further folders
    // after that where /usr/bin/age is found.
    EXPECT_EQ(found.binary(), "/usr/bin/age");
    EXPECT_TRUE(found.environment().value("PATH").startsWith(home.path() + ":" + home.path() + "/.local/bin:"));
}
