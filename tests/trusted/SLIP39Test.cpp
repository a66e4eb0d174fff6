/*
 * Tests the SLIP39 module against the published word list and test vectors, then sends secrets
 * through generate and combine for several thresholds and share counts. It also checks the layout
 * of the shares generate makes and the order and lengths in which it asks its random source for
 * bytes. Finally it checks that parse, generate and combine refuse bad words, bad parameters,
 * short sets and mixed sets with fixed failure text. The helpers in the anonymous namespace give
 * hex text, predictable byte patterns, the caught Failure of a callable and shares picked by
 * index. Each test makes its own shares and shares no state with the others.
 */
#include "core/trusted/SLIP39.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <set>

using namespace vemra;
using Failure = SLIP39::Failure;

namespace {

// Hex text of the bytes, so a combined secret can be compared directly with the hex strings in the
// vectors file.
QByteArray hexOf(const Bytes& b) { return toByteArray(b).toHex(); }

// A fixed pattern in place of random bytes, so a failure reproduces: byte i is i*7+3, giving 3,
// 10, 17, … and 220 at i=31, so no byte wraps at the 32-byte maximum used here.
Bytes counting(int n)
{
    Bytes b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[size_t(i)] = std::uint8_t(i * 7 + 3);
    return b;
}

// Runs f and returns the SLIP-39 failure it throws.
std::optional<Failure> failureOf(const std::function<void()>& f)
{
    // Only Failure is caught, so any other exception escapes and fails the test; a normal return
    // gives nullopt.
    try {
        f();
    } catch (const Failure& e) {
        return e;
    }
    return std::nullopt;
}

// ASSERT_TRUE returns from the test body when nothing was thrown, so the description is never read
// from an empty optional. The lambda captures by reference so expr may use the test's locals, and
// do/while(0) makes the macro one statement.
#define EXPECT_FAILS(expr, text)                                     \
    do {                                                             \
        const auto failure = failureOf([&] { (void)(expr); });       \
        ASSERT_TRUE(failure.has_value()) << "no failure: " #expr;    \
        EXPECT_EQ(failure->description(), QStringLiteral(text));     \
    } while (0)

// Indices are taken in the order given and may repeat, which lets tests feed reordered or
// duplicate shares.
QStringList pick(const QStringList& all, std::initializer_list<int> indices)
{
    QStringList out;
    for (int i : indices) out.append(all[i]);
    return out;
}

}  // namespace

TEST(SLIP39Words, ListIsTheStandardOne)
{
    const QStringList& list = SLIP39::wordlist();
    // 1024 words means each word carries 10 bits.
    ASSERT_EQ(list.size(), 1024);
    EXPECT_EQ(list.first(), "academic");
    EXPECT_EQ(list.last(), "zero");
    EXPECT_EQ(SLIP39::wordIndex("academic"), 0);
    EXPECT_EQ(SLIP39::wordIndex("zero"), 1023);
    // Lookup ignores case but not punctuation, so a trailing comma makes the token unknown.
    EXPECT_TRUE(SLIP39::isWord("Academic"));
    EXPECT_FALSE(SLIP39::isWord("academic,"));
    // The set keeps 1024 entries only if no word appears twice.
    EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), 1024);
}

