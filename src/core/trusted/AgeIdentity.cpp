/*
 * Reads and writes age identities. rawKey takes the first line starting with the upper-case
 * prefix, Bech32-decodes it and returns its 32 key bytes; identity encodes 32 bytes back into such
 * a line. Working copies of key bytes are wiped with OPENSSL_cleanse, and bad input throws
 * VemraError::io.
 */
#include "AgeIdentity.h"

#include "../Text.h"
#include "../VemraError.h"
#include "Bech32.h"

#include <QRegularExpression>

namespace vemra::AgeIdentity {

namespace {

const QString hrp = QStringLiteral("age-secret-key-");
const QString prefix = QStringLiteral("AGE-SECRET-KEY-1");

VemraError notAnIdentity() { return VemraError::io(QStringLiteral("this is not an age identity")); }

}  // namespace

Bytes rawKey(const Bytes& fileContents)
{
    // Line breaks: LF, VT, FF, CR, CR LF, NEL, LS, PS.
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
    const QString text = text::decodeLossy(view(fileContents));
    for (const QString& raw : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        const QString line = text::trimmedWhitespace(raw);
        if (!line.startsWith(prefix)) continue;
        Bech32::Decoded decoded = Bech32::decode(line);
        // A bad first matching line throws at once; later lines are not tried.
        if (decoded.hrp != hrp || decoded.data.size() != 32) throw notAnIdentity();
        Bytes key(decoded.data.begin(), decoded.data.end());
        OPENSSL_cleanse(decoded.data.data(), decoded.data.size());
        return key;
    }
    throw notAnIdentity();
}

Bytes identity(const Bytes& rawKey)
{
    if (rawKey.size() != 32) {
        throw VemraError::io(QStringLiteral("an age key has 32 bytes, this one has ") + QString::number(rawKey.size()));
    }
    std::vector<std::uint8_t> key(rawKey.begin(), rawKey.end());
    // The lower-case hrp is encoded, then the whole string upper-cased, giving the prefix form
    // rawKey looks for.
    Bytes out = toBytes(Bech32::encode(hrp, key).toUpper() + u'\n');
    OPENSSL_cleanse(key.data(), key.size());
    return out;
}

}  // namespace vemra::AgeIdentity
