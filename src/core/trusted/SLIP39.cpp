/*
 * Implements SLIP-0039 share generation and recovery. generate encrypts the secret with a
 * four-round Feistel cipher keyed by PBKDF2 over the passphrase, splits the result with
 * splitSecret (interpolation over GF(256) plus a digest point), and turns each share into words
 * via Share::words. Those words pack header fields, value bits and a 30-bit polymod checksum into
 * 10-bit word indices. combine runs the path backwards: parse each mnemonic, check and group the
 * shares with arrange, recover each group's secret, then the group-level secret, and decrypt it.
 * progress reuses parse and arrange to count how many more shares a partial set needs.
 */
#include "SLIP39.h"

#include <QHashFunctions>

#include <algorithm>
#include <set>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace vemra {

namespace {

// Generated at build time from slip39/wordlist.txt.
constexpr const char* wordlistData[] = {
#include "slip39_wordlist.inc"
};
static_assert(std::size(wordlistData) == 1024, "the SLIP-0039 word list has 1024 words");

// Each word carries 10 bits, one index into the 1024-word list.
constexpr int radixBits = 10;
constexpr int idExpWords = 2;
constexpr int metadataWords = idExpWords + 2 + 3;  // identifier, group/member parameters, checksum
constexpr int minMnemonicWords = 20;
constexpr int checksumWords = 3;
constexpr int maxShares = 16;
constexpr int digestLength = 4;
// Reserved x-coordinates for the secret and the digest; member and group indices are 4-bit fields
// (at most 15), so they never reach these.
constexpr int secretIndex = 255;
constexpr int digestIndex = 254;
// Total PBKDF2 work is baseIterations << exponent, divided evenly over the Feistel rounds.
constexpr int baseIterations = 10000;
constexpr int rounds = 4;

// exp[i] is the i-th power of x + 1 in GF(256) and log is its inverse over the 255 non-zero
// elements; log[0] is never written and stays 0.
struct Tables {
    std::array<std::uint8_t, 255> exp{};
    std::array<int, 256> log{};
};

const Tables& tables()
{
    static const Tables t = [] {
        Tables t;
        int poly = 1;
        for (int i = 0; i < 255; ++i) {
            t.exp[i] = std::uint8_t(poly);
            t.log[poly] = i;
            poly = (poly << 1) ^ poly;  // multiply by x + 1
            // Reduces modulo 0x11B once the product reaches bit 8, keeping poly a field element.
            if (poly & 0x100) poly ^= 0x11B;
        }
        return t;
    }();
    return t;
}

// Keys are the list entries exactly, so lookups are case-sensitive; isWord and parse lower-case
// their input first.
const QHash<QString, int>& wordIndexMap()
{
    static const QHash<QString, int> map = [] {
        QHash<QString, int> m;
        const QStringList& list = SLIP39::wordlist();
        for (int i = 0; i < list.size(); ++i) m.insert(list[i], i);
        return m;
    }();
    return map;
}

Bytes hmacSha256(const Bytes& key, const Bytes& message)
{
    // Sized for the largest digest and trimmed to the length HMAC reports.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), message.data(), message.size(), out.data(), &length)) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    out.resize(length);
    return out;
}

Bytes pbkdf2(const Bytes& password, const Bytes& salt, int iterations, size_t length)
{
    Bytes out(length);
    if (!PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), int(password.size()), salt.data(),
                           int(salt.size()), iterations, EVP_sha256(), int(length), out.data())) {
        throw std::runtime_error("PBKDF2-HMAC-SHA256 failed");
    }
    return out;
}

// Rejects a Random that returns a different count, so later code can index the bytes it asked for.
Bytes takeRandom(const SLIP39::Random& random, int count)
{
    Bytes bytes = random(count);
    if (int(bytes.size()) != count) throw std::logic_error("the random source gave the wrong number of bytes");
    return bytes;
}

}  // namespace

// ---- Failure

SLIP39::Failure::Failure(Kind kind, QString text, int missing)
    : kind_(kind), text_(std::move(text)), missing_(missing)
{
    // what() must return a pointer that stays valid, so the description is kept as a std::string
    // member.
    what_ = description().toStdString();
}

