/*
 * Wraps a file key to a compressed P-256 recipient key and unwraps it with the matching scalar,
 * using OpenSSL for the curve, HMAC and the cipher. wrap decompresses the recipient, draws an
 * ephemeral scalar, and publishes its public key as enc. The Diffie-Hellman x-coordinate goes
 * through keySchedule's labeled HKDF-SHA256 to give a ChaCha20-Poly1305 key and nonce, and seal
 * encrypts the file key with them. unwrap recomputes the recipient key from the scalar and repeats
 * the schedule; it returns empty when enc is invalid or authentication fails. tag is a short
 * keyless HMAC over enc and the recipient key. All curve work shares one EC_GROUP, built on first
 * use.
 */
#include "P256Tag.h"

#include <cstring>
#include <memory>
#include <string_view>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace vemra::plugin {

namespace {

// Lets unique_ptr release OpenSSL objects with the matching free function; the clear_free variants
// zero the memory first.
template <auto fn>
struct Deleter {
    template <class T>
    void operator()(T* p) const { fn(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_clear_free>>;
using CtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;

// Internal failures throw CryptoError; functions returning std::optional use empty instead for
// input that is merely invalid.
[[noreturn]] void fail(const char* what) { throw CryptoError(what); }

// The curve never changes; built once per process.
const EC_GROUP* group()
{
    // A static local is initialized once even with several threads; if fail throws here, the next
    // call retries. The group is never freed.
    static const EC_GROUP* g = [] {
        EC_GROUP* made = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
        if (!made) fail("P-256 is not available");
        return made;
    }();
    return g;
}

BnPtr scalarBn(const SecretBytes& scalar)
{
    if (scalar.size() != 32) fail("a P-256 key has 32 bytes");
    BnPtr bn(BN_bin2bn(scalar.data(), 32, nullptr));
    if (!bn) fail("out of memory");
    // Asks OpenSSL for constant-time code paths on this secret number.
    BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
    return bn;
}

Point encode(const EC_POINT* point, BN_CTX* ctx)
{
    Point out {};
    if (EC_POINT_point2oct(group(), point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx) != out.size())
        fail("cannot encode a P-256 point");
    return out;
}

PointPtr decode(const std::uint8_t* bytes, std::size_t size, BN_CTX* ctx)
{
    PointPtr point(EC_POINT_new(group()));
    if (!point) fail("out of memory");
    // oct2point rejects points that are not on the curve.
    if (EC_POINT_oct2point(group(), point.get(), bytes, size, ctx) != 1) return nullptr;
    // The point at infinity has no affine x, so decode refuses it and returns nullptr, leaving
    // callers to choose between throwing and returning empty.
    if (EC_POINT_is_at_infinity(group(), point.get())) return nullptr;
    return point;
}

// x(d·P): the DH shared value of P-256.
SecretBytes diffieHellman(const SecretBytes& scalar, const Point& peer)
{
    CtxPtr ctx(BN_CTX_new());
    PointPtr p = decode(peer.data(), peer.size(), ctx.get());
    if (!p) fail("not a P-256 point");
    BnPtr d = scalarBn(scalar);
    PointPtr shared(EC_POINT_new(group()));
    BnPtr x(BN_new());
    if (!shared || !x || EC_POINT_mul(group(), shared.get(), nullptr, p.get(), d.get(), ctx.get()) != 1 ||
        EC_POINT_get_affine_coordinates(group(), shared.get(), x.get(), nullptr, ctx.get()) != 1)
        fail("P-256 key agreement failed");
    SecretBytes out(32);
    // bn2binpad left-pads with zeros, so an x with leading zero bytes still yields exactly 32
    // bytes.
    if (BN_bn2binpad(x.get(), out.data(), 32) != 32) fail("P-256 key agreement failed");
    return out;
}

// --- HKDF-SHA256 with HPKE's labels (RFC 9180) ---

void append(SecretBytes& to, std::string_view text) { to.insert(to.end(), text.begin(), text.end()); }
template <class Range>
void append(SecretBytes& to, const Range& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

SecretBytes hmac(const std::uint8_t* key, std::size_t keySize, const SecretBytes& message)
{
    SecretBytes out(32);
    unsigned int size = 0;
    // For an empty key, a vector's data pointer may be null, so a pointer to a dummy byte is
    // passed with length 0.
    static const std::uint8_t empty = 0;
    if (!HMAC(EVP_sha256(), keySize ? key : &empty, int(keySize), message.data(), message.size(), out.data(), &size) ||
        size != 32)
        fail("HMAC-SHA256 failed");
    return out;
}

SecretBytes extract(const SecretBytes& salt, const SecretBytes& ikm) { return hmac(salt.data(), salt.size(), ikm); }

SecretBytes expand(const SecretBytes& prk, const SecretBytes& info, std::size_t length)
{
    SecretBytes out, block, message;
    // HKDF-Expand: each block is HMAC(prk, previous block || info || counter), starting from an
    // empty block. Lengths here are 32 and 12, so there is one block each, and 12 keeps its first
    // 12 bytes.
    for (std::uint8_t counter = 1; out.size() < length; ++counter) {
        message = block;
        append(message, info);
        message.push_back(counter);
        block = hmac(prk.data(), prk.size(), message);
        append(out, block);
    }
    out.resize(length);
    return out;
}

struct Suite {
    SecretBytes id;

    SecretBytes labeledExtract(const SecretBytes& salt, std::string_view label, const SecretBytes& ikm) const
    {
        SecretBytes labeled;
        append(labeled, std::string_view("HPKE-v1"));
        append(labeled, id);
        append(labeled, label);
        append(labeled, ikm);
        return extract(salt, labeled);
    }

    SecretBytes labeledExpand(const SecretBytes& prk, std::string_view label, const SecretBytes& info,
                              std::size_t length) const
    {
        // The output length comes first as two big-endian bytes: 32 gives 00 20, 12 gives 00 0c.
        SecretBytes labeled {std::uint8_t(length >> 8), std::uint8_t(length)};
        append(labeled, std::string_view("HPKE-v1"));
        append(labeled, id);
        append(labeled, label);
        append(labeled, info);
        return expand(prk, labeled, length);
    }
};

const Suite& kemSuite()
{
    static const Suite s {{'K', 'E', 'M', 0x00, 0x10}};
    return s;
}

const Suite& hpkeSuite()
{
    static const Suite s {{'H', 'P', 'K', 'E', 0x00, 0x10, 0x00, 0x01, 0x00, 0x03}};
    return s;
}

// Bound into the key schedule through info_hash, and also used as the HMAC key in tag.
constexpr std::string_view info = "age-encryption.org/p256tag";

struct AeadKey {
    SecretBytes key, nonce;
};

// DHKEM ExtractAndExpand, then the base-mode key schedule.
AeadKey keySchedule(const SecretBytes& dh, const Point& enc, const Point& recipient)
{
    // The empty value stands for the absent salt, the empty pre-shared key id and the empty input
    // of the secret step.
    const SecretBytes none;
    SecretBytes kemContext;
    // enc followed by the recipient key, both uncompressed, so a different recipient key gives a
    // different shared secret.
    append(kemContext, enc);
    append(kemContext, recipient);
    const SecretBytes eaePrk = kemSuite().labeledExtract(none, "eae_prk", dh);
    const SecretBytes sharedSecret = kemSuite().labeledExpand(eaePrk, "shared_secret", kemContext, 32);

    const Suite& s = hpkeSuite();
    // The context is the mode byte 0x00 followed by the two label hashes.
    SecretBytes context {0x00};
    append(context, s.labeledExtract(none, "psk_id_hash", none));
    SecretBytes infoBytes;
    append(infoBytes, info);
    append(context, s.labeledExtract(none, "info_hash", infoBytes));
    const SecretBytes secret = s.labeledExtract(sharedSecret, "secret", none);
    return {s.labeledExpand(secret, "key", context, 32), s.labeledExpand(secret, "base_nonce", context, 12)};
}

Bytes seal(const AeadKey& k, const SecretBytes& plaintext)
{
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // Layout: ciphertext of the plaintext's length, then the 16-byte Poly1305 tag; no associated
    // data is authenticated.
    Bytes out(plaintext.size() + 16);
    int n = 0, m = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k.key.data(), k.nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &n, plaintext.data(), int(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plaintext.size()) != 1)
        fail("ChaCha20-Poly1305 failed");
    return out;
}

std::optional<SecretBytes> open(const AeadKey& k, const Bytes& sealed)
{
    if (sealed.size() < 16) return std::nullopt;
    const std::size_t size = sealed.size() - 16;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    SecretBytes out(size + 1);
    std::uint8_t tagCopy[16];
    // Copied because the SET_TAG control takes a non-const buffer.
    std::memcpy(tagCopy, sealed.data() + size, 16);
    int n = 0, m = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, k.key.data(), k.nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &n, sealed.data(), int(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, tagCopy) != 1)
        fail("ChaCha20-Poly1305 failed");
    // Final checks the tag: a wrong key or an altered body returns empty, while setup errors above
    // throw.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &m) != 1) return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace

namespace P256 {

bool isValidScalar(const SecretBytes& scalar)
{
    if (scalar.size() != 32) return false;
    BnPtr d = scalarBn(scalar);
    // Valid private keys satisfy 1 ≤ d < n, where n is the group order.
    return !BN_is_zero(d.get()) && BN_cmp(d.get(), EC_GROUP_get0_order(group())) < 0;
}

SecretBytes generateScalar()
{
    SecretBytes scalar(32);
    // Rejection sampling: bytes are redrawn until they fall in the valid range, so the scalar is
    // uniform over it.
    do {
        if (RAND_priv_bytes(scalar.data(), int(scalar.size())) != 1) fail("no random bytes");
    } while (!isValidScalar(scalar));
    return scalar;
}

Point publicKey(const SecretBytes& scalar)
{
    if (!isValidScalar(scalar)) fail("not a P-256 private key");
    CtxPtr ctx(BN_CTX_new());
    BnPtr d = scalarBn(scalar);
    PointPtr point(EC_POINT_new(group()));
    if (!ctx || !point || EC_POINT_mul(group(), point.get(), d.get(), nullptr, nullptr, ctx.get()) != 1)
        fail("cannot compute a P-256 public key");
    return encode(point.get(), ctx.get());
}

CompressedPoint compress(const Point& point)
{
    CompressedPoint out {};
    // Byte 64 is the last byte of Y, so its low bit is Y's parity: an odd last byte gives 0x03, an
    // even one 0x02. Bytes 1 to 32 are X.
    out[0] = std::uint8_t(0x02 | (point[64] & 1));
    std::memcpy(out.data() + 1, point.data() + 1, 32);
    return out;
}

std::optional<Point> decompress(const CompressedPoint& point)
{
    // Only the two compressed prefixes pass; decode then solves for Y and checks that the point is
    // on the curve.
    if (point[0] != 0x02 && point[0] != 0x03) return std::nullopt;
    CtxPtr ctx(BN_CTX_new());
    PointPtr p = decode(point.data(), point.size(), ctx.get());
    if (!p) return std::nullopt;
    return encode(p.get(), ctx.get());
}

}  // namespace P256

namespace P256Tag {

std::array<std::uint8_t, tagSize> tag(const Point& enc, const CompressedPoint& recipient)
{
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(recipient.data(), recipient.size(), digest);
    SecretBytes message;
    append(message, enc);
    // After enc come only the first four bytes of the SHA-256 of the compressed recipient key.
    message.insert(message.end(), digest, digest + 4);
    // Keyed with the public info string, so anyone holding enc and the recipient key can compute
    // the tag.
    const SecretBytes mac = hmac(reinterpret_cast<const std::uint8_t*>(info.data()), info.size(), message);
    std::array<std::uint8_t, tagSize> out {};
    std::memcpy(out.data(), mac.data(), tagSize);
    return out;
}

Wrapped wrap(const SecretBytes& fileKey, const CompressedPoint& recipient, const SecretBytes* ephemeral)
{
    const std::optional<Point> pkR = P256::decompress(recipient);
    if (!pkR) fail("not a P-256 public key");
    // A supplied ephemeral scalar replaces the random one and makes the output repeatable;
    // otherwise each wrap draws a fresh one.
    const SecretBytes skE = ephemeral ? *ephemeral : P256::generateScalar();
    Wrapped out;
    out.enc = P256::publicKey(skE);
    const SecretBytes dh = diffieHellman(skE, *pkR);
    out.body = seal(keySchedule(dh, out.enc, *pkR), fileKey);
    out.tag = tag(out.enc, recipient);
    return out;
}

std::optional<SecretBytes> unwrap(const Point& enc, const Bytes& body, const SecretBytes& scalar)
{
    // Only an uncompressed enc passes. decode then checks it is a real point, inside a block so
    // that the context is freed at once.
    if (enc[0] != 0x04) return std::nullopt;
    {
        CtxPtr ctx(BN_CTX_new());
        if (!decode(enc.data(), enc.size(), ctx.get())) return std::nullopt;
    }
    // Recomputed because the key schedule needs the recipient key; a wrong scalar gives a
    // different key, so open returns empty.
    const Point pkR = P256::publicKey(scalar);
    const SecretBytes dh = diffieHellman(scalar, enc);
    return open(keySchedule(dh, enc, pkR), body);
}

}  // namespace P256Tag

}  // namespace vemra::plugin
