#include "FoundPieces.h"

#include "Characters.h"
#include "core/Text.h"

#include <algorithm>

namespace vemra {

namespace {

QString maskFor(const QString& piece, CandidateKind kind)
{
    const QString t = text::trimmedWhitespace(piece);
    const qsizetype count = characters::count(t);
    const bool showsEnds = kind == CandidateKind::awsAccessKey || kind == CandidateKind::apiToken || kind == CandidateKind::envPair;
    if (showsEnds && count >= 20) return characters::prefix(t, 4) + QChar(0x2026) + characters::suffix(t, 4);
    return QString(8, QChar(0x2022)) + u' ' + QString::number(count) + QStringLiteral(" chars");
}

// Four code units always exist: a piece of four characters has at least four.
constexpr qsizetype key = 4;

}  // namespace

FoundPieces::FoundPieces(const std::vector<Detection>& detections)
{
    for (const Detection& d : detections) {
        for (const QString& piece : d.value.split(u'\n', Qt::SkipEmptyParts)) {
            if (characters::count(piece) < 4) continue;
            pieces_.push_back(Piece{piece, maskFor(piece, d.kind)});
            const QString t = text::trimmedWhitespace(piece);
            if (characters::count(t) >= 4) trimmed_.push_back(Piece{t, {}});
        }
    }
    // The views point into the pieces, which no longer move.
    for (int i = 0; i < int(pieces_.size()); ++i) index_[QStringView(pieces_[size_t(i)].text).left(key)].push_back(i);
    for (int i = 0; i < int(trimmed_.size()); ++i) trimmedIndex_[QStringView(trimmed_[size_t(i)].text).left(key)].push_back(i);
}

std::vector<int> FoundPieces::candidates(QStringView text, const std::vector<Piece>&, const QHash<QStringView, std::vector<int>>& index) const
{
    std::vector<int> out;
    if (index.isEmpty()) return out;
    for (qsizetype at = 0; at + key <= text.size(); ++at) {
        const auto it = index.constFind(text.mid(at, key));
        if (it != index.constEnd()) out.insert(out.end(), it->begin(), it->end());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QString FoundPieces::masked(QString line) const
{
    std::vector<int> todo = candidates(line, pieces_, index_);
    for (size_t k = 0; k < todo.size(); ++k) {
        const Piece& piece = pieces_[size_t(todo[k])];
        if (!line.contains(piece.text)) continue;
        line.replace(piece.text, piece.mask);
        // A mask put in may itself hold a later piece: look again past this one.
        const int done = todo[k];
        std::vector<int> again = candidates(line, pieces_, index_);
        todo.resize(k + 1);
        for (int i : again)
            if (i > done) todo.push_back(i);
    }
    return line;
}

bool FoundPieces::leaks(QStringView text) const
{
    for (int i : candidates(text, trimmed_, trimmedIndex_))
        if (text.contains(trimmed_[size_t(i)].text)) return true;
    return false;
}

}  // namespace vemra
