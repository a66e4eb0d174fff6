/*
 * Decodes and trims secret bytes held in one shared buffer, each method reading that buffer
 * without changing it.
 */
#include "Secret.h"

#include "Text.h"

#include <QStringDecoder>

#include <algorithm>

namespace vemra {

Secret::Secret(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}

Secret Secret::fromString(const QString& text) { return Secret(toBytes(text)); }

std::optional<QString> Secret::text() const
{
    // Stateless decoding judges the whole buffer at once; on an error the partly decoded text is
    // passed to wipe before being dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(view(*bytes_));
    if (decoder.hasError()) {
        wipe(decoded);
        return std::nullopt;
    }
    return decoded;
}

bool Secret::isText() const
{
    std::optional<QString> decoded = text();
    if (!decoded) return false;
    wipe(*decoded);
    return true;
}

QString Secret::primary() const
{
    const Bytes& b = *bytes_;
    // With no newline, lineEnd is end() and the whole buffer is the line; "pw\r\nrest" gives "pw".
    const auto lineEnd = std::find(b.begin(), b.end(), std::uint8_t('\n'));
    QString line = text::decodeLossy(view(b).first(lineEnd - b.begin()));
    // Trimmed in place: a trimmed copy would leave this one unwiped.
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1) == u'\r') --end;
    line.truncate(end);
    qsizetype begin = 0;
    while (begin < line.size() && line.at(begin) == u'\r') ++begin;
    line.remove(0, begin);
    return line;
}

}  // namespace vemra
