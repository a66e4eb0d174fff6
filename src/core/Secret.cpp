#include "Secret.h"

#include "Text.h"

#include <QStringDecoder>

#include <algorithm>

namespace vemra {

Secret::Secret(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}

Secret Secret::fromString(const QString& text) { return Secret(toBytes(text)); }

std::optional<QString> Secret::text() const
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(view(*bytes_));
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

QString Secret::primary() const
{
    const Bytes& b = *bytes_;
    const auto lineEnd = std::find(b.begin(), b.end(), std::uint8_t('\n'));
    QString line = text::decodeLossy(view(b).first(lineEnd - b.begin()));
    qsizetype begin = 0, end = line.size();
    while (begin < end && line.at(begin) == u'\r') ++begin;
    while (end > begin && line.at(end - 1) == u'\r') --end;
    return line.mid(begin, end - begin);
}

}  // namespace vemra