SLIP39::Failure SLIP39::Failure::unknownWord(const QString& word) { return Failure(Kind::unknownWord, word); }
SLIP39::Failure SLIP39::Failure::incomplete(int missing) { return Failure(Kind::incomplete, {}, missing); }
SLIP39::Failure SLIP39::Failure::parameters(const QString& text) { return Failure(Kind::parameters, text); }
SLIP39::Failure SLIP39::Failure::length() { return Failure(Kind::length); }
SLIP39::Failure SLIP39::Failure::checksum() { return Failure(Kind::checksum); }
SLIP39::Failure SLIP39::Failure::padding() { return Failure(Kind::padding); }
SLIP39::Failure SLIP39::Failure::mismatch() { return Failure(Kind::mismatch); }
SLIP39::Failure SLIP39::Failure::digest() { return Failure(Kind::digest); }
SLIP39::Failure SLIP39::Failure::secretLength() { return Failure(Kind::secretLength); }

QString SLIP39::Failure::description() const
{
    switch (kind_) {
    case Kind::unknownWord:
        return u'"' + text_ + QStringLiteral("\" is not a word from the list");
    case Kind::incomplete:
        return missing_ == 1 ? QStringLiteral("one more share is needed")
                             : QString::number(missing_) + QStringLiteral(" more shares are needed");
    case Kind::parameters:
        return text_;
    case Kind::length:
        return QStringLiteral("this share has the wrong number of words");
    case Kind::checksum:
        return QStringLiteral("a word is wrong, the checksum does not match");
    case Kind::padding:
        return QStringLiteral("this share is damaged");
    case Kind::mismatch:
        return QStringLiteral("this share belongs to a different set");
    case Kind::digest:
        return QStringLiteral("the shares do not fit together");
    case Kind::secretLength:
        return QStringLiteral("the recovered key has the wrong length");
    }
    return {};
}

// ---- Words

const QStringList& SLIP39::wordlist()
{
    static const QStringList list = [] {
        QStringList l;
        l.reserve(1024);
        for (const char* w : wordlistData) l.append(QString::fromLatin1(w));
        return l;
    }();
    return list;
}

std::optional<int> SLIP39::wordIndex(const QString& word)
{
    const auto& map = wordIndexMap();
    const auto it = map.constFind(word);
    if (it == map.constEnd()) return std::nullopt;
    return *it;
}

bool SLIP39::isWord(const QString& text) { return wordIndex(text.toLower()).has_value(); }

Bytes SLIP39::randomBytes(int count)
{
    // A negative count gives an empty buffer, and RAND_bytes is called only when there is
    // something to fill.
    Bytes out(size_t(std::max(count, 0)));
    if (count > 0 && RAND_bytes(out.data(), count) != 1) throw std::runtime_error("the system random generator failed");
    return out;
}

// ---- Encoding

std::vector<int> SLIP39::indices(std::uint64_t value, int words)
{
    std::vector<int> out(static_cast<size_t>(words));
    // Splits the low words*10 bits of value into indices, most significant first: indices(0x12345,
    // 2) gives 72 and 837.
    for (int i = 0; i < words; ++i) out[size_t(i)] = int((value >> (radixBits * (words - 1 - i))) & 1023);
    return out;
}

std::vector<int> SLIP39::valueIndices(const Bytes& value)
{
    // The value is left-padded with zero bits to whole words: 16 bytes are 128 bits, 13 words hold
    // 130, so 2 padding bits lead.
    const int bits = int(value.size()) * 8;
    const int words = (bits + radixBits - 1) / radixBits;
    const int padding = words * radixBits - bits;
    std::vector<int> out(size_t(words), 0);
    // Bit position p (0 = first bit of the first word) holds value bit p - padding.
    for (int b = 0; b < bits; ++b) {
        if (value[size_t(b / 8)] & (0x80 >> (b % 8))) {
            const int p = b + padding;
            out[size_t(p / radixBits)] |= 1 << (radixBits - 1 - p % radixBits);
        }
    }
    return out;
}

