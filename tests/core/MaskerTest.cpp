#include "core/Masker.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <random>

using namespace vemra;
using Secrets = std::vector<MaskSecret>;

namespace {

QByteArray str(const Bytes& b) { return toByteArray(b); }

// Feeds `chunks` one by one and returns everything written, flush included.
QByteArray stream(Masker& m, const QList<QByteArray>& chunks)
{
    QByteArray out;
    for (const QByteArray& c : chunks) out += str(m.feed(c));
    return out + str(m.flush());
}

// The definition, on the whole stream at once: every pattern compared at
// every position, longest first. How the stream is cut into chunks must not
// change the result.
QByteArray reference(const std::vector<MaskSecret>& secrets, const QByteArray& data)
{
    std::vector<std::pair<QByteArray, QByteArray>> patterns;
    for (const MaskSecret& s : secrets) {
        const QByteArray v = s.value.toUtf8();
        if (v.size() < 4) continue;
        bool seen = false;
        for (auto& p : patterns) seen = seen || p.first == v;
        if (!seen) patterns.push_back({v, "[secret:" + s.label.toUtf8() + "]"});
    }
    std::stable_sort(patterns.begin(), patterns.end(),
                     [](auto& a, auto& b) { return a.first.size() > b.first.size(); });
    QByteArray out;
    qsizetype i = 0;
    while (i < data.size()) {
        bool hit = false;
        for (auto& p : patterns) {
            if (data.mid(i, p.first.size()) == p.first) {
                out += p.second;
                i += p.first.size();
                hit = true;
                break;
            }
        }
        if (!hit) out += data[i++];
    }
    return out;
}

}  // namespace

TEST(Masker, ShortValuesGiveAnEmptyMaskerThatPassesEverything)
{
    Masker m(Secrets{{"abc", "a"}, {"", "b"}, {"é", "c"}});
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(str(m.feed("abc abc")), "abc abc");
    EXPECT_EQ(str(m.flush()), "");
}

TEST(Masker, FirstLabelWinsAndLongestValueWins)
{
    Masker dup(Secrets{{"hunter2", "first"}, {"hunter2", "second"}});
    EXPECT_EQ(stream(dup, {"pw=hunter2."}), "pw=[secret:first].");

    Masker nested(Secrets{{"abcd", "two"}, {"abcdef", "one"}});
    EXPECT_EQ(stream(nested, {"abcdefX abcdX"}), "[secret:one]X [secret:two]X");
}

TEST(Masker, ValueSplitAcrossChunksIsHeldBackThenReplaced)
{
    Masker m(Secrets{{"s3cr3t-value", "db"}});
    EXPECT_EQ(str(m.feed("before s3cr")), "before ");
    EXPECT_EQ(str(m.feed("3t-value after")), "[secret:db] after");
    EXPECT_EQ(str(m.flush()), "");

    // A chunk that ends in the start of a value and then the stream ends.
    EXPECT_EQ(str(m.feed("tail s3c")), "tail ");
    EXPECT_EQ(str(m.flush()), "s3c");

    // Bytes that begin no value are never held back.
    EXPECT_EQ(str(m.feed("xyz")), "xyz");
    EXPECT_EQ(str(m.flush()), "");
}

// A value that begins with a shorter one: at a chunk's end the shorter match
// waits for the longer value, and at the stream's end what was held back is
// still masked.
TEST(Masker, ShorterValueAtAChunkEndWaitsForTheLongerOne)
{
    Masker nested(Secrets{{"abcd", "short"}, {"abcdefgh", "long"}});
    EXPECT_EQ(stream(nested, {"x abcd", "efgh y"}), "x [secret:long] y");
    EXPECT_EQ(stream(nested, {"x abcd", "efgX y"}), "x [secret:short]efgX y");
    EXPECT_EQ(stream(nested, {"x abcd"}), "x [secret:short]");

    // A held-back tail that holds a whole shorter value inside it.
    Masker inner(Secrets{{"zzabcdzz", "outer"}, {"abcd", "inner"}});
    EXPECT_EQ(stream(inner, {"x zzabcd"}), "x zz[secret:inner]");
    EXPECT_EQ(stream(inner, {"x zzab", "cdzz"}), "x [secret:outer]");
}

TEST(Masker, NonAsciiValueFoundAcrossACharacterBoundary)
{
    Masker m(Secrets{{QStringLiteral("pässwörd"), "p"}});
    const QByteArray data = QStringLiteral("x pässwörd y").toUtf8();
    for (qsizetype cut = 0; cut <= data.size(); ++cut) {
        EXPECT_EQ(stream(m, {data.left(cut), data.mid(cut)}), "x [secret:p] y") << cut;
    }
}

// Neither the skip table nor the cuts between chunks may change the result:
// compare with the plain definition on random streams rich in near-misses,
// cut at random places, also in chunks longer than every value.
TEST(Masker, AgreesWithTheDefinitionOnRandomStreams)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<MaskSecret> secrets;
        const int count = 1 + int(rng() % 6);
        for (int s = 0; s < count; ++s) {
            QString v;
            const int len = 3 + int(rng() % (round % 3 ? 9 : 28));
            for (int k = 0; k < len; ++k) v += QChar(u'a' + char16_t(rng() % 3));
            secrets.push_back({v, QString::number(s)});
        }
        QByteArray data;
        const int size = int(rng() % 2000);
        for (int k = 0; k < size; ++k) data += char('a' + rng() % 4);
        QList<QByteArray> chunks;
        qsizetype at = 0;
        while (at < data.size()) {
            const qsizetype n = 1 + qsizetype(rng() % (round % 2 ? 40 : 200));
            chunks << data.mid(at, n);
            at += n;
        }
        Masker m(secrets);
        ASSERT_EQ(stream(m, chunks), reference(secrets, data)) << round;
    }
}
