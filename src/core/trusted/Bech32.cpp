/*
 * Adapts the Qt-free Bech32 routines for QString and QByteArray callers. Text becomes UTF-8 bytes,
 * which are read through a non-owning view. Decoding failures become VemraError::io exceptions
 * carrying the text from failureText. decode does its own case check with QString's Unicode case
 * mapping before it passes lower-cased bytes on.
 */
#include "Bech32.h"

#include "../VemraError.h"

namespace vemra::Bech32 {

namespace {

// The view borrows the array's storage, so the QByteArray must outlive every use of the view; each
// caller here keeps it in a named local or an argument.
std::string_view viewOf(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

}  // namespace

std::vector<std::uint8_t> expand(const QByteArray& hrp) { return expand(viewOf(hrp)); }

std::vector<std::uint8_t> createChecksum(const QByteArray& hrp, const std::vector<std::uint8_t>& data)
{
    return createChecksum(viewOf(hrp), data);
}

QString failureText(Failure failure)
{
    switch (failure) {
    case Failure::mixedCase: return QStringLiteral("mixed case in the key");
    case Failure::malformed: return QStringLiteral("malformed key");
    case Failure::invalidCharacter: return QStringLiteral("invalid character in the key");
    case Failure::checksum: return QStringLiteral("the key checksum does not match");
    }
    // Reached only for a value outside the four enumerators.
    return QStringLiteral("malformed key");
}

QString encode(const QString& hrp, const std::vector<std::uint8_t>& data)
{
    const QByteArray hrpBytes = hrp.toUtf8();
    return QString::fromUtf8(encodeBytes(viewOf(hrpBytes), data));
}

Decoded decode(const QString& text)
{
    const QString lower = text.toLower();
    // Text equal to neither its lower-case nor its upper-case form mixes cases; text without
    // letters equals both and passes.
    if (text != lower && text != text.toUpper()) throw VemraError::io(failureText(Failure::mixedCase));
    const QByteArray lowered = lower.toUtf8();
    auto result = decodeLowered(viewOf(lowered));
    if (const Failure* failure = std::get_if<Failure>(&result)) throw VemraError::io(failureText(*failure));
    DecodedBytes& decoded = std::get<DecodedBytes>(result);
    return {QString::fromUtf8(decoded.hrp), std::move(decoded.data)};
}

}  // namespace vemra::Bech32