// The published vectors: every valid set gives its master secret, every invalid
// one fails, and for the reason the vector names.
TEST(SLIP39Vectors, OfficialVectors)
{
    QFile file(QStringLiteral(VEMRA_FIXTURES "/slip39/vectors.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray vectors = QJsonDocument::fromJson(file.readAll()).array();
    // Each entry is [description, mnemonics, hex secret]; an empty secret marks a vector that must
    // fail.
    ASSERT_EQ(vectors.size(), 45);

    const QString sameIndex = QStringLiteral("two shares carry the same index");
    // Keys are vector numbers; 10 and 11 use literal text because no Failure factory for them
    // appears here.
    const std::map<int, QString> expectedFailures = {
        {2, Failure::checksum().description()},
        {3, Failure::padding().description()},
        {5, Failure::incomplete(1).description()},
        {6, Failure::mismatch().description()},
        {7, Failure::mismatch().description()},
        {8, Failure::mismatch().description()},
        {9, Failure::mismatch().description()},
        {10, QStringLiteral("the group threshold is greater than the group count")},
        {11, sameIndex},
        {12, Failure::mismatch().description()},
        {13, Failure::digest().description()},
        {14, Failure::incomplete(1).description()},
        {15, Failure::incomplete(2).description()},
        {16, Failure::incomplete(1).description()},
        {39, Failure::length().description()},
        {40, Failure::length().description()},
    };

    int valid = 0;
    // n counts from 1 to match the vector numbers used as keys above.
    for (int n = 1; n <= vectors.size(); ++n) {
        const QJsonArray v = vectors[n - 1].toArray();
        const QString description = v[0].toString();
        QStringList mnemonics;
        for (const auto& m : v[1].toArray()) mnemonics.append(m.toString());
        const QByteArray secret = v[2].toString().toLatin1();
        SCOPED_TRACE(description.toStdString());
        if (!secret.isEmpty()) {
            ++valid;
            EXPECT_EQ(hexOf(SLIP39::combine(mnemonics, "TREZOR")), secret);
            // Every share re-encodes to exactly the words it was read from.
            for (const QString& m : mnemonics) EXPECT_EQ(SLIP39::parse(m).mnemonic(), m);
            continue;
        }
        // Vectors 21 to 35 fail for the same reasons as 2 to 16, so they are shifted down by 19:
        // vector 25 uses key 6 and expects a mismatch, while vector 39 keeps key 39 and expects a
        // length failure.
        const int key = n > 20 && n < 36 ? n - 19 : n;
        ASSERT_TRUE(expectedFailures.count(key)) << n;
        const auto failure = failureOf([&] { SLIP39::combine(mnemonics, "TREZOR"); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->description(), expectedFailures.at(key));
    }
    // Fifteen valid vectors; every other vector must have passed through the failure branch with
    // its expected text.
    EXPECT_EQ(valid, 15);
}

TEST(SLIP39RoundTrip, SecretsComeBackFromAnyThresholdOfShares)
{
    struct Case {
        int threshold, count;
    };
    // From the smallest split up to sixteen of sixteen, the most shares generate allows.
    const Case cases[] = {{1, 1}, {1, 3}, {2, 3}, {3, 5}, {16, 16}};
    for (int length : {16, 32}) {
        const Bytes secret = SLIP39::randomBytes(length);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(c.threshold) + " of " + std::to_string(c.count));
            const QStringList shares = SLIP39::generate(secret, c.threshold, c.count, "");
            ASSERT_EQ(shares.size(), c.count);
            // A 16-byte secret gives 20-word shares and a 32-byte one 33 words.
            for (const QString& s : shares) EXPECT_EQ(s.split(' ').size(), length == 32 ? 33 : 20);
            EXPECT_EQ(SLIP39::combine(shares, ""), secret) << "all shares";
            // The first k, the last k, and a mixed selection, in reverse order.
            EXPECT_EQ(SLIP39::combine(shares.mid(0, c.threshold), ""), secret);
            // mid from count − threshold takes the last threshold shares: for 3 of 5, shares 2, 3
            // and 4.
            EXPECT_EQ(SLIP39::combine(shares.mid(c.count - c.threshold), ""), secret);
            QStringList reversed;
            // Walks back from the last share and stops once threshold shares are taken: for 3 of 5
            // it takes 4, 3, 2.
            for (int i = c.count - 1; i >= 0 && reversed.size() < c.threshold; i -= 1) reversed.append(shares[i]);
            EXPECT_EQ(SLIP39::combine(reversed, ""), secret);
            if (c.threshold > 1) {
                EXPECT_FAILS(SLIP39::combine(shares.mid(0, c.threshold - 1), ""), "one more share is needed");
                // Same shares again do not count twice.
                QStringList doubled = shares.mid(0, c.threshold - 1) + shares.mid(0, 1);
                // Progress holds the distinct shares seen and how many are still needed; the
                // duplicate of share 0 adds nothing, so 3 of 5 gives {2, 1}.
                EXPECT_EQ(SLIP39::progress(doubled), (SLIP39::Progress{c.threshold - 1, 1}));
            }
        }
    }
}

TEST(SLIP39Generate, LayoutOfTheSharesItMakes)
{
    const Bytes secret = counting(32);
    const auto sharesOf = [](const QStringList& ms) {
        std::vector<SLIP39::Share> out;
        for (const QString& m : ms) out.push_back(SLIP39::parse(m));
        return out;
    };

    // Any one of three is laid out as three groups of one member each, all carrying the same
    // value, not as one group of three.
    const auto anyOne = sharesOf(SLIP39::generate(secret, 1, 3, ""));
    for (int i = 0; i < 3; ++i) {
        const auto& s = anyOne[size_t(i)];
        EXPECT_EQ(s.groupIndex, i);
        EXPECT_EQ(s.groupCount, 3);
        EXPECT_EQ(s.groupThreshold, 1);
        EXPECT_EQ(s.memberIndex, 0);
        EXPECT_EQ(s.memberThreshold, 1);
        EXPECT_EQ(s.value, anyOne[0].value);
        EXPECT_FALSE(s.extendable);
        EXPECT_EQ(s.iterationExponent, 0);
    }
    // One share from such a set is already enough: one seen, none missing.
    EXPECT_EQ(SLIP39::progress(QStringList{anyOne[2].mnemonic()}), (SLIP39::Progress{1, 0}));

    // Two of three is one group whose three members share an identifier and have indices 0, 1, 2.
    const auto twoOfThree = sharesOf(SLIP39::generate(secret, 2, 3, ""));
    for (int i = 0; i < 3; ++i) {
        const auto& s = twoOfThree[size_t(i)];
        EXPECT_EQ(s.groupIndex, 0);
        EXPECT_EQ(s.groupCount, 1);
        EXPECT_EQ(s.memberIndex, i);
        EXPECT_EQ(s.memberThreshold, 2);
        EXPECT_EQ(s.identifier, twoOfThree[0].identifier);
    }

    // A single share carries the encrypted master secret itself.
    const QStringList single = SLIP39::generate(secret, 1, 1, "");
    const auto one = SLIP39::parse(single[0]);
    EXPECT_EQ(one.value, SLIP39::cipher(secret, "", 0, one.identifier, false, true));
    EXPECT_EQ(SLIP39::combine(single, ""), secret);
}

// With a fixed random source the output is fixed: the identifier comes from the
// first two bytes, little-endian with the top bit dropped, and a 2-of-2 split asks
// for one random part of length - 4 after them.
TEST(SLIP39Generate, UsesTheRandomSourceAsTheStandardDoes)
{
    // Records each length asked for and answers with 0xFF bytes only.
    std::vector<int> asked;
    const auto random = [&](int n) {
        asked.push_back(n);
        Bytes b(size_t(n), 0xFF);
        return b;
    };
    const QStringList shares = SLIP39::generate(counting(32), 2, 2, "", random);
    // First 2 bytes for the identifier, then 32 − 4 = 28.
    EXPECT_EQ(asked, (std::vector<int>{2, 28}));
    // Two 0xFF bytes read little-endian give 0xFFFF; dropping the top bit leaves 0x7FFF.
    EXPECT_EQ(SLIP39::parse(shares[0]).identifier, 0x7FFF);

    asked.clear();
    SLIP39::generate(counting(16), 3, 5, "", random);
    // For 3 of 5 with 16 bytes: 2 for the identifier, then 16, then 16 − 4 = 12.
    EXPECT_EQ(asked, (std::vector<int>{2, 16, 12}));
}

TEST(SLIP39Generate, RefusesBadParameters)
{
    // The length is checked before the threshold: threshold 0 with 15 bytes still reports the
    // length.
    EXPECT_FAILS(SLIP39::generate(counting(15), 0, 3, ""), "the recovered key has the wrong length");
    EXPECT_FAILS(SLIP39::generate(counting(17), 2, 3, ""), "the recovered key has the wrong length");
    EXPECT_FAILS(SLIP39::generate(counting(16), 0, 3, ""), "the threshold must be between 1 and the number of shares");
    EXPECT_FAILS(SLIP39::generate(counting(16), 4, 3, ""), "the threshold must be between 1 and the number of shares");
    EXPECT_FAILS(SLIP39::generate(counting(32), 2, 17, ""), "at most 16 shares");
    // The limit holds even for threshold 1, where the shares are laid out as groups.
    EXPECT_FAILS(SLIP39::generate(counting(32), 1, 17, ""), "at most 16 shares");
    EXPECT_EQ(SLIP39::generate(counting(32), 2, 16, "").size(), 16);
    EXPECT_FAILS(SLIP39::splitSecret(3, 2, counting(16), SLIP39::randomBytes), "invalid threshold or share count");
    // interpolate takes index/value pairs and a point to evaluate at; a repeated index or unequal
    // value lengths are refused before any arithmetic.
    EXPECT_FAILS(SLIP39::interpolate({{1, counting(16)}, {1, counting(16)}}, 3), "share indices must be unique");
    EXPECT_FAILS(SLIP39::interpolate({{1, counting(16)}, {2, counting(18)}}, 3), "share values must have the same length");
}

TEST(SLIP39Parse, ToleratesTypingButNotWrongWords)
{
    const QString m = SLIP39::generate(counting(32), 2, 3, "")[0];
    QStringList words = m.split(' ');
    const SLIP39::Share share = SLIP39::parse(m);

    // Separators become runs of spaces and tabs, the text upper case, and the first separator a
    // mix of newline, carriage return, line separator and non-breaking space; parse must still
    // give the same Share.
    QString messy = words.join(QStringLiteral("  \t"));
    messy = messy.toUpper();
    messy.replace(words.size() > 5 ? messy.indexOf(' ') : 0, 1, QStringLiteral("\n\r\u2028\u00A0"));
    EXPECT_EQ(SLIP39::parse(QStringLiteral("  ") + messy + QStringLiteral("\n")), share);

    QStringList comma = words;
    // Upper case with a comma: the error quotes the token in lower case with its comma, as in the
    // original word list spelling.
    comma[4] = comma[4].toUpper() + ",";
    const auto failure = failureOf([&] { SLIP39::parse(comma.join(' ')); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->description(), u'"' + words[4] + ",\" is not a word from the list");

    // 19 and 21 words match neither the 20-word nor the 33-word form.
    EXPECT_FAILS(SLIP39::parse(words.mid(0, 19).join(' ')), "this share has the wrong number of words");
    EXPECT_FAILS(SLIP39::parse(words.mid(0, 21).join(' ')), "this share has the wrong number of words");
    EXPECT_FAILS(SLIP39::parse(QString()), "this share has the wrong number of words");

    // Positions 0, 5, 20 and 32 reach the first, middle and last words; each is swapped for
    // another list word, so only the checksum can catch it.
    for (int i : {0, 5, 20, 32}) {
        QStringList wrong = words;
        wrong[i] = wrong[i] == "academic" ? "acid" : "academic";
        EXPECT_FAILS(SLIP39::parse(wrong.join(' ')), "a word is wrong, the checksum does not match");
    }
}

TEST(SLIP39Combine, SetsThatDoNotFit)
{
    const QStringList a = SLIP39::generate(counting(32), 3, 5, "");
    // Two sets of the same secret made separately; the mismatch below shows they do not combine.
    const QStringList b = SLIP39::generate(counting(32), 3, 5, "");
    EXPECT_FAILS(SLIP39::combine({}, ""), "one more share is needed");
    EXPECT_FAILS(SLIP39::combine(pick(a, {0}), ""), "2 more shares are needed");
    EXPECT_FAILS(SLIP39::combine(pick(a, {0, 1}) + pick(b, {2}), ""), "this share belongs to a different set");
    // Three copies of one share count as one, so two more are still needed.
    EXPECT_FAILS(SLIP39::combine(pick(a, {0, 0, 0}), ""), "2 more shares are needed");
    EXPECT_EQ(SLIP39::combine(pick(a, {4, 1, 3, 0}), ""), counting(32));
    EXPECT_EQ(SLIP39::progress(QStringList{}), (SLIP39::Progress{0, 1}));
    EXPECT_EQ(SLIP39::progress(pick(a, {1, 3})), (SLIP39::Progress{2, 1}));
    // Surplus distinct shares still count: shares 1, 3, 2, 0 give four seen and none missing.
    EXPECT_EQ(SLIP39::progress(pick(a, {1, 3, 1, 2, 0})), (SLIP39::Progress{4, 0}));
    EXPECT_TRUE(SLIP39::progress(pick(a, {1, 3, 2})).complete());

    // A share with a changed value but the same index: the set's own index twice.
    SLIP39::Share forged = SLIP39::parse(a[1]);
    // Flipping one bit of the value keeps the member index; mnemonic() re-encodes it with a fresh
    // checksum, so parse accepts it and only combine sees two shares with the same index.
    forged.value[0] ^= 1;
    EXPECT_FAILS(SLIP39::combine(pick(a, {1}) + QStringList{forged.mnemonic()}, ""), "two shares carry the same index");

    // A passphrase other than the one used gives another secret, silently.
    const QStringList p = SLIP39::generate(counting(16), 2, 2, "TREZOR");
    EXPECT_EQ(SLIP39::combine(p, "TREZOR"), counting(16));
    // No failure is raised; the result merely differs from the secret.
    EXPECT_NE(SLIP39::combine(p, ""), counting(16));
}
