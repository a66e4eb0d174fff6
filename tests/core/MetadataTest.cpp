/*
 * Exercises vemra::Metadata, an ordered list of key/value fields. The tests cover parsing text
 * into fields, normalising keys and values through set, lookup, removal, userFields leaving out
 * created and modified, and serialising back to "key: value" lines. Several cases check that
 * parsing the serialized form gives back equal metadata, and that set refuses keys that could
 * forge a line while leaving the existing fields unchanged.
 */
#include "core/Metadata.h"
#include "core/VemraError.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using vemra::Metadata;
using Field = Metadata::Field;

TEST(Metadata, ParsingMergesRepeatedKeysAndSkipsJunk)
{
    // Keys are lowercased on parsing, so HOST overwrites host and the later value wins.
    EXPECT_EQ(Metadata::parsing("Host: a\nHOST: b\n").fields, (std::vector<Field> {{"host", "b"}}));
    // Only the first colon splits a line, so "url: a:b:c" keeps "a:b:c" as its value; lines
    // without a colon and empty lines are dropped.
    EXPECT_EQ(Metadata::parsing("no colon\n\nurl: a:b:c").fields, (std::vector<Field> {{"url", "a:b:c"}}));
    // A key that is empty after trimming drops its whole line.
    EXPECT_TRUE(Metadata::parsing(": value\n  : x").isEmpty());
    // Whitespace around the key and before the value is trimmed, but the value's trailing
    // characters, including "\r", are kept.
    EXPECT_EQ(Metadata::parsing("k:v\nk2: v2\n  k3  :  v3  \r\n").fields,
              (std::vector<Field> {{"k", "v"}, {"k2", "v2"}, {"k3", "v3  \r"}}));
    // A repeated key keeps the position of its first occurrence.
    EXPECT_EQ(Metadata::parsing("a: 1\nb: 2\nA: 3").fields, (std::vector<Field> {{"a", "3"}, {"b", "2"}}));
}

TEST(Metadata, SetNormalisesKeyAndValue)
{
    Metadata m;
    // set trims the value and turns its line break into a space.
    m.set("Description", " two\nlines ");
    // The key is trimmed even of a no-break space and lowercased beyond ASCII, giving "état".
    m.set("  \u00c9TAT\u00a0", "x");
    m.set("empty", "");
    EXPECT_EQ(m.fields, (std::vector<Field> {{"description", "two lines"}, {QString::fromUtf8("\u00e9tat"), "x"}, {"empty", ""}}));
    // Setting an existing key in another case replaces its value in place.
    m.set("DESCRIPTION", "new");
    EXPECT_EQ(m.fields.front(), (Field {"description", "new"}));
    m.set("cr", "ends in cr\r");
    EXPECT_EQ(m["cr"], "ends in cr\r");
    // Serialising and then parsing again gives equal metadata.
    EXPECT_EQ(Metadata::parsing(m.serialized()), m);
}

TEST(Metadata, LookupRemoveUserFieldsAndText)
{
    Metadata m;
    m.set("host", "h");
    // Pushing straight into fields bypasses normalisation, so this key stays uppercase.
    m.fields.push_back({"UPPER", "raw"});
    EXPECT_EQ(m["HOST"], "h");
    // Lookup lowercases the query, so a stored uppercase key is never found.
    EXPECT_EQ(m["UPPER"], std::nullopt);
    EXPECT_EQ(m["missing"], std::nullopt);

    Metadata d;
    d.fields = {{"created", "1"}, {"host", "h"}, {"modified", "2"}, {"url", "u"}, {"created", "3"}};
    // Every occurrence of created and modified is left out.
    EXPECT_EQ(d.userFields(), (std::vector<Field> {{"host", "h"}, {"url", "u"}}));
    // remove matches the key case-insensitively and drops every occurrence.
    d.remove("Created");
    EXPECT_EQ(d.fields, (std::vector<Field> {{"host", "h"}, {"modified", "2"}, {"url", "u"}}));

    EXPECT_EQ(Metadata().serialized(), "");
    Metadata one;
    one.set("k", "v");
    EXPECT_EQ(one.serialized(), "k: v\n");
    EXPECT_EQ(d.serialized(), "host: h\nmodified: 2\nurl: u\n");
    EXPECT_EQ(Metadata::parsing(d.serialized()), d);
}

// Keys that would forge an index block ("@ name") or break a line.
TEST(Metadata, KeysThatWouldForgeALineAreRefused)
{
    const struct {
        QString key;
        QString message;
    } refused[] = {
        {"", "a field needs a name"},
        {" \t", "a field needs a name"},
        {"a:b", "field name \"a:b\" contains \":\""},
        {"@ home", "field name \"@ home\" starts with \"@\""},
        {"  @x", "field name \"  @x\" starts with \"@\""},
        {"note\n@ hosts/web1/sudo\nhost", "field name \"note\\x0a@ hosts/web1/sudo\\x0ahost\" contains a line break"},
        {"a\rb", "field name \"a\\x0db\" contains a line break"},
        {"a\x1b" "b", "field name \"a\\x1bb\" contains a control character"},
        {QString("a") + QChar(0x85) + "b", "field name \"a\\x85b\" contains a control character"},
    };
    for (const auto& c : refused) {
        Metadata m;
        m.set("host", "h");
        try {
            m.set(c.key, "v");
            // Reaching this line means set accepted the key.
            ADD_FAILURE() << c.key.toStdString();
        } catch (const vemra::VemraError& e) {
            EXPECT_EQ(e.kind(), vemra::VemraError::Kind::usage);
            EXPECT_EQ(e.description(), c.message);
        }
        // A refused key leaves the earlier fields as they were.
        EXPECT_EQ(m.fields, (std::vector<Field> {{"host", "h"}}));
    }
    // Parsing skips such lines as it skips one without a colon.
    EXPECT_EQ(Metadata::parsing("@ home: 1\nhost: h\n@x: 2\nurl: u\n").fields,
              (std::vector<Field> {{"host", "h"}, {"url", "u"}}));
    // A value never adds a line, however the fields were built.
    Metadata built;
    // Assigned directly, so the value's line breaks never pass through set; serialized still
    // replaces each one with a space.
    built.fields = {{"note", "a\n@ hosts/web1/sudo\nhost: x"}};
    EXPECT_EQ(built.serialized(), "note: a @ hosts/web1/sudo host: x\n");
}
