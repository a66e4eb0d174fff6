#pragma once

#include "ContextWindow.h"
#include "core/scan/rules/Detection.h"
#include "core/scan/rules/ValueShapes.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
    // break ("\\n") ends a value; in a shell script a value read as a word
    // ends with it, and what follows a credential word holds no more of it.
    // With the file's `lines` (its kind told by its content too), a value
    // whose text runs on where it stands (the rest of its run, or of what
    // follows the credential word before it) is hidden as that text too
    // wherever it is written again: a rule may have cut it short.
    explicit FoundPieces(const std::vector<Detection>& detections, const QString& fileName = {},
                         const std::vector<std::string_view>* lines = nullptr);

    // Line `line` (1-based, UTF-8) with every value found on it masked where
    // it stands as written (escaped, quoted or encoded), every piece written
    // in the line in another notation (escapes, entities, percent-encoding)
    // masked where it stands, then every other occurrence of every piece,
    // pieces taken in the order of the detections; a piece counts where it
    // stands as a word of its own, not inside a longer one. Whatever a rule
    // cut, what may be part of a secret is hidden too: the rest of each
    // occurrence's run (to white space or its closing quote), what follows a
    // credential word's ":" or "=" to its closing quote or the line's end,
    // the word a password option gives, a credential element's text, the
    // byte ranges `more` (the line's cells in a table's password column), and
    // all of a line that is `hidden` (it goes on from a line holding a
    // finding, or holds a credential's block of lines). A line is worked out
    // once.
    QString masked(int line, std::string_view utf8, bool hidden = false, const std::vector<std::pair<size_t, size_t>>& more = {}) const;
    // The part `cut` of the line masked so, with "…" where it leaves out
    // some of the line; a value found, a piece or a token that the cut parts
    // is hidden. What is worked out of the whole line is kept for the next
    // part of it: each costs its length.
    QString masked(int line, std::string_view utf8, const contextWindow::Cut& cut, bool hidden = false,
                   const std::vector<std::pair<size_t, size_t>>& more = {}) const;
    // Every occurrence of every piece in `text`, as written or in another
    // notation, replaced by its mask with the rest of its run: for text of
    // another file than the detections'.
    QString maskedElsewhere(const QString& text) const;
    // The texts the values ran on to where they stand, as findings of their
    // kind without places: to be hidden in other files as the values are.
    const std::vector<Detection>& widened() const { return widened_; }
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
    // Every occurrence of every piece that stands alone replaced by its
    // mask, the rest of its run hidden.
    QString masked(QString line) const;
    void addPiece(const QString& piece, CandidateKind kind, int& trimmedCount);
    // Adds the texts the values run on to in `lines` as pieces, and keeps them in `widened_`.
    void widen(const std::vector<Detection>& detections, const std::vector<std::string_view>& lines, int& trimmedCount);

    // A set of strings and the pieces of it that occur in a text.
    class Matcher {
    public:
        void add(const QString& text, int id);
        void build();
        bool empty() const { return ids_.size() <= 1; }
        // The ids of the strings that occur in `text`, ascending.
        std::vector<int> find(QStringView text) const;
        // Every occurrence in `text` of every string: f(id, end) with the
        // UTF-16 position just past it, in the order the ends come.
        template <class F>
        void forEach(QStringView text, F f) const
        {
            if (empty()) return;
            int node = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                node = next(node, text[i].unicode());
                for (int out = output_[size_t(node)]; out > 0; out = output_[size_t(fail_[size_t(out)])])
                    for (int id : ids_[size_t(out)]) f(id, i + 1);
            }
        }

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
    };
    struct Place {
        Detection::Span span;
        QString mask;
    };
    // A piece and where it starts in a text (UTF-16).
    using Occurrence = std::pair<int, qsizetype>;
    // Every occurrence of every piece in `text`, by piece in the order of the
    // detections, then by where it starts.
    std::vector<Occurrence> occurrencesIn(QStringView text) const;
    // What hides parts of a line: its values where they stand and written
    // otherwise (sorted by where they begin), and the ranges of bytes hidden
    // by syntax without a count.
    struct LineParts {
        std::vector<Place> places;
        std::vector<std::pair<size_t, size_t>> covers;
    };
    LineParts partsOf(int line, std::string_view utf8, bool hidden, const std::vector<std::pair<size_t, size_t>>& more) const;
    // A line shown in parts: its parts, the covers in order without overlaps
    // and where the pieces stand, with the longest of each to look back by.
    struct CutLine {
        LineParts parts;
        std::vector<std::pair<size_t, size_t>> covers;
        std::vector<std::pair<size_t, size_t>> pieces;
        size_t longestPlace = 0, longestPiece = 0;
    };
    // What a line shown in part ("…" at its ends) begins or ends with of a
    // piece of several words, which a cut at a blank parted: to `covers`.
    void addCutWords(std::string_view utf8, std::vector<std::pair<size_t, size_t>>& covers) const;
    struct CutWords {
        std::vector<std::string> tails;  // what follows a blank in a piece
        std::vector<std::string> heads;  // what comes before one
    };
    mutable std::optional<CutWords> cutWords_;
    // Where pieces stand in `utf8` written in another notation, as words of their own.
    void addEncoded(int line, std::string_view utf8, std::vector<Place>& places) const;
    // The rest of the run of each of the places, to `covers`.
    void addRuns(std::string_view utf8, std::vector<Place>::const_iterator from, std::vector<Place>::const_iterator to,
                 std::vector<std::pair<size_t, size_t>>& covers) const;
    // `utf8` with `places` (sorted by where they begin) and `covers` masked;
    // a place overlapping the one before is hidden under its mask.
    static QString hide(std::string_view utf8, const std::vector<Place>& places, std::vector<std::pair<size_t, size_t>> covers);
    std::vector<Piece> pieces_;
    std::unordered_set<QString> added_;  // text and mask of each piece
    std::vector<Detection> widened_;
    std::vector<Place> places_;  // by line, then by where they begin
    // Whether `text` holds six characters in a row of some piece.
    bool sharesSix(QStringView text) const;

    Matcher pieceMatcher_;
    Matcher trimmedMatcher_;
    mutable std::optional<QSet<QString>> sixes_;  // every six characters in a row of every piece
    bool jsonStrings_ = false;
    bool shell_ = false;  // a shell script or history
    valueShapes::SettingEnd settingEnd_ = valueShapes::SettingEnd::nextSetting;  // where an unquoted setting's value ends
    mutable std::unordered_map<int, QString> done_;  // masked lines by number
    mutable std::unordered_map<int, CutLine> cut_;   // lines shown in parts, by number
};

}  // namespace vemra