Bytes SLIP39::valueBytes(const std::vector<int>& words, int paddingBits)
{
    const int total = int(words.size()) * radixBits;
    auto bit = [&](int p) { return (words[size_t(p / radixBits)] >> (radixBits - 1 - p % radixBits)) & 1; };
    // Every padding bit must be zero or the share counts as damaged; after them the bits are read
    // as whole bytes, and a tail shorter than a byte is dropped.
    for (int p = 0; p < paddingBits && p < total; ++p) {
        if (bit(p)) throw Failure::padding();
    }
    const int bits = total - paddingBits;
    Bytes out(size_t(std::max(bits, 0) / 8), 0);
    for (int b = 0; b < int(out.size()) * 8; ++b) {
        if (bit(b + paddingBits)) out[size_t(b / 8)] |= std::uint8_t(0x80 >> (b % 8));
    }
    return out;
}

// Shifts in 10-bit symbols over a 30-bit state, folding generator values back in by the bits
// shifted out; a valid mnemonic prefixed with its customization values gives 1.
std::uint32_t SLIP39::polymod(const std::vector<int>& values)
{
    static constexpr std::uint32_t gen[] = {0xE0E040,   0x1C1C080,  0x3838100,  0x7070200,  0xE0E0009,
                                            0x1C0C2412, 0x38086C24, 0x3090FC48, 0x21B1F890, 0x3F3F120};
    std::uint32_t chk = 1;
    for (int v : values) {
        const std::uint32_t b = chk >> 20;
        chk = ((chk & 0xFFFFF) << 10) ^ std::uint32_t(v);
        for (int i = 0; i < 10; ++i) {
            if ((b >> i) & 1) chk ^= gen[i];
        }
    }
    return chk;
}

std::vector<int> SLIP39::customization(bool extendable)
{
    // The customization bytes are prefixed to the words for the checksum, so a share checks only
    // under the extendable flag it was made with.
    const QByteArray text = extendable ? QByteArrayLiteral("shamir_extendable") : QByteArrayLiteral("shamir");
    std::vector<int> out;
    for (char c : text) out.push_back(std::uint8_t(c));
    return out;
}

std::vector<int> SLIP39::createChecksum(const std::vector<int>& data, const std::vector<int>& customizationBytes)
{
    std::vector<int> values = customizationBytes;
    values.insert(values.end(), data.begin(), data.end());
    values.insert(values.end(), checksumWords, 0);
    // The XOR with 1 makes polymod over customization, data and checksum words come out as 1; the
    // 30 bits become three 10-bit words.
    const std::uint32_t p = polymod(values) ^ 1;
    return {int((p >> 20) & 1023), int((p >> 10) & 1023), int(p & 1023)};
}

QStringList SLIP39::Share::words() const
{
    std::vector<int> all;
    // Two words (20 bits): 15-bit identifier, extendable flag, 4-bit iteration exponent.
    const std::uint64_t idExp = (std::uint64_t(identifier) << 5) | (std::uint64_t(extendable) << 4)
                                | std::uint64_t(iterationExponent);
    for (int i : indices(idExp, idExpWords)) all.push_back(i);
    // Two more words: 4-bit group index, then group threshold and count stored minus one, member
    // index, and member threshold minus one, each 4 bits, so counts range 1 to 16.
    const std::uint64_t params = (std::uint64_t(groupIndex) << 16) | (std::uint64_t(groupThreshold - 1) << 12)
                                 | (std::uint64_t(groupCount - 1) << 8) | (std::uint64_t(memberIndex) << 4)
                                 | std::uint64_t(memberThreshold - 1);
    for (int i : indices(params, 2)) all.push_back(i);
    for (int i : valueIndices(value)) all.push_back(i);
    for (int i : createChecksum(all, customization(extendable))) all.push_back(i);

    const QStringList& list = wordlist();
    QStringList out;
    out.reserve(qsizetype(all.size()));
    for (int i : all) out.append(list[i]);
    return out;
}

QString SLIP39::Share::mnemonic() const { return words().join(u' '); }

