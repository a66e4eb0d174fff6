#include "Bech32.h"

#include "../VemraError.h"

#include <QList>

namespace vemra::Bech32 {

namespace {

constexpr char alphabet[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

int alphabetIndex(char16_t c)
{
    for (int i = 0; i < 32; ++i)
        if (alphabet[i] == c) return i;
    return -1;
}

}  // namespace

std::vector<std::uint8_t> expand(const QByteArray& hrp)
{
    std::vector<std::uint8_t> out;
    out.reserve(size_t(hrp.size()) * 2 + 1);
    for (char c : hrp) out.push_back(std::uint8_t(c) >> 5);
    out.push_back(0);
    for (char c : hrp) out.push_back(std::uint8_t(c) & 31);
    return out;
}

std::uint32_t polymod(const std::vector<std::uint8_t>& values)
{
    static constexpr std::uint32_t generator[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t chk = 1;
    for (std::uint8_t v : values) {
        const std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1) chk ^= generator[i];
    }
    return chk;
}

std::vector<std::uint8_t> createChecksum(const QByteArray& hrp, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> values = expand(hrp);
    values.insert(values.end(), data.begin(), data.end());
    values.insert(values.end(), 6, 0);
    const std::uint32_t mod = polymod(values) ^ 1;
    std::vector<std::uint8_t> out(6);
    for (int i = 0; i < 6; ++i) out[size_t(i)] = (mod >> (5 * (5 - i))) & 31;
    return out;
}

std::optional<std::vector<std::uint8_t>> convertBits(const std::vector<std::uint8_t>& data, int from, int to, bool pad)
{
    std::uint32_t acc = 0;
    int bits = 0;
    const std::uint32_t maxv = (1u << to) - 1;
    std::vector<std::uint8_t> out;
    out.reserve(data.size() * size_t(from) / size_t(to) + 1);
    for (std::uint8_t value : data) {
        if ((value >> from) != 0) return std::nullopt;
        acc = (acc << from) | value;
        bits += from;
        while (bits >= to) {
            bits -= to;
            out.push_back((acc >> bits) & maxv);
        }
    }
    if (pad) {
        if (bits > 0) out.push_back((acc << (to - bits)) & maxv);
    } else if (bits >= from || ((acc << (to - bits)) & maxv) != 0) {
        return std::nullopt;
    }
    return out;
}

QString encode(const QString& hrp, const std::vector<std::uint8_t>& data)
{
    const std::vector<std::uint8_t> groups = convertBits(data, 8, 5, true).value_or(std::vector<std::uint8_t> {});
    const QByteArray hrpBytes = hrp.toUtf8();
    QString out = hrp + u'1';
    for (std::uint8_t g : groups) out += QLatin1Char(alphabet[g]);
    for (std::uint8_t g : createChecksum(hrpBytes, groups)) out += QLatin1Char(alphabet[g]);
    return out;
}

Decoded decode(const QString& text)
{
    const QString lower = text.toLower();
    if (text != lower && text != text.toUpper()) throw VemraError::io(QStringLiteral("mixed case in the key"));
    const qsizetype separator = lower.lastIndexOf(u'1');
    if (separator <= 0) throw VemraError::io(QStringLiteral("malformed key"));
    const QString hrp = lower.left(separator);
    const QString dataPart = lower.mid(separator + 1);
    if (dataPart.toUcs4().size() < 6) throw VemraError::io(QStringLiteral("malformed key"));

    std::vector<std::uint8_t> values;
    values.reserve(size_t(dataPart.size()));
    for (QChar c : dataPart) {
        const int index = alphabetIndex(c.unicode());
        if (index < 0) throw VemraError::io(QStringLiteral("invalid character in the key"));
        values.push_back(std::uint8_t(index));
    }
    const QByteArray hrpBytes = hrp.toUtf8();
    std::vector<std::uint8_t> all = expand(hrpBytes);
    all.insert(all.end(), values.begin(), values.end());
    if (polymod(all) != 1) throw VemraError::io(QStringLiteral("the key checksum does not match"));

    values.resize(values.size() - 6);
    auto bytes = convertBits(values, 5, 8, false);
    if (!bytes) throw VemraError::io(QStringLiteral("malformed key"));
    return {hrp, std::move(*bytes)};
}

}  // namespace vemra::Bech32
