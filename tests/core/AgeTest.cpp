#include "core/Age.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace vemra;
using vemra::test::readFile;
using vemra::test::TempDir;
using vemra::test::writeFile;

namespace {

const Environment baseEnv {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};

// A new age identity in `path`; returns its recipient.
QString keygen(const QString& path)
{
    const SubprocessResult made = Subprocess::run("/usr/bin/age-keygen", {"-o", path}, baseEnv);
    EXPECT_EQ(made.status, 0) << made.stderrText().toStdString();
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

    SubprocessResult plainAge(const QStringList& args, const Bytes* input = nullptr)
    {
        return Subprocess::run("/usr/bin/age", args, baseEnv, input);
    }
};

}  // namespace

TEST_F(AgeTest, InteroperatesWithPlainAgeForEveryRecipient)
{
    const Age age(baseEnv);
    const Bytes secret = bytesOf(QByteArray("line one\nline two\0binary\xff", 25));
    const Bytes sealed = age.encrypt(secret, recipients);
    writeFile(dir.file("sealed.age"), toByteArray(sealed));
    for (const QString& id : {id1, id2}) {
        const SubprocessResult r = plainAge({"-d", "-i", id, dir.file("sealed.age")});
        EXPECT_EQ(r.status, 0) << r.stderrText().toStdString();
        EXPECT_TRUE(r.stdout == secret);
        EXPECT_TRUE(age.decrypt(dir.file("sealed.age"), id, std::nullopt) == secret);
    }

    const SubprocessResult plain = plainAge({"-e", "-R", recipients, "-o", dir.file("plain.age")}, &secret);
    ASSERT_EQ(plain.status, 0);
    EXPECT_TRUE(age.decrypt(dir.file("plain.age"), id2, "reason") == secret);

    const Bytes none;
    writeFile(dir.file("empty.age"), toByteArray(age.encrypt(none, recipients)));
    EXPECT_TRUE(age.decrypt(dir.file("empty.age"), id1, std::nullopt).empty());
}

TEST_F(AgeTest, ReasonReachesThePlugInThroughTheEnvironment)
{
    // A recording age first on PATH that then runs the real one.
    TempDir bin;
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
    EXPECT_EQ(age.binary(), bin.file("age"));
    const Bytes secret = bytesOf("topsecret");
    writeFile(dir.file("f.age"), toByteArray(age.encrypt(secret, recipients)));
    age.decrypt(dir.file("f.age"), id1, QString::fromUtf8("Vemra wants to read \u201cx\u201d"));
    age.decrypt(dir.file("f.age"), id1, QString(""));
    age.decrypt(dir.file("f.age"), id1, std::nullopt);
    const Age keeping(env, Age::Terminal::keep);
    keeping.decrypt(dir.file("f.age"), id1, std::nullopt);

    const QString f = dir.file("f.age");
    const QStringList lines = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "args:-R " + recipients + "|no reason|keep:kept|own session|");
    EXPECT_EQ(lines[1], "args:-d -i " + id1 + " " + f + "|reason:" + QString::fromUtf8("Vemra wants to read \u201cx\u201d") +
                            "|keep:kept|own session|");
    EXPECT_EQ(lines[2], "args:-d -i " + id1 + " " + f + "|reason:|keep:kept|own session|");
    EXPECT_EQ(lines[3], "args:-d -i " + id1 + " " + f + "|no reason|keep:kept|own session|");
    EXPECT_EQ(lines[4], "args:-d -i " + id1 + " " + f + "|no reason|keep:kept|");
    EXPECT_FALSE(readFile(log).contains("topsecret"));

    // A reason already in the given environment passes on when none is given.
    env[Age::reasonVariable] = "inherited";
    Age(env).decrypt(f, id1, std::nullopt);
    EXPECT_TRUE(readFile(log).contains("reason:inherited|"));
}

TEST_F(AgeTest, FailuresCarryAgesOwnMessage)
{
    const Age age(baseEnv);
    const QByteArray sealed = toByteArray(age.encrypt(bytesOf("x"), recipients));
    writeFile(dir.file("cut.age"), sealed.left(sealed.size() - 20));
    writeFile(dir.file("foreign.age"), "this is not an age file\n");
    TempDir other;
    keygen(other.file("id"));
    writeFile(dir.file("ok.age"), sealed);

    struct Case {
        QString file, identity;
    } cases[] = {{dir.file("cut.age"), id1}, {dir.file("foreign.age"), id1}, {dir.file("ok.age"), other.file("id")},
                 {dir.file("missing.age"), id1}};
    for (const auto& c : cases) {
        try {
            age.decrypt(c.file, c.identity, std::nullopt);
            ADD_FAILURE() << "decrypted " << c.file.toStdString();
        } catch (const VemraError& e) {
            EXPECT_EQ(e.kind(), VemraError::Kind::ageFailed);
            EXPECT_TRUE(e.description().startsWith("age failed: age: error: ")) << e.what();
            EXPECT_FALSE(e.text().endsWith('\n'));
        }
    }
    try {
        age.encrypt(bytesOf("x"), dir.file("no-recipients"));
        ADD_FAILURE();
    } catch (const VemraError& e) {
        EXPECT_EQ(e.kind(), VemraError::Kind::ageFailed);
    }
}

TEST(Age, MissingToolAndAugmentedLookup)
{
    TempDir home;
    try {
        Age age({{"PATH", home.path()}, {"HOME", home.path()}}, Age::Terminal::detach, {});
        ADD_FAILURE() << "found " << age.binary().toStdString();
    } catch (const VemraError& e) {
        EXPECT_EQ(e, VemraError::missingTool("age"));
        EXPECT_EQ(e.description(), "required tool not found on PATH: age");
    }
    // PATH without age: the system folders added to it find it.
    const Age found({{"PATH", home.path()}, {"HOME", home.path()}});
    EXPECT_EQ(found.binary(), "/usr/bin/age");
    EXPECT_TRUE(found.environment().value("PATH").startsWith(home.path() + ":" + home.path() + "/.local/bin:"));
}
