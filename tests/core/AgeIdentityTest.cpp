/*
 * Tests the conversion between a raw 32-byte age secret key and its text identity line, and the
 * Bech32 codec under it. Keys made by age-keygen are decoded and re-encoded to the same line, and
 * random keys round-trip through several file layouts. Each malformed input is checked for the io
 * error message it raises. The Bech32 tests check decode against encode on known strings and check
 * the messages for invalid ones.
 */
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "core/trusted/AgeIdentity.h"
#include "core/trusted/Bech32.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

using namespace vemra;

namespace {

Bytes bytesOf(const QByteArray& a) { return toBytes(QByteArrayView(a)); }

// Runs f and passes only if it throws a VemraError of kind io with exactly this description. No
// throw adds a failure naming what, and an exception of any other type escapes to gtest.
void expectIoError(const std::function<void()>& f, const QString& message, const std::string& what)
{
    try {
        f();
        ADD_FAILURE() << "no error for " << what;
    } catch (const VemraError& e) {
        EXPECT_EQ(e.kind(), VemraError::Kind::io) << what;
        EXPECT_EQ(e.description(), message) << what;
    }
}

}  // namespace

TEST(AgeIdentity, DecodesAndReencodesWhatAgeKeygenMakes)
{
    test::TempDir dir;
    // Twenty fresh keys exercise many different data and checksum characters against age-keygen's
    // own encoding.
    for (int i = 0; i < 20; ++i) {
        const QString file = dir.file(QString::number(i));
        ASSERT_EQ(Subprocess::run("/usr/bin/age-keygen", {"-o", file}, {}).status, 0);
        const QByteArray contents = test::readFile(file);
        // The key line runs from the first AGE-SECRET-KEY-1 to the end, which drops the comment
        // lines age-keygen writes above it; trimming removes its newline.
        const QByteArray keyLine = contents.mid(contents.indexOf("AGE-SECRET-KEY-1")).trimmed();
        const Bytes raw = AgeIdentity::rawKey(bytesOf(contents));
        ASSERT_EQ(raw.size(), 32u);
        // identity() ends its line with a single newline, hence the added one.
        EXPECT_EQ(toByteArray(AgeIdentity::identity(raw)), keyLine + "\n");
    }
}

TEST(AgeIdentity, RoundTripAndLineForms)
{
    Bytes key(32);
    RAND_bytes(key.data(), 32);
    const Bytes id = AgeIdentity::identity(key);
    // 75 bytes is 16 for AGE-SECRET-KEY-1, 52 five-bit characters for 256 bits (256/5 rounded up),
    // 6 for the checksum, and the newline.
    ASSERT_EQ(id.size(), 75u);
    EXPECT_EQ(id.back(), '\n');
    EXPECT_TRUE(AgeIdentity::rawKey(id) == key);

    const QByteArray zero = toByteArray(AgeIdentity::identity(Bytes(32, 0)));
    EXPECT_TRUE(zero.startsWith("AGE-SECRET-KEY-1"));
    EXPECT_EQ(zero.size(), 75);
    // mid(16, 58) skips the prefix and takes the data and checksum characters, each of which must
    // come from the uppercase Bech32 alphabet.
    for (char c : zero.mid(16, 58)) EXPECT_TRUE(QByteArray("QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L").contains(c));

    const QByteArray line = toByteArray(id).trimmed();
    // The key must be found after comment lines, with CRLF endings, with leading blanks and tabs
    // and trailing spaces, and between U+2028 and U+2029 separators.
    for (const QByteArray& file : {"# created: x\n# public key: age1x\n" + line + "\n", "# c\r\n" + line + "\r\n",
                                   "  \t" + line + "  \n", "\u2028" + line + "\u2029"}) {
        EXPECT_TRUE(AgeIdentity::rawKey(bytesOf(file)) == key) << file.toStdString();
    }
}

