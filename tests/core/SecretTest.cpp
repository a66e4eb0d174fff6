/*
 * Checks Secret: primary returns the first line without carriage returns, with invalid UTF-8
 * replaced; text returns the whole content only when it is valid UTF-8; copies refer to one
 * buffer.
 */
#include "core/Secret.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using vemra::Bytes;
using vemra::Secret;

namespace {
// The explicit length keeps every byte of the literal, including ones not valid in UTF-8.
Secret of(const char* s, size_t n) { return Secret(Bytes(s, s + n)); }
Secret of(const char* s) { return of(s, strlen(s)); }
}  // namespace

TEST(Secret, PrimaryIsFirstLineWithoutCarriageReturns)
{
    EXPECT_EQ(of("first\r\nsecond").primary(), "first");
    // Every '\r' is removed, not only a trailing one, so "\r\rx\r" gives "x".
    EXPECT_EQ(of("\r\rx\r").primary(), "x");
    EXPECT_EQ(of("").primary(), "");
    EXPECT_TRUE(of("").isEmpty());
    EXPECT_EQ(of("  spaced  \nrest").primary(), "  spaced  ");
    EXPECT_EQ(Secret::fromString(QString::fromUtf8("p\u00e4ss")).primary(), QString::fromUtf8("p\u00e4ss"));
}

TEST(Secret, InvalidUtf8)
{
    const Secret s = of("ab\xff\xfe" "cd");
    EXPECT_TRUE(s.primary().contains(QChar(0xFFFD)));
    EXPECT_EQ(s.text(), std::nullopt);
    EXPECT_EQ(of("ok\n").text(), "ok\n");
    // A multibyte sequence cut off at the end also makes text return nothing.
    EXPECT_EQ(of("cut \xc3").text(), std::nullopt);
}

TEST(Secret, CopiesShareOneBuffer)
{
    Secret a = of("shared");
    Secret b = a;
    // Equal addresses show the copy shares the buffer.
    EXPECT_EQ(&a.bytes(), &b.bytes());
}