// Hashes every field operator== compares, so equal shares hash equally.
size_t qHash(const SLIP39::Share& s, size_t seed) noexcept
{
    seed = qHashMulti(seed, s.identifier, s.extendable, s.iterationExponent, s.groupIndex, s.groupThreshold,
                      s.groupCount, s.memberIndex, s.memberThreshold);
    return qHashBits(s.value.data(), s.value.size(), seed);
}

SLIP39::Share SLIP39::parse(const QString& mnemonic)
{
    const QString lower = mnemonic.toLower();
    std::vector<int> idx;
    qsizetype start = -1;
    // Turns the pending word into an index; runs of whitespace leave start negative and so add no
    // empty words.
    auto take = [&](qsizetype end) {
        if (start < 0) return;
        const QString word = lower.mid(start, end - start);
        start = -1;
        const auto i = wordIndex(word);
        if (!i) throw Failure::unknownWord(word);
        idx.push_back(*i);
    };
    for (qsizetype i = 0; i < lower.size(); ++i) {
        if (lower[i].isSpace()) {
            take(i);
        } else if (start < 0) {
            start = i;
        }
    }
    take(lower.size());

    const int count = int(idx.size());
    // At least 20 words, and the value bits beyond whole 16-bit units become padding that may not
    // exceed 8: 20 words leave 13 value words, 130 bits, 130 % 16 = 2.
    if (count < minMnemonicWords || ((count - metadataWords) * radixBits) % 16 > 8) throw Failure::length();

    // The extendable flag has to be read before the checksum check, because it selects the
    // customization prefix.
    const std::uint32_t idExp = std::uint32_t(idx[0]) << 10 | std::uint32_t(idx[1]);
    const bool extendable = (idExp >> 4) & 1;
    std::vector<int> check = customization(extendable);
    check.insert(check.end(), idx.begin(), idx.end());
    if (polymod(check) != 1) throw Failure::checksum();

    const std::uint32_t params = std::uint32_t(idx[2]) << 10 | std::uint32_t(idx[3]);
    const int groupThreshold = int((params >> 12) & 15);
    const int groupCount = int((params >> 8) & 15);
    // Both fields are still stored minus one, so the comparison is unaffected by the offset.
    if (groupCount < groupThreshold) {
        throw Failure::parameters(QStringLiteral("the group threshold is greater than the group count"));
    }

    const std::vector<int> valueWords(idx.begin() + 4, idx.end() - checksumWords);
    // For 13 value words, 130 % 16 gives 2 padding bits, leaving 128 bits, a 16-byte value.
    const int paddingBits = (int(valueWords.size()) * radixBits) % 16;
    Share share;
    share.value = valueBytes(valueWords, paddingBits);
    share.identifier = int(idExp >> 5);
    share.extendable = extendable;
    share.iterationExponent = int(idExp & 15);
    share.groupIndex = int(params >> 16);
    share.groupThreshold = groupThreshold + 1;
    share.groupCount = groupCount + 1;
    share.memberIndex = int((params >> 4) & 15);
    share.memberThreshold = int(params & 15) + 1;
    return share;
}

// ---- Shamir sharing over GF(256)

Bytes SLIP39::interpolate(const std::vector<Point>& points, int x)
{
    // Equal x-coordinates would put a zero difference in the basis denominators, so they are
    // refused.
    std::set<int> xs;
    for (const Point& p : points) {
        if (!xs.insert(p.x).second) throw Failure::parameters(QStringLiteral("share indices must be unique"));
    }
    if (points.empty()) throw Failure::parameters(QStringLiteral("share values must have the same length"));
    const size_t length = points.front().data.size();
    for (const Point& p : points) {
        if (p.data.size() != length) throw Failure::parameters(QStringLiteral("share values must have the same length"));
    }
    // When x is one of the points its data is the answer; this also keeps every p.x ^ x below
    // non-zero, so log[0] is never used for a real value.
    for (const Point& p : points) {
        if (p.x == x) return p.data;
    }

    // Lagrange interpolation in log space: subtraction in GF(256) is XOR, so x - p.x is p.x ^ x
    // and products become sums of logs.
    const Tables& t = tables();
    int logProd = 0;
    // logProd is the log of the product of (x - p.x) over all points.
    for (const Point& p : points) logProd += t.log[p.x ^ x];
    Bytes result(length, 0);
    for (const Point& p : points) {
        int sum = 0;
        // The o == p term is log[0], which is 0, so sum is the log of the product of (p.x - o.x)
        // over the other points.
        for (const Point& o : points) sum += t.log[p.x ^ o.x];
        // p's basis value at x is the product over the others of (x - o.x)/(p.x - o.x): logProd
        // minus p's own term minus sum, brought into 0..254 even when negative.
        const int logBasis = (((logProd - t.log[p.x ^ x] - sum) % 255) + 255) % 255;
        for (size_t k = 0; k < length; ++k) {
            // Zero bytes are skipped because a zero term adds nothing and log[0] is not a
            // logarithm.
            if (p.data[k] != 0) result[k] ^= t.exp[size_t((t.log[p.data[k]] + logBasis) % 255)];
        }
    }
    return result;
}

