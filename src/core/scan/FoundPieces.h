#pragma once

#include "Detection.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <vector>

namespace vemra {

// The values found in one file, cut at line breaks into pieces of at least
// four characters, each with its mask, and indexed by their first four code
// units so that a line is checked against the few pieces that can occur in
// it rather than against all of them.
class FoundPieces {
public:
    struct Piece {
        QString text;  // as found (untrimmed)
        QString mask;
    };

    explicit FoundPieces(const std::vector<Detection>& detections);

    const std::vector<Piece>& pieces() const { return pieces_; }
    // Every occurrence of every piece replaced by its mask, pieces taken in
    // the order of the detections.
    QString masked(QString line) const;
    // Whether some piece, trimmed of spaces and tabs, occurs in `text`.
    bool leaks(QStringView text) const;

private:
    std::vector<int> candidates(QStringView text, const std::vector<Piece>& pieces, const QHash<QStringView, std::vector<int>>& index) const;

    std::vector<Piece> pieces_;
    QHash<QStringView, std::vector<int>> index_;
    std::vector<Piece> trimmed_;
    QHash<QStringView, std::vector<int>> trimmedIndex_;
};

}  // namespace vemra
