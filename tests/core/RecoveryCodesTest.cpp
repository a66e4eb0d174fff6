/*
 * Checks RecoveryCodes, which treats a text as one recovery code per line and marks a used code
 * with the exact, case-sensitive prefix "[used] ". It finds the first unused code, toggles that
 * mark on one line by its index, and tells whether an entry lies in the top-level recovery folder.
 */
#include "core/RecoveryCodes.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace vemra;

// Splitting happens only at '\n'. Empty pieces, including one after a final newline, are kept, and
// a '\r' stays on its line.
TEST(RecoveryCodes, LinesKeepEveryPiece)
{
    EXPECT_EQ(RecoveryCodes::lines("a\n\nb\n"), QStringList({"a", "", "b", ""}));
    EXPECT_EQ(RecoveryCodes::lines(""), QStringList({""}));
    EXPECT_EQ(RecoveryCodes::lines("a\r\nb"), QStringList({"a\r", "b"}));
}

// Used lines and lines of whitespace alone are skipped. The code found keeps its spaces, and only
// a trailing '\r' from a CR LF line end is removed.
TEST(RecoveryCodes, FirstUnused)
{
    struct Case {
        QString text;
        std::optional<QString> code;
    } cases[] = {
        {"[used] 111\n   \n  222 \n333", "  222 "},
        {"[used] 111\n \t\n[used] 222\n", std::nullopt},
        {"", std::nullopt},
        {"[used]111", "[used]111"},
        {" [used] 111", " [used] 111"},
        // Codes saved with CR LF line ends: one code, not the whole list.
        {"[used] 111\r\n222\r\n333\r\n", "222"},
        {"\r\n444", "444"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecoveryCodes::firstUnused(c.text), c.code) << c.text.toStdString();
}

// Without the space after "]", a line counts as unused, and code returns it whole.
TEST(RecoveryCodes, MarkingAndToggling)
{
    EXPECT_TRUE(RecoveryCodes::isUsed("[used] x"));
    EXPECT_FALSE(RecoveryCodes::isUsed("[used]x"));
    EXPECT_FALSE(RecoveryCodes::isUsed("[USED] x"));
    EXPECT_EQ(RecoveryCodes::code("[used] x"), "x");
    EXPECT_EQ(RecoveryCodes::code("[used]x"), "[used]x");
    EXPECT_EQ(RecoveryCodes::code(" y "), " y ");

    const QString text = "aaa\nbbb";
    const QString toggled = RecoveryCodes::toggling(1, text);
    EXPECT_EQ(toggled, "aaa\n[used] bbb");
    EXPECT_EQ(RecoveryCodes::toggling(1, toggled), text);
    EXPECT_EQ(RecoveryCodes::toggling(2, text), text);
    // An index outside the lines leaves the text unchanged. Index 1 of "x\n" is the empty piece
    // after the newline, so it gets the prefix on its own.
    EXPECT_EQ(RecoveryCodes::toggling(-1, text), text);
    EXPECT_EQ(RecoveryCodes::toggling(0, "[used]x\n"), "[used] [used]x\n");
    EXPECT_EQ(RecoveryCodes::toggling(1, "x\n"), "x\n[used] ");
    EXPECT_EQ(RecoveryCodes::toggling(1, "a\r\nb\r\nc"), "a\r\n[used] b\r\nc");
}

// Only a first path part that is exactly "recovery", in that case, counts.
TEST(RecoveryCodes, RecoveryEntries)
{
    EXPECT_TRUE(RecoveryCodes::isRecoveryEntry(EntryName("recovery/github")));
    EXPECT_TRUE(RecoveryCodes::isRecoveryEntry(EntryName("recovery")));
    EXPECT_FALSE(RecoveryCodes::isRecoveryEntry(EntryName("accounts/recovery")));
    EXPECT_FALSE(RecoveryCodes::isRecoveryEntry(EntryName("Recovery/x")));
    EXPECT_FALSE(RecoveryCodes::isRecoveryEntry(EntryName("recovery codes/x")));
}
