#pragma once

#include "Detection.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vemra {

// The values found in one file, cut at line breaks into pieces of at least
// four characters, each with its mask, and where each stands as written.
// Lines are matched against all pieces at once (Aho-Corasick over UTF-16
// units), so a file with tens of thousands of findings costs time in
// proportion to its size, not to their square.
class FoundPieces {
public:
    // `fileName` tells the file's notation: in a JSON string an escaped line
    // break ("\\n") ends a value.
    explicit FoundPieces(const std::vector<Detection>& detections, const QString& fileName = {});

    // Line `line` (1-based, UTF-8) with every value found on it masked where
    // it stands as written (escaped, quoted or encoded), every piece written
    // in the line in another notation (escapes, entities, percent-encoding)
    // masked where it stands, then every other occurrence of every piece,
    // pieces taken in the order of the detections. Whatever a rule cut, what
    // may be part of a secret is hidden too: the rest of a found value's run
    // (to white space or its closing quote), what follows a credential
    // word's ":" or "=", and all of a line that `continuesFinding` (a line
    // ending in a backslash, holding a finding or continuing one, went on
    // in it). A line is worked out once.
    QString masked(int line, std::string_view utf8, bool continuesFinding = false) const;
    // Every occurrence of every piece in `text`, as written or in another
    // notation, replaced by its mask: for text of another file than the
    // detections'.
    QString maskedElsewhere(const QString& text) const;
    // Whether a value found stands on line `line`.
    bool holdsFinding(int line) const;
    // Whether some piece, trimmed of spaces and tabs, occurs in `text`, as
    // written or in another notation.
    bool leaks(QStringView text) const;
    // Labels without what they hold of a found value: a web address without
    // its query and fragment when they do, any other label dropped. Labels
    // read near a value (all but "key", "key_id" and "source") may not hold
    // even six characters of one in a row; "key" is looked at only with
    // `keys`. True when a label changed.
    bool hideIn(Labels& labels, bool keys = true) const;

private:
    // Every occurrence of every piece replaced by its mask.
    QString masked(QString line) const;

    // A set of strings and the pieces of it that occur in a text.
    class Matcher {
    public:
        void add(const QString& text, int id);
        void build();
        bool empty() const { return ids_.size() <= 1; }
        // The ids of the strings that occur in `text`, ascending.
        std::vector<int> find(QStringView text) const;

    private:
        int next(int node, char16_t c) const;
        std::unordered_map<uint64_t, int> edges_;  // (node << 16 | unit) -> node
        std::vector<int> fail_{0};
        std::vector<int> output_{-1};  // nearest node (self included) that ends a string, by failure links
        std::vector<std::vector<int>> ids_{{}};
        mutable std::vector<uint32_t> seen_{0};
        mutable uint32_t generation_ = 0;
    };

    struct Piece {
        QString text;  // as found (untrimmed)
        QString mask;
        bool maskHoldsPiece = false;
    };
    struct Place {
        Detection::Span span;
        QString mask;
    };
    // Where pieces stand in `utf8` written in another notation.
    void addEncoded(int line, std::string_view utf8, std::vector<Place>& places) const;
    // `utf8` with `places` (sorted by where they begin) and `covers` masked;
    // a place overlapping the one before is hidden under its mask.
    static QString hide(std::string_view utf8, const std::vector<Place>& places, std::vector<std::pair<size_t, size_t>> covers);
    std::vector<Piece> pieces_;
    std::vector<Place> places_;  // by line, then by where they begin
    // Whether `text` holds six characters in a row of some piece.
    bool sharesSix(QStringView text) const;

    Matcher pieceMatcher_;
    Matcher trimmedMatcher_;
    mutable std::optional<QSet<QString>> sixes_;  // every six characters in a row of every piece
    bool jsonStrings_ = false;
    mutable std::unordered_map<int, QString> done_;  // masked lines by number
};

}  // namespace vemra
