#include "Detection.h"

#include "core/scan/nets/Mask.h"

#include <map>
#include <utility>

namespace vemra {

QString Detection::rendering() const
{
    if (kind == CandidateKind::recoveryCodes) return QString::number(lineCount) + QStringLiteral(" codes");
    if (kind == CandidateKind::privateKey) return QString::number(value.toUtf8().size()) + QStringLiteral(" bytes");
    return Mask::value(value, kind);
}

std::vector<int> Detection::occurrences(const std::vector<Detection>& found)
{
    std::map<std::pair<int, CandidateKind>, int> seen;
    std::vector<int> out;
    out.reserve(found.size());
    for (const Detection& d : found) out.push_back(seen[{d.line, d.kind}]++);
    return out;
}

}  // namespace vemra
