/*
 * Masks a found value for display: once trimmed, a long AWS access key, API token or env pair
 * keeps four characters at each end, and anything else shows eight bullets and its length.
 */
#include "Mask.h"

#include "core/Text.h"
#include "core/scan/read/Characters.h"

namespace vemra::Mask {

QString value(const QString& value, CandidateKind kind)
{
    const QString trimmed = text::trimmedWhitespace(value);
    const qsizetype count = characters::count(trimmed);
    const bool showsEnds = kind == CandidateKind::awsAccessKey || kind == CandidateKind::apiToken || kind == CandidateKind::envPair;
    // Below 20 characters even these kinds show no ends: a 19-character token shows only its
    // count.
    if (showsEnds && count >= 20) return characters::prefix(trimmed, 4) + QChar(0x2026) + characters::suffix(trimmed, 4);
    return QString(8, QChar(0x2022)) + u' ' + QString::number(count) + QStringLiteral(" chars");
}

}  // namespace vemra::Mask
