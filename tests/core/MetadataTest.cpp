#include "core/Metadata.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using vemra::Metadata;
using Field = Metadata::Field;

TEST(Metadata, ParsingMergesRepeatedKeysAndSkipsJunk)
{
    EXPECT_EQ(Metadata::parsing("Host: a\nHOST: b\n").fields, (std::vector<Field> {{"host", "b"}}));
    EXPECT_EQ(Metadata::parsing("no colon\n\nurl: a:b:c").fields, (std::vector<Field> {{"url", "a:b:c"}}));
    EXPECT_TRUE(Metadata::parsing(": value\n  : x").isEmpty());
    EXPECT_EQ(Metadata::parsing("k:v\nk2: v2\n  k3  :  v3  \r\n").fields,
              (std::vector<Field> {{"k", "v"}, {"k2", "v2"}, {"k3", "v3  \r"}}));
    // A repeated key keeps the position of its first occurrence.
    EXPECT_EQ(Metadata::parsing("a: 1\nb: 2\nA: 3").fields, (std::vector<Field> {{"a", "3"}, {"b", "2"}}));
}

TEST(Metadata, SetNormalisesKeyAndValue)
{
    Metadata m;
    m.set("Description", " two\nlines ");
    m.set("  \u00c9TAT\u00a0", "x");
    m.set("empty", "");
    EXPECT_EQ(m.fields, (std::vector<Field> {{"description", "two lines"}, {QString::fromUtf8("\u00e9tat"), "x"}, {"empty", ""}}));
    m.set("DESCRIPTION", "new");
    EXPECT_EQ(m.fields.front(), (Field {"description", "new"}));
    m.set("cr", "ends in cr\r");
    EXPECT_EQ(m["cr"], "ends in cr\r");
    EXPECT_EQ(Metadata::parsing(m.serialized()), m);
}

TEST(Metadata, LookupRemoveUserFieldsAndText)
{
    Metadata m;
    m.set("host", "h");
    m.fields.push_back({"UPPER", "raw"});
    EXPECT_EQ(m["HOST"], "h");
    EXPECT_EQ(m["UPPER"], std::nullopt);
    EXPECT_EQ(m["missing"], std::nullopt);

    Metadata d;
    d.fields = {{"created", "1"}, {"host", "h"}, {"modified", "2"}, {"url", "u"}, {"created", "3"}};
    EXPECT_EQ(d.userFields(), (std::vector<Field> {{"host", "h"}, {"url", "u"}}));
    d.remove("Created");
    EXPECT_EQ(d.fields, (std::vector<Field> {{"host", "h"}, {"modified", "2"}, {"url", "u"}}));

    EXPECT_EQ(Metadata().serialized(), "");
    Metadata one;
    one.set("k", "v");
    EXPECT_EQ(one.serialized(), "k: v\n");
    EXPECT_EQ(d.serialized(), "host: h\nmodified: 2\nurl: u\n");
    EXPECT_EQ(Metadata::parsing(d.serialized()), d);
}