TEST(AgeIdentity, Errors)
{
    Bytes key(32, 7);
    const QByteArray line = toByteArray(AgeIdentity::identity(key)).trimmed();
    // Lowercasing only the last six characters, the checksum, gives mixed case. Lowercasing the
    // whole line gives not an identity instead, since the uppercase prefix is then missing.
    const QByteArray lowerChecksum = line.left(line.size() - 6) + line.right(6).toLower();
    QByteArray changed = line;
    // Swapping one data character for another valid one keeps the text well formed but breaks the
    // checksum; B is outside the alphabet, so it gives an invalid character.
    changed[30] = changed[30] == 'Q' ? 'P' : 'Q';
    QByteArray withB = line;
    withB[30] = 'B';
    const QString notIdentity = "this is not an age identity";
    struct Case {
        QByteArray file;
        QString message;
    } cases[] = {
        {"", notIdentity},
        {"# comment only\n", notIdentity},
        {line.toLower(), notIdentity},
        {lowerChecksum, "mixed case in the key"},
        {changed, "the key checksum does not match"},
        {withB, "invalid character in the key"},
        {"AGE-SECRET-KEY-1", "malformed key"},
        {"AGE-SECRET-KEY-1QQQ", "malformed key"},
        {Bech32::encode("age-secret-key-", std::vector<std::uint8_t>(31, 1)).toUpper().toUtf8(), notIdentity},
        {Bech32::encode("age-secret-key-1x", std::vector<std::uint8_t>(32, 1)).toUpper().toUtf8(), notIdentity},
    };
    // The last two cases are valid Bech32 with the wrong data length (31 bytes) or the wrong
    // prefix, and are reported as not an identity rather than as malformed.
    for (const auto& c : cases) expectIoError([&] { AgeIdentity::rawKey(bytesOf(c.file)); }, c.message, c.file.toStdString());
    // identity() checks the length of its input and names the size it got.
    expectIoError([] { AgeIdentity::identity(Bytes(31)); }, "an age key has 32 bytes, this one has 31", "31 bytes");
    expectIoError([] { AgeIdentity::identity(Bytes()); }, "an age key has 32 bytes, this one has 0", "0 bytes");
}

TEST(Bech32, Bip173Vectors)
{
    // Valid, plus those invalid only for the length limit or the HRP range,
    // which age keys do not apply.
    const QString valid[] = {
        "A12UEL5L",
        "a12uel5l",
        "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
        "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
        "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
        "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
        "?1ezyfcl",
        "an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx",
        " 1nwldj5",
        "\x7f" "1axkwrx",
    };
    // Each valid string decodes and re-encodes to its lowercase form, so uppercase input decodes
    // too and encode writes lowercase.
    for (const QString& v : valid) {
        const Bech32::Decoded d = Bech32::decode(v);
        EXPECT_EQ(Bech32::encode(d.hrp, d.data), v.toLower());
    }
    // decode returns its data as 8-bit bytes: regrouping the 5-bit values 0 to 31 into bytes
    // without padding must give the same bytes.
    EXPECT_EQ(Bech32::decode("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw").data,
              *Bech32::convertBits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                    24, 25, 26, 27, 28, 29, 30, 31},
                                   5, 8, false));

    struct Case {
        QString text, message;
    } invalid[] = {
        {"pzry9x0s0muk", "malformed key"},
        {"1pzry9x0s0muk", "malformed key"},
        {"x1b4n0q5v", "invalid character in the key"},
        {"li1dgmt3", "malformed key"},
        {QString("de1lg7wt") + QChar(0xFF), "invalid character in the key"},
        {"A1G7SGD8", "the key checksum does not match"},
        {"10a06t8", "malformed key"},
        {"1qzzfhee", "malformed key"},
        {"a12UEL5L", "mixed case in the key"},
        {"a12uel5q", "the key checksum does not match"},
    };
    // Bech32 errors use the key messages: no separator, an empty prefix or too short a checksum
    // part is malformed, and a character outside the alphabet or above the ASCII range is invalid.
    for (const auto& c : invalid) expectIoError([&] { Bech32::decode(c.text); }, c.message, c.text.toStdString());
}

TEST(Bech32, EncodeMatchesReference)
{
    // Even with no data, encode writes the prefix, the separator and six checksum characters.
    EXPECT_EQ(Bech32::encode("a", {}), "a12uel5l");
    EXPECT_EQ(Bech32::encode("abcdef", *Bech32::convertBits({0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
                                                           5, 8, false)),
              "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw");
}