Bytes SLIP39::createDigest(const Bytes& random, const Bytes& secret)
{
    // Truncated to the first digestLength (4) bytes of HMAC-SHA256 keyed with the random part over
    // the secret.
    Bytes mac = hmacSha256(random, secret);
    mac.resize(digestLength);
    return mac;
}

// threshold - 2 points get random values and the digest and secret points complete a set of
// threshold points, which fixes the polynomial; the remaining shares are evaluated from it.
// Threshold 3 and count 5 give x = 0 random, then x = 1 to 4 interpolated.
std::vector<SLIP39::Point> SLIP39::splitSecret(int threshold, int count, const Bytes& secret, const Random& random)
{
    if (threshold < 1 || count < threshold || count > maxShares) {
        throw Failure::parameters(QStringLiteral("invalid threshold or share count"));
    }
    std::vector<Point> out;
    // With threshold 1 every share is the secret itself and no digest is made.
    if (threshold == 1) {
        for (int i = 0; i < count; ++i) out.push_back({i, secret});
        return out;
    }
    for (int i = 0; i < threshold - 2; ++i) out.push_back({i, takeRandom(random, int(secret.size()))});
    // A random part four bytes shorter than the secret plus the 4-byte digest make the digest
    // point as long as the secret.
    const Bytes randomPart = takeRandom(random, int(secret.size()) - digestLength);
    Bytes digestShare = createDigest(randomPart, secret);
    digestShare.insert(digestShare.end(), randomPart.begin(), randomPart.end());

    std::vector<Point> base = out;
    base.push_back({digestIndex, digestShare});
    base.push_back({secretIndex, secret});
    for (int i = threshold - 2; i < count; ++i) out.push_back({i, interpolate(base, i)});
    return out;
}

Bytes SLIP39::recoverSecret(int threshold, const std::vector<Point>& shares)
{
    // With no shares at all, the whole threshold is still missing.
    if (shares.empty()) throw Failure::incomplete(threshold);
    if (threshold == 1) return shares.front().data;
    // Interpolating at 255 and 254 yields the secret and the digest point; the digest recomputed
    // from the point's random tail must match its first four bytes, which catches shares that do
    // not belong together.
    Bytes secret = interpolate(shares, secretIndex);
    const Bytes digestShare = interpolate(shares, digestIndex);
    if (digestShare.size() < digestLength) throw Failure::digest();
    const Bytes rest(digestShare.begin() + digestLength, digestShare.end());
    const Bytes expected = createDigest(rest, secret);
    if (!std::equal(expected.begin(), expected.end(), digestShare.begin())) throw Failure::digest();
    return secret;
}

// ---- Feistel encryption of the master secret

