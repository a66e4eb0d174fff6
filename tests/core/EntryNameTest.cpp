/*
 * Checks what EntryName makes of the text it is given: ends trimmed, one .age suffix dropped, the
 * result checked against a fixed set of rules, and each refusal raised as an invalidName error
 * that quotes the raw input. Names are compared in NFC but value keeps the code points it was
 * given, and stored builds a name from file names that must already be in final form.
 */
#include "core/EntryName.h"
#include "core/VemraError.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>

using vemra::EntryName;
using vemra::VemraError;

// Blanks, including no-break and em spaces, and slashes are cut from both ends, then one .age is
// removed, and the cutting repeats: "x .age" loses .age to give "x " and then loses the blank.
TEST(EntryName, NormalisesBlanksSlashesAndOneAgeSuffix)
{
    struct Case {
        QString raw, value;
    } cases[] = {
        {"  /servers/db1/sudo.age/ ", "servers/db1/sudo"},
        {"x.age.age", "x.age"},
        {"x.meta/y", "x.meta/y"},
        {"\u00a0\tmail\u2003", "mail"},
        // Blanks and slashes go until neither ends the name.
        {"notes/foo /", "notes/foo"},
        {" / a / ", "a"},
        {"x .age", "x"},
        {QString(246, 'a') + "/b", QString(246, 'a') + "/b"},
        {QString(123, QChar(0xE9)), QString(123, QChar(0xE9))},
        {QString::fromUtf8("caf\u00e9 5/é-_.@+,= x"), QString::fromUtf8("caf\u00e9 5/é-_.@+,= x")},
        {QString::fromUtf8("\u0928\u092e\u0938\u094d\u0924\u0947/\u0661\u0662"), QString::fromUtf8("\u0928\u092e\u0938\u094d\u0924\u0947/\u0661\u0662")},
    };
    for (const auto& c : cases) EXPECT_EQ(EntryName(c.raw).value(), c.value) << c.raw.toStdString();
}

// Every refusal has the kind invalidName and exit code 2, and its message quotes the raw text, not
// the trimmed one.
TEST(EntryName, RejectsWithExactReasonAndRawInput)
{
    const QString chars = "allowed characters are letters, digits, space and -_.@+,=";
    const QString dot = "a component must not start with a dot";
    struct Case {
        QString raw, reason;
    } cases[] = {
        {"/", "empty"},
        {".age", "empty"},
        {"  \t ", "empty"},
        {"", "empty"},
        {"x.meta.age", "must not end in .meta"},
        {"a//b", "empty path component"},
        {"a/.hidden", dot},
        {".a", dot},
        {"a/./b", dot},
        {"a/../b", dot},
        {"a\tb", chars},
        {"a\nb", chars},
        {"trailing\n", chars},
        {"a/b!c", chars},
        {"a\\b", chars},
        {"a:b", chars},
        {QString::fromUtf8("a\u202eb"), chars},
        {QString(QChar(0xD800)) + "x", chars},
        {"a/" + QString(247, 'b'), "a component must be at most 246 bytes"},
        {QString(124, QChar(0xE9)), "a component must be at most 246 bytes"},
    };
    for (const auto& c : cases) {
        try {
            EntryName name(c.raw);
            ADD_FAILURE() << "accepted " << c.raw.toStdString();
        } catch (const VemraError& e) {
            EXPECT_EQ(e.kind(), VemraError::Kind::invalidName);
            EXPECT_EQ(e.description(), "invalid entry name '" + c.raw + "': " + c.reason) << c.raw.toStdString();
            EXPECT_EQ(e.exitCode(), 2);
        }
    }
}

TEST(EntryName, DerivedMembers)
{
    EntryName abc("a/b/c");
    EXPECT_EQ(abc.leaf(), "c");
    EXPECT_EQ(abc.folder(), "a/b");
    EXPECT_EQ(abc.components(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(abc.description(), "a/b/c");
    EntryName mail("mail");
    EXPECT_EQ(mail.leaf(), "mail");
    // A name with one component has an empty folder, not ".".
    EXPECT_EQ(mail.folder(), "");
}

// Equality, hash and set membership all go through NFC, so the composed and the decomposed café
// count as one name, while value still gives back the decomposed text.
TEST(EntryName, EqualityHashAndOrderUseNfcButValueKeepsBytes)
{
    const QString composed = QString::fromUtf8("caf\u00e9");
    const QString decomposed = QString::fromUtf8("cafe\u0301");
    EntryName a(composed), b(decomposed);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(QSet<EntryName>({a, b}).size(), 1);
    EXPECT_EQ(b.value(), decomposed);
    EXPECT_FALSE(a < b || b < a);

    // Code-point order: no case folding, and a supplementary letter sorts after U+FFxx.
    std::vector<EntryName> names {EntryName(QString::fromUtf8("\U00010400")), EntryName(QString::fromUtf8("\uff21")),
                                  EntryName("b"), EntryName("B"), EntryName("a10"), EntryName("a9")};
    std::sort(names.begin(), names.end());
    QStringList sorted;
    for (const auto& n : names) sorted << n.value();
    // Comparing by UTF-16 units would place U+10400, stored as surrogate 0xD801, before U+FF21;
    // code-point order puts it last, and "a10" comes before "a9" because '1' is less than '9'.
    EXPECT_EQ(sorted, QStringList({"B", "a10", "a9", "b", QString::fromUtf8("\uff21"), QString::fromUtf8("\U00010400")}));
}

// stored takes the name without trimming or dropping a suffix and returns nothing for any text
// that EntryName would change or refuse; when it does accept, the name equals EntryName(stored +
// ".age"), since the constructor drops exactly one .age.
TEST(EntryName, StoredNamesAreTakenAsTheyStand)
{
    struct Case {
        QString stored;
        std::optional<QString> value;
    } cases[] = {
        {"x.age", "x.age"},  // the file x.age.age
        {"a/b", "a/b"},
        {"x", "x"},
        {" x", std::nullopt},
        {"x ", std::nullopt},
        {"/x", std::nullopt},
        {"x/", std::nullopt},
        {"x.meta", std::nullopt},
        {"a/.b", std::nullopt},
        {"bad!", std::nullopt},
        {"", std::nullopt},
        {"a//b", std::nullopt},
        {"a /b", "a /b"},
        {"a.meta/b", "a.meta/b"},
        {"x\t", std::nullopt},
        {QString(246, u'a'), QString(246, u'a')},
        {QString(247, u'a'), std::nullopt},
        {QString::fromUtf8("caf\u00e9"), QString::fromUtf8("caf\u00e9")},
    };
    for (const auto& c : cases) {
        const auto name = EntryName::stored(c.stored);
        EXPECT_EQ(name ? std::optional(name->value()) : std::nullopt, c.value) << c.stored.toStdString();
        if (name) EXPECT_EQ(*name, EntryName(c.stored + ".age")) << c.stored.toStdString();
    }
}
