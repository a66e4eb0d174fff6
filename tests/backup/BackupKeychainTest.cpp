/*
 * Tests the backup keychain wrapper K in two settings: against a live Secret Service session, and
 * with no session bus at all. With a bus, items are keyed by recipient, so a second store for the
 * same recipient replaces the first item's label and secret instead of adding an item, and removal
 * empties the list. authenticate is driven through a shell script named by AGE_PLUGIN_SE_PROMPT,
 * whose exit code picks the outcome. Without a session bus address, each of the four data
 * operations must refuse at once with the same message.
 */
#include "core/VemraError.h"
#include "core/backup/BackupKeychain.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace vemra;
namespace K = vemra::BackupKeychain;

namespace {

// QByteArrayView measures the literal up to its terminator, so the terminating NUL is not part of
// the Bytes.
Bytes bytesOf(const char* s) { return toBytes(QByteArrayView(s)); }

// Runs f and returns the description of the VemraError it throws, after checking that the error is
// of kind refused. A run that throws nothing yields "confirmed", so all three prompt outcomes
// compare as plain strings. Exceptions of any other type leave the test.
QString refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VemraError& e) {
        EXPECT_EQ(e.kind(), VemraError::Kind::refused);
        return e.description();
    }
    return "confirmed";
}

}  // namespace

TEST(BackupKeychain, StoresOneItemPerRecipient)
{
    ASSERT_TRUE(K::isAvailable());
    // The keyring starts empty. Looking up an unknown recipient gives nullopt, and removing one is
    // expected to return normally.
    EXPECT_TRUE(K::items().empty());
    EXPECT_EQ(K::identity("age1none"), std::nullopt);
    K::remove("age1none");

    // Taken five seconds early so that the created time, set during the stores below, compares as
    // at or after it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
    K::store(bytesOf("AGE-SECRET-KEY-1FIRST"), "age1aaa", "first label");
    // Same recipient as the line above: only two items remain afterwards, and age1aaa holds this
    // second label and secret.
    K::store(bytesOf("AGE-SECRET-KEY-1SECOND"), "age1aaa", "Vemra backup key");
    K::store(bytesOf("AGE-SECRET-KEY-1OTHER"), "age1bbb", "");

    std::vector<K::Item> items = K::items();
    // Sorted by recipient so the checks below do not depend on the order items() returns.
    std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.recipient < b.recipient; });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].recipient, "age1aaa");
    EXPECT_EQ(items[0].label, "Vemra backup key");
    ASSERT_TRUE(items[0].created.has_value());
    EXPECT_GE(*items[0].created, before);
    EXPECT_EQ(items[1].recipient, "age1bbb");
    EXPECT_EQ(items[1].label, "");
    EXPECT_TRUE(K::identity("age1aaa") == bytesOf("AGE-SECRET-KEY-1SECOND"));

    K::remove("age1aaa");
    EXPECT_EQ(K::identity("age1aaa"), std::nullopt);
    ASSERT_EQ(K::items().size(), 1u);
    K::remove("age1bbb");
    EXPECT_TRUE(K::items().empty());
}

TEST(BackupKeychain, AuthenticateRunsThePresencePrompt)
{
    test::TempDir dir;
    const QString log = dir.file("reason");
    // The script writes its first argument (the reason text) to the log file and exits with
    // $ANSWER, so each case chooses the exit status.
    test::writeFile(dir.file("prompt"), ("#!/bin/sh\nprintf '%s' \"$1\" > '" + log + "'\nexit \"$ANSWER\"\n").toUtf8(), 0755);
    Environment env {{"PATH", "/usr/bin:/bin"}, {"AGE_PLUGIN_SE_PROMPT", dir.file("prompt")}};
    struct Case {
        QString answer, outcome;
    } cases[] = {{"0", "confirmed"}, {"1", "cancelled"}, {"2", "not confirmed"}};
    for (const auto& c : cases) {
        env["ANSWER"] = c.answer;
        EXPECT_EQ(refusal([&] { K::authenticate("Vemra wants to copy the backup key", env); }), c.outcome);
    }
    // Each run overwrites the log, so this checks the reason passed on the last run.
    EXPECT_EQ(test::readFile(log), "Vemra wants to copy the backup key");

    // A prompt path that does not exist is itself a refusal, with its own message.
    env["AGE_PLUGIN_SE_PROMPT"] = dir.file("missing");
    EXPECT_EQ(refusal([&] { K::authenticate("r", env); }), "no confirmation prompt is available");
}

TEST(BackupKeychain, NoBusMeansUnavailableAtOnce)
{
    // The check needs DBUS_SESSION_BUS_ADDRESS to be unset; with it set, the answers below would
    // differ.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "runs only without a session bus";
    EXPECT_FALSE(K::isAvailable());
    EXPECT_EQ(K::accessGroup(), std::nullopt);
    const QString unavailable = "this computer has no keyring (Secret Service) for Vemra";
    // Each operation must throw; reaching ADD_FAILURE means it returned normally. All four share
    // the unavailable message.
    for (const auto& op : std::vector<std::function<void()>> {[] { K::items(); }, [] { K::identity("age1x"); },
                                                             [] { K::remove("age1x"); },
                                                             [] { K::store(Bytes(), "age1x", "l"); }}) {
        try {
            op();
            ADD_FAILURE();
        } catch (const VemraError& e) {
            EXPECT_EQ(e.description(), unavailable);
        }
    }
}