Bytes SLIP39::cipher(const Bytes& input, const QString& passphrase, int exponent, int identifier, bool extendable,
                     bool encrypt)
{
    // Each round XORs left with PBKDF2(round byte + passphrase, salt + right) and swaps the
    // halves; decryption runs the rounds in reverse order, and swapping the halves at output lets
    // the same steps undo themselves.
    const size_t half = input.size() / 2;
    Bytes left(input.begin(), input.begin() + std::ptrdiff_t(half));
    Bytes right(input.begin() + std::ptrdiff_t(half), input.end());
    Bytes salt;
    // Non-extendable shares salt with "shamir" and the identifier as two big-endian bytes;
    // extendable ones start from an empty salt.
    if (!extendable) {
        for (char c : QByteArrayLiteral("shamir")) salt.push_back(std::uint8_t(c));
        salt.push_back(std::uint8_t(identifier >> 8));
        salt.push_back(std::uint8_t(identifier & 0xFF));
    }
    const Bytes pass = toBytes(passphrase);
    // With exponent 0 each of the 4 rounds runs 10000 / 4 = 2500 iterations, and each exponent
    // step doubles that.
    const int iterations = (baseIterations << exponent) / rounds;
    for (int r = 0; r < rounds; ++r) {
        const int round = encrypt ? r : rounds - 1 - r;
        Bytes password;
        password.push_back(std::uint8_t(round));
        password.insert(password.end(), pass.begin(), pass.end());
        Bytes roundSalt = salt;
        roundSalt.insert(roundSalt.end(), right.begin(), right.end());
        const Bytes f = pbkdf2(password, roundSalt, iterations, right.size());
        Bytes next = left;
        // For even-length input the halves are equal, so f covers all of left.
        for (size_t i = 0; i < next.size() && i < f.size(); ++i) next[i] ^= f[i];
        left = std::move(right);
        right = std::move(next);
    }
    // Output is right then left, undoing the final swap.
    Bytes out = right;
    out.insert(out.end(), left.begin(), left.end());
    return out;
}

// ---- The operations other code calls

QStringList SLIP39::generate(const Bytes& secret, int threshold, int count, const QString& passphrase,
                             const Random& random)
{
    // At least 16 bytes and an even length, so the Feistel halves are equal and combine accepts
    // the recovered length.
    if (secret.size() < 16 || secret.size() % 2 != 0) throw Failure::secretLength();
    if (threshold < 1 || threshold > count) {
        throw Failure::parameters(QStringLiteral("the threshold must be between 1 and the number of shares"));
    }
    if (count > maxShares) {
        throw Failure::parameters(QStringLiteral("at most ") + QString::number(maxShares) + QStringLiteral(" shares"));
    }

    const Bytes idBytes = takeRandom(random, 2);
    // Two random bytes masked to the 15 bits the header holds.
    const int identifier = (int(idBytes[0]) + 256 * int(idBytes[1])) & 0x7FFF;
    // Exponent 0 and non-extendable, matching the header fields written into every share below.
    const Bytes encrypted = cipher(secret, passphrase, 0, identifier, false, true);

    // Any one of n: n one-member groups; otherwise one group of n members.
    const bool oneEach = threshold == 1 && count >= 2;
    // Threshold 1 of 3 gives three groups of one member each; threshold 2 of 3 gives one group of
    // three with member threshold 2. Every share records group threshold 1, so any single complete
    // group recovers the secret.
    const int groupCount = oneEach ? count : 1;
    const int memberCount = oneEach ? 1 : count;
    const int memberThreshold = oneEach ? 1 : threshold;

    QStringList mnemonics;
    for (int g = 0; g < groupCount; ++g) {
        // Each group's split draws its own randomness; with member threshold 1 each member value
        // is the encrypted secret itself.
        for (const Point& member : splitSecret(memberThreshold, memberCount, encrypted, random)) {
            Share share;
            share.identifier = identifier;
            share.extendable = false;
            share.iterationExponent = 0;
            share.groupIndex = g;
            share.groupThreshold = 1;
            share.groupCount = groupCount;
            share.memberIndex = member.x;
            share.memberThreshold = memberThreshold;
            share.value = member.data;
            mnemonics.append(share.mnemonic());
        }
    }
    return mnemonics;
}

SLIP39::Arrangement SLIP39::arrange(const std::vector<Share>& shares)
{
    // An empty set reports one more share needed.
    if (shares.empty()) throw Failure::incomplete(1);
    Arrangement a;
    const Share& first = shares.front();
    // The first share sets the header every other share must repeat.
    a.common = {first.identifier, first.extendable, first.iterationExponent, first.groupThreshold, first.groupCount};
    for (const Share& s : shares) {
        const Common c{s.identifier, s.extendable, s.iterationExponent, s.groupThreshold, s.groupCount};
        if (c != a.common) throw Failure::mismatch();
        std::vector<Share>& group = a.groups[s.groupIndex];
        // All shares of a group must agree on its member threshold.
        if (!group.empty() && group.front().memberThreshold != s.memberThreshold) throw Failure::mismatch();
        bool duplicate = false;
        for (const Share& other : group) {
            // An identical repeat is dropped silently, while a different share with the same
            // member index is an error; equality is tested first, so a repeat never reaches the
            // index test.
            if (other == s) {
                duplicate = true;
                break;
            }
            if (other.memberIndex == s.memberIndex) {
                throw Failure::parameters(QStringLiteral("two shares carry the same index"));
            }
        }
        if (!duplicate) group.push_back(s);
    }
    return a;
}

SLIP39::Progress SLIP39::progress(const std::vector<Share>& shares)
{
    // No shares yet: nothing accepted and at least one needed.
    if (shares.empty()) return {0, 1};
    const Arrangement a = arrange(shares);
    Progress p;
    std::vector<int> needs;
    for (const auto& [index, group] : a.groups) {
        p.accepted += int(group.size());
        // A present group needs its member threshold minus its share count, never below zero.
        needs.push_back(std::max(group.front().memberThreshold - int(group.size()), 0));
    }
    const int absent = a.common.groupCount - int(a.groups.size());
    // Groups with no shares yet are counted as needing the member threshold of the lowest-indexed
    // present group.
    const int absentNeed = a.groups.begin()->second.front().memberThreshold;
    for (int i = 0; i < absent; ++i) needs.push_back(absentNeed);
    std::sort(needs.begin(), needs.end());
    // The cheapest groupThreshold groups are summed: needs 0, 1, 2 with group threshold 2 give
    // missing 1.
    for (int i = 0; i < a.common.groupThreshold && i < int(needs.size()); ++i) p.missing += needs[size_t(i)];
    return p;
}

SLIP39::Progress SLIP39::progress(const QStringList& mnemonics)
{
    std::vector<Share> shares;
    for (const QString& m : mnemonics) shares.push_back(parse(m));
    return progress(shares);
}

Bytes SLIP39::combine(const QStringList& mnemonics, const QString& passphrase)
{
    std::vector<Share> shares;
    for (const QString& m : mnemonics) shares.push_back(parse(m));
    const Arrangement a = arrange(shares);

    std::vector<std::pair<int, const std::vector<Share>*>> used;
    for (const auto& [index, group] : a.groups) {
        // Keeps the first groupThreshold groups, in group-index order, that have reached their
        // member threshold.
        if (int(group.size()) >= group.front().memberThreshold && int(used.size()) < a.common.groupThreshold) {
            used.emplace_back(index, &group);
        }
    }
    // missing is clamped to at least 1 so the failure always asks for more shares.
    if (int(used.size()) < a.common.groupThreshold) throw Failure::incomplete(std::max(progress(shares).missing, 1));

    std::vector<Point> groupSecrets;
    for (const auto& [index, group] : used) {
        const int threshold = group->front().memberThreshold;
        std::vector<Point> members;
        // Only the first memberThreshold shares of the group, in arrival order, enter
        // interpolation.
        for (int i = 0; i < threshold; ++i) members.push_back({(*group)[size_t(i)].memberIndex, (*group)[size_t(i)].value});
        // Each group secret becomes the point at its group index for the group-level recovery.
        groupSecrets.push_back({index, recoverSecret(threshold, members)});
    }
    const Bytes encrypted = recoverSecret(a.common.groupThreshold, groupSecrets);
    // The same length rule generate applies, checked before decryption.
    if (encrypted.size() < 16 || encrypted.size() % 2 != 0) throw Failure::secretLength();
    return cipher(encrypted, passphrase, a.common.iterationExponent, a.common.identifier, a.common.extendable, false);
}

}  // namespace vemra
