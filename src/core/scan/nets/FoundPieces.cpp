#include "FoundPieces.h"

#include "Mask.h"
#include "PasswordPlaces.h"
#include "SecretShapes.h"
#include "core/Text.h"
#include "core/scan/read/Characters.h"
#include "core/scan/rules/ValueShapes.h"
#include "core/scan/text/CodeFiles.h"
#include "core/scan/text/Escapes.h"

#include <QSet>

#include <algorithm>
#include <cctype>
#include <deque>

namespace vemra {

namespace {

uint64_t edgeKey(int node, char16_t c) { return uint64_t(node) << 16 | c; }

// UTF-8 offsets of each UTF-16 position of `text`, and of its end.
std::vector<int> utf8Offsets(const QString& text)
{
    std::vector<int> byteAt(size_t(text.size()) + 1, 0);
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        byteAt[size_t(i)] = bytes;
        const char16_t c = text[i].unicode();
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isHighSurrogate(c) ? 4 : QChar::isLowSurrogate(c) ? 0 : 3;
    }
    byteAt[size_t(text.size())] = bytes;
    return byteAt;
}

// Whether [begin, end) of a text is a word of its own there, not a piece of
// a longer word ("pass" in "passwd.client").
template <class Text, class IsWord>
bool standsAlone(const Text& text, size_t begin, size_t end, IsWord isWord)
{
    return !(begin > 0 && isWord(text[begin - 1]) && isWord(text[begin])) && !(end < size_t(text.size()) && isWord(text[end]) && isWord(text[end - 1]));
}

bool isWordUnit(QChar c) { return c.isLetterOrNumber(); }
bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

}  // namespace

void FoundPieces::Matcher::add(const QString& text, int id)
{
    int node = 0;
    for (QChar ch : text) {
        const auto [it, inserted] = edges_.try_emplace(edgeKey(node, ch.unicode()), int(ids_.size()));
        if (inserted) {
            ids_.emplace_back();
            fail_.push_back(0);
            output_.push_back(-1);
            seen_.push_back(0);
        }
        node = it->second;
    }
    ids_[size_t(node)].push_back(id);
}

int FoundPieces::Matcher::next(int node, char16_t c) const
{
    for (;;) {
        const auto it = edges_.find(edgeKey(node, c));
        if (it != edges_.end()) return it->second;
        if (node == 0) return 0;
        node = fail_[size_t(node)];
    }
}

void FoundPieces::Matcher::build()
{
    // Children by parent, to walk the trie breadth first.
    std::vector<std::vector<std::pair<char16_t, int>>> children(ids_.size());
    for (const auto& [key, child] : edges_) children[size_t(key >> 16)].emplace_back(char16_t(key & 0xFFFF), child);
    std::deque<int> queue;
    for (const auto& [c, child] : children[0]) {
        fail_[size_t(child)] = 0;
        queue.push_back(child);
    }
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        output_[size_t(node)] = !ids_[size_t(node)].empty() ? node : output_[size_t(fail_[size_t(node)])];
        for (const auto& [c, child] : children[size_t(node)]) {
            fail_[size_t(child)] = next(fail_[size_t(node)], c);
            queue.push_back(child);
        }
    }
}

std::vector<int> FoundPieces::Matcher::find(QStringView text) const
{
    std::vector<int> found;
    if (empty()) return found;
    if (++generation_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        generation_ = 1;
    }
    int node = 0;
    for (QChar ch : text) {
        node = next(node, ch.unicode());
        // Each ending node is reported once per text, which keeps this linear.
        for (int out = output_[size_t(node)]; out > 0 && seen_[size_t(out)] != generation_; out = output_[size_t(fail_[size_t(out)])]) {
            seen_[size_t(out)] = generation_;
            found.insert(found.end(), ids_[size_t(out)].begin(), ids_[size_t(out)].end());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

void FoundPieces::addPiece(const QString& piece, CandidateKind kind, int& trimmedCount)
{
    if (characters::count(piece) < 4) return;
    const QString mask = Mask::value(piece, kind);
    // A value found again and again is one piece: each occurrence costs once.
    if (const auto [it, added] = added_.insert(piece + QChar(0) + mask); !added) return;
    pieceMatcher_.add(piece, int(pieces_.size()));
    pieces_.push_back(Piece{piece, mask});
    const QString t = text::trimmedWhitespace(piece);
    if (characters::count(t) >= 4) trimmedMatcher_.add(t, trimmedCount++);
}

FoundPieces::FoundPieces(const std::vector<Detection>& detections, const QString& fileName, const std::vector<std::string_view>* lines)
{
    const escapes::Notation notation = escapes::notationOf(fileName);
    jsonStrings_ = notation == escapes::Notation::json || notation == escapes::Notation::notebook;
    std::string_view text;
    if (lines && !lines->empty()) text = std::string_view(lines->front().data(), size_t(lines->back().data() + lines->back().size() - lines->front().data()));
    shell_ = codeFiles::readsAsCode(fileName, text) && codeFiles::readsAsShell(fileName, text);
    if (notation == escapes::Notation::properties) settingEnd_ = valueShapes::SettingEnd::lineEnd;
    else if (codeFiles::holdsSettings(fileName) && !codeFiles::isBatch(fileName)) settingEnd_ = valueShapes::SettingEnd::comment;
    int trimmedCount = 0;
    for (const Detection& d : detections) {
        // The mask of the value, or of each code of a block: what the
        // candidate shows, whatever form the text holds it in.
        QStringList values = d.value.split(u'\n');
        // A key block's value ends in a line break, as a key file does.
        if (values.size() == qsizetype(d.spans.size()) + 1 && values.back().isEmpty()) values.removeLast();
        const bool each = d.spans.size() > 1 && qsizetype(d.spans.size()) == values.size();
        for (size_t k = 0; k < d.spans.size(); ++k)
            places_.push_back(Place{d.spans[k], Mask::value(each ? values[qsizetype(k)] : d.value, d.kind)});
        if (d.alsoName) continue;
        for (const QString& piece : d.value.split(u'\n', Qt::SkipEmptyParts)) addPiece(piece, d.kind, trimmedCount);
    }
    if (lines) widen(detections, *lines, trimmedCount);
    std::sort(places_.begin(), places_.end(), [](const Place& a, const Place& b) {
        return a.span.line != b.span.line ? a.span.line < b.span.line : a.span.begin < b.span.begin;
    });
    pieceMatcher_.build();
    trimmedMatcher_.build();
}

std::vector<FoundPieces::Occurrence> FoundPieces::occurrencesIn(QStringView text) const
{
    std::vector<Occurrence> found;
    pieceMatcher_.forEach(text, [&](int id, qsizetype end) { found.emplace_back(id, end - pieces_[size_t(id)].text.size()); });
    std::sort(found.begin(), found.end());
    return found;
}

void FoundPieces::addEncoded(int line, std::string_view utf8, std::vector<Place>& places) const
{
    if (pieceMatcher_.empty() || utf8.find_first_of("\\&%`\"'+") == std::string_view::npos) return;
    for (const escapes::DecodedLine& reading : escapes::readings(utf8)) {
        const QString text = QString::fromStdString(reading.text);
        const std::vector<Occurrence> found = occurrencesIn(text);
        if (found.empty()) continue;
        // UTF-16 positions in `text` to bytes of the reading.
        const std::vector<int> byteAt = utf8Offsets(text);
        for (const auto& [id, at] : found) {
            const Piece& piece = pieces_[size_t(id)];
            const auto begin = size_t(reading.from[size_t(byteAt[size_t(at)])]);
            const auto end = size_t(reading.from[size_t(byteAt[size_t(at + piece.text.size())])]);
            if (begin >= end || !standsAlone(utf8, begin, end, isWordByte)) continue;
            places.push_back(Place{{line, int(begin), int(end)}, piece.mask});
        }
    }
}

namespace {

using Range = std::pair<size_t, size_t>;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// What the syntax of a line says around the values on it, each worked out
// once for the line however many values stand there.
class LineSyntax {
public:
    explicit LineSyntax(std::string_view line) : line_(line) {}
    std::string_view line() const { return line_; }
    // How many of `c` (a quote, a backtick or a parenthesis) stand before `at`.
    size_t countBefore(char c, size_t at) const
    {
        const size_t k = std::string_view("\"'()`").find(c);
        std::optional<std::vector<size_t>>& where = at_[k];
        if (!where) {
            where.emplace();
            for (size_t i = line_.find(c); i != std::string_view::npos; i = line_.find(c, i + 1)) where->push_back(i);
        }
        return size_t(std::lower_bound(where->begin(), where->end(), at) - where->begin());
    }
    bool isPairList() const
    {
        if (!pairList_) pairList_ = valueShapes::isPairList(line_);
        return *pairList_;
    }
    // Whether a web address's "://" stands before `at`.
    bool schemeBefore(size_t at) const
    {
        if (!scheme_) scheme_ = line_.find("://");
        return *scheme_ != std::string_view::npos && *scheme_ + 3 <= at;
    }
    // Whether byte `at` of a shell's line stands outside quotes and comments,
    // the line read once from its start.
    bool outsideShellQuotes(size_t at) const
    {
        if (!shellOpen_) {
            std::vector<bool>& open = shellOpen_.emplace(line_.size() + 1, false);
            open[0] = true;
            char quote = 0;
            bool comment = false;
            for (size_t k = 0; k < line_.size();) {
                const char c = line_[k];
                size_t next = k + 1;
                if (quote) {
                    if (c == quote) quote = 0;
                    else if (quote == '"' && c == '\\') next = k + 2;
                } else if (c == '\\') {
                    next = k + 2;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '#' && (k == 0 || isSpace(line_[k - 1]))) {
                    comment = true;
                }
                // An escaped byte stands where the escape does.
                for (size_t p = k + 1; p <= std::min(next, line_.size()); ++p) open[p] = !quote && !comment;
                k = next;
            }
        }
        return at < shellOpen_->size() && (*shellOpen_)[at];
    }

private:
    std::string_view line_;
    mutable std::array<std::optional<std::vector<size_t>>, 5> at_;
    mutable std::optional<bool> pairList_;
    mutable std::optional<std::vector<bool>> shellOpen_;
    mutable std::optional<size_t> scheme_;
};

// Where the syntax around a value found at [begin, end) ends it for
// certain: a web address's password at the "@" before its host, a query
// string's or form body's value at its "&", a setting's in a list of
// settings at its ";", a value at the quote closing a string opened before it
// or, in a JSON string, at an escaped line break.
bool endsBySyntax(const LineSyntax& syntax, size_t begin, size_t end, bool jsonStrings)
{
    const std::string_view line = syntax.line();
    if (end >= line.size()) return true;
    const char after = line[end];
    if (jsonStrings && after == '\\' && end + 1 < line.size() && (line[end + 1] == 'n' || line[end + 1] == 'r') && !valueShapes::escapedAt(line, end))
        return true;
    if (after == '@') return begin > 0 && line[begin - 1] == ':' && syntax.schemeBefore(begin);
    if (after == '&') return valueShapes::isQueryPair(line, line.substr(begin));
    if (after == ';') return syntax.isPairList();
    if (after == ')') {
        const auto open = [&](size_t from, size_t to) {
            return qsizetype(syntax.countBefore('(', to) - syntax.countBefore('(', from)) -
                   qsizetype(syntax.countBefore(')', to) - syntax.countBefore(')', from));
        };
        return open(begin, end) == 0 && open(0, begin) > 0;
    }
    if (after == '"' || after == '\'')
        return !valueShapes::escapedAt(line, end) && syntax.countBefore(after, end) % 2 == 1;
    return false;
}

// Where the run of a value found at [begin, end) ends: at its closing quote
// when a quote opened it (written escaped when the opening one was), else
// at white space, unless the syntax around it ended it. A rule that cut the
// value short leaves the rest in the run.
size_t runEnd(const LineSyntax& syntax, size_t begin, size_t end, bool jsonStrings)
{
    const std::string_view line = syntax.line();
    // A quote written as markup's entity.
    static constexpr std::string_view entity = "&quot;";
    if (begin >= entity.size() && line.substr(begin - entity.size(), entity.size()) == entity) {
        const size_t close = line.find(entity, end);
        return close == std::string_view::npos ? line.size() : close;
    }
    if (begin > 0 && std::string_view("\"'`").find(line[begin - 1]) != std::string_view::npos) {
        const char quote = line[begin - 1];
        const bool escaped = valueShapes::escapedAt(line, begin - 1);
        for (size_t k = end; k < line.size(); ++k) {
            if (line[k] != quote || valueShapes::escapedAt(line, k) != escaped) continue;
            // A doubled quote ("'Don''t'") is one quote of the value.
            if (!escaped && k + 1 < line.size() && line[k + 1] == quote) {
                ++k;
                continue;
            }
            return escaped ? k - 1 : k;
        }
        return line.size();
    }
    if (endsBySyntax(syntax, begin, end, jsonStrings)) return end;
    size_t k = end;
    while (k < line.size() && !isSpace(line[k])) ++k;
    return k;
}

// Where a value found at [begin, end) ends by its syntax (a closing quote,
// an "&", a ";"), not at white space or the line's end, given its run's end.
bool closedAt(std::string_view line, size_t end, size_t run) { return run == end && end < line.size() && !isSpace(line[end]); }

// Whether a value found at [begin, end) of a shell's line ends where the
// shell ends its word: what follows is another word, an operator or the
// next command. Not in quotes or a comment, where a rule may have cut text
// short.
bool endsAsShellWord(const LineSyntax& syntax, size_t begin, size_t end)
{
    const std::string_view line = syntax.line();
    if (end < line.size() && !isSpace(line[end]) && std::string_view(";&|()<>").find(line[end]) == std::string_view::npos) return false;
    return syntax.outsideShellQuotes(begin);
}

// The union of `ranges`, in order, none touching another.
std::vector<Range> merged(std::vector<Range> ranges)
{
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> out;
    for (const Range& r : ranges) {
        if (r.first >= r.second) continue;
        if (!out.empty() && r.first <= out.back().second) out.back().second = std::max(out.back().second, r.second);
        else out.push_back(r);
    }
    return out;
}

}  // namespace

void FoundPieces::widen(const std::vector<Detection>& detections, const std::vector<std::string_view>& lines, int& trimmedCount)
{
    QSet<QString> seen;
    // What is worked out of the line in hand, for all of its values: the
    // detections come in the order of their lines.
    int known = 0;
    std::optional<LineSyntax> syntax;
    std::optional<std::vector<Range>> credentials;
    for (const Detection& d : detections) {
        if (d.kind == CandidateKind::recoveryCodes || d.kind == CandidateKind::privateKey) continue;
        for (const Detection::Span& s : d.spans) {
            if (s.line < 1 || size_t(s.line) > lines.size()) continue;
            const std::string_view line = lines[size_t(s.line - 1)];
            const auto begin = size_t(s.begin), end = size_t(s.end);
            if (end > line.size() || begin >= end) continue;
            if (s.line != known) {
                known = s.line;
                syntax.emplace(line);
                credentials.reset();
            }
            size_t from = begin, to = runEnd(*syntax, begin, end, jsonStrings_);
            if (!closedAt(line, end, to) && !(shell_ && endsAsShellWord(*syntax, begin, end))) {
                if (!credentials) {
                    valueShapes::addCredentialValues(line, credentials.emplace(), jsonStrings_, settingEnd_);
                    std::sort(credentials->begin(), credentials->end());
                }
                // The values after credential words stand apart, in order.
                const auto after = std::upper_bound(credentials->begin(), credentials->end(), begin,
                                                    [](size_t at, const Range& r) { return at < r.first; });
                if (after != credentials->begin())
                    if (const auto& [b, e] = *std::prev(after); begin < e && e > to) from = b, to = e;
            }
            if (from == begin && to == end) continue;
            const QString text = QString::fromUtf8(line.data() + from, qsizetype(to - from));
            if (seen.contains(text)) continue;
            seen.insert(text);
            addPiece(text, d.kind, trimmedCount);
            widened_.push_back(Detection{d.kind, d.line, 1, text, {}, {}});
        }
    }
}

void FoundPieces::addRuns(std::string_view utf8, std::vector<Place>::const_iterator from, std::vector<Place>::const_iterator to,
                          std::vector<Range>& covers) const
{
    const LineSyntax syntax(utf8);
    for (auto p = from; p != to; ++p) {
        const auto end = size_t(p->span.end);
        if (end > utf8.size()) continue;
        if (const size_t run = runEnd(syntax, size_t(p->span.begin), end, jsonStrings_); run > end) covers.emplace_back(end, run);
    }
}

QString FoundPieces::hide(std::string_view utf8, const std::vector<Place>& places, std::vector<Range> covers)
{
    if (places.empty() && covers.empty()) return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // Who each byte belongs to: -1 the text, -2 a cover, else a place.
    std::vector<int> owner(utf8.size(), -1);
    for (const auto& [begin, end] : covers) std::fill(owner.begin() + qsizetype(begin), owner.begin() + qsizetype(std::min(end, utf8.size())), -2);
    int last = -1;
    size_t lastEnd = 0;
    for (size_t k = 0; k < places.size(); ++k) {
        const auto begin = size_t(places[k].span.begin), end = size_t(places[k].span.end);
        if (end > utf8.size() || begin >= end) continue;
        if (last >= 0 && begin < lastEnd) {
            if (end > lastEnd) std::fill(owner.begin() + qsizetype(lastEnd), owner.begin() + qsizetype(end), last);
            lastEnd = std::max(lastEnd, end);
            continue;
        }
        std::fill(owner.begin() + qsizetype(begin), owner.begin() + qsizetype(end), int(k));
        last = int(k);
        lastEnd = end;
    }
    QString out;
    for (size_t i = 0; i < utf8.size();) {
        const int o = owner[i];
        size_t j = i;
        while (j < utf8.size() && owner[j] == o) ++j;
        const std::string_view run = utf8.substr(i, j - i);
        if (o >= 0) {
            out += places[size_t(o)].mask;
        } else if (o == -1) {
            out += QString::fromUtf8(run.data(), qsizetype(run.size()));
        } else {
            // Hidden without a count: it may be part of a value or all of one.
            size_t b = 0, e = run.size();
            while (b < e && isSpace(run[b])) ++b;
            while (e > b && isSpace(run[e - 1])) --e;
            out += QString::fromUtf8(run.data(), qsizetype(b));
            if (e > b) out += QString(3, QChar(0x2022));
            out += QString::fromUtf8(run.data() + e, qsizetype(run.size() - e));
        }
        i = j;
    }
    return out;
}

FoundPieces::LineParts FoundPieces::partsOf(int line, std::string_view utf8, bool hidden, const std::vector<Range>& more) const
{
    auto it = std::lower_bound(places_.begin(), places_.end(), line, [](const Place& p, int l) { return p.span.line < l; });
    LineParts parts;
    std::vector<Place>& here = parts.places;
    std::vector<Range>& covers = parts.covers;
    const LineSyntax syntax(utf8);
    // Where the syntax ended a value found here, what follows a credential
    // word holds no more of it.
    std::vector<size_t> closed;
    for (; it != places_.end() && it->span.line == line; ++it) {
        here.push_back(*it);
        const auto begin = size_t(it->span.begin), end = size_t(it->span.end);
        if (end > utf8.size()) continue;
        const size_t run = runEnd(syntax, begin, end, jsonStrings_);
        if (run > end) covers.emplace_back(end, run);
        else if (closedAt(utf8, end, run) || (shell_ && endsAsShellWord(syntax, begin, end))) closed.push_back(end);
    }
    std::sort(closed.begin(), closed.end());
    // A value found where it stands is hidden there as found; a reading in
    // another notation ("`x" as PowerShell's x) may take in a character more.
    std::vector<Place> encoded;
    addEncoded(line, utf8, encoded);
    const size_t own = here.size();
    // The furthest end of the found values up to each, which stand in order.
    std::vector<int> furthest(own);
    for (size_t k = 0; k < own; ++k) furthest[k] = std::max(here[k].span.end, k > 0 ? furthest[k - 1] : 0);
    for (const Place& e : encoded) {
        const auto before = std::lower_bound(here.begin(), here.begin() + qsizetype(own), e.span.end,
                                             [](const Place& p, int end) { return p.span.begin < end; });
        const size_t n = size_t(before - here.begin());
        if (n == 0 || furthest[n - 1] <= e.span.begin) here.push_back(e);
    }
    addRuns(utf8, here.begin() + qsizetype(own), here.end(), covers);
    std::stable_sort(here.begin(), here.end(), [](const Place& a, const Place& b) { return a.span.begin < b.span.begin; });
    std::vector<Range> credentials;
    valueShapes::addCredentialValues(utf8, credentials, jsonStrings_, settingEnd_);
    for (auto [begin, end] : credentials) {
        if (const auto c = std::upper_bound(closed.begin(), closed.end(), begin); c != closed.end() && *c < end) end = *c;
        covers.emplace_back(begin, end);
    }
    passwordPlaces::addOptionValues(utf8, covers);
    passwordPlaces::addElementValues(utf8, covers);
    covers.insert(covers.end(), more.begin(), more.end());
    // A piece that a place's mask would part ("echo a| b | sudo -S" hides
    // the shell's first word) is hidden whole where it stands alone.
    if (!covers.empty() && !pieceMatcher_.empty()) {
        const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        const std::vector<int> byteAt = utf8Offsets(text);
        // A cover parts a piece where one of its ends falls inside it.
        std::vector<size_t> ends;
        ends.reserve(2 * covers.size());
        for (const Range& c : covers) ends.insert(ends.end(), {c.first, c.second});
        std::sort(ends.begin(), ends.end());
        std::vector<Range> whole;
        pieceMatcher_.forEach(text, [&](int id, qsizetype end) {
            const qsizetype at = end - pieces_[size_t(id)].text.size();
            const auto from = size_t(byteAt[size_t(at)]), to = size_t(byteAt[size_t(end)]);
            const auto inside = std::upper_bound(ends.begin(), ends.end(), from);
            if (inside != ends.end() && *inside < to && standsAlone(text, size_t(at), size_t(end), isWordUnit)) whole.emplace_back(from, to);
        });
        covers.insert(covers.end(), whole.begin(), whole.end());
    }
    if (hidden) {
        size_t first = 0;
        while (first < utf8.size() && isSpace(utf8[first])) ++first;
        covers.emplace_back(first, utf8.size());
    }
    return parts;
}

QString FoundPieces::masked(int line, std::string_view utf8, bool hidden, const std::vector<Range>& more) const
{
    if (const auto it = done_.find(line); it != done_.end()) return it->second;
    LineParts parts = partsOf(line, utf8, hidden, more);
    return done_[line] = masked(hide(utf8, parts.places, std::move(parts.covers)));
}

QString FoundPieces::masked(int line, std::string_view utf8, const contextWindow::Cut& cut, bool hidden, const std::vector<Range>& more) const
{
    if (cut.whole()) return masked(line, utf8, hidden, more);
    auto known = cut_.find(line);
    if (known == cut_.end()) {
        CutLine c{partsOf(line, utf8, hidden, more), {}, {}, 0, 0};
        for (const Place& p : c.parts.places) c.longestPlace = std::max(c.longestPlace, size_t(p.span.end - p.span.begin));
        c.covers = merged(std::move(c.parts.covers));
        // Every piece where it stands as written, found or not: one that a
        // cut would part is hidden.
        const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        const std::vector<int> byteAt = utf8Offsets(text);
        pieceMatcher_.forEach(text, [&](int id, qsizetype end) {
            c.pieces.emplace_back(size_t(byteAt[size_t(end - pieces_[size_t(id)].text.size())]), size_t(byteAt[size_t(end)]));
        });
        std::sort(c.pieces.begin(), c.pieces.end());
        for (const Range& r : c.pieces) c.longestPiece = std::max(c.longestPiece, r.second - r.first);
        known = cut_.emplace(line, std::move(c)).first;
    }
    const CutLine& c = known->second;
    const size_t b = cut.begin, e = cut.end;
    std::vector<Place> here;
    for (auto p = std::lower_bound(c.parts.places.begin(), c.parts.places.end(), b > c.longestPlace ? b - c.longestPlace : 0,
                                   [](const Place& p, size_t at) { return size_t(p.span.begin) < at; });
         p != c.parts.places.end() && size_t(p->span.begin) < e; ++p) {
        const size_t from = std::max(b, size_t(p->span.begin)), to = std::min(e, size_t(p->span.end));
        if (from < to) here.push_back(Place{{line, int(from - b), int(to - b)}, p->mask});
    }
    std::vector<Range> covers;
    const auto clip = [&](size_t from, size_t to) {
        from = std::max(from, b), to = std::min(to, e);
        if (from < to) covers.emplace_back(from - b, to - b);
    };
    for (auto r = std::upper_bound(c.covers.begin(), c.covers.end(), b, [](size_t at, const Range& r) { return at < r.second; });
         r != c.covers.end() && r->first < e; ++r)
        clip(r->first, r->second);
    // The pieces of a token cut in two, and of a found value's piece.
    clip(b, cut.open);
    clip(cut.close, e);
    for (auto r = std::lower_bound(c.pieces.begin(), c.pieces.end(), Range{b > c.longestPiece ? b - c.longestPiece : 0, 0});
         r != c.pieces.end() && r->first < e; ++r)
        if ((r->first < b && r->second > b) || (r->first < e && r->second > e)) clip(r->first, r->second);
    QString out = masked(hide(utf8.substr(b, e - b), here, std::move(covers)));
    if (cut.before) out.prepend(QChar(0x2026));
    if (cut.after) out.append(QChar(0x2026));
    return out;
}

QString FoundPieces::maskedElsewhere(const QString& text) const
{
    if (pieceMatcher_.empty()) return text;
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        const QByteArray utf8 = line.toUtf8();
        const std::string_view view(utf8.constData(), size_t(utf8.size()));
        std::vector<Place> here;
        std::vector<Range> covers;
        addEncoded(0, view, here);
        addRuns(view, here.begin(), here.end(), covers);
        addCutWords(view, covers);
        std::stable_sort(here.begin(), here.end(), [](const Place& a, const Place& b) { return a.span.begin < b.span.begin; });
        line = masked(hide(view, here, std::move(covers)));
    }
    return lines.join(u'\n');
}

void FoundPieces::addCutWords(std::string_view utf8, std::vector<Range>& covers) const
{
    static constexpr std::string_view cut = "\u2026";
    const bool before = utf8.substr(0, cut.size()) == cut;
    const bool after = utf8.size() >= cut.size() && utf8.substr(utf8.size() - cut.size()) == cut;
    if (!before && !after) return;
    if (!cutWords_) {
        cutWords_.emplace();
        for (const Piece& piece : pieces_) {
            const QString t = text::trimmedWhitespace(piece.text);
            for (qsizetype i = 1; i + 1 < t.size(); ++i) {
                if (!t[i].isSpace() || t[i - 1].isSpace()) continue;
                if (characters::count(t.mid(i + 1).trimmed()) >= 4) cutWords_->tails.push_back(t.mid(i + 1).trimmed().toStdString());
                if (characters::count(t.left(i)) >= 4) cutWords_->heads.push_back(t.left(i).toStdString());
            }
        }
    }
    const auto alone = [&](size_t at) { return at >= utf8.size() || at == 0 || !isWordByte(utf8[at]) || !isWordByte(utf8[at - 1]); };
    if (before) {
        size_t from = cut.size();
        while (from < utf8.size() && isSpace(utf8[from])) ++from;
        for (const std::string& tail : cutWords_->tails)
            if (utf8.substr(from, tail.size()) == tail && alone(from + tail.size())) covers.emplace_back(from, from + tail.size());
    }
    if (after) {
        size_t to = utf8.size() - cut.size();
        while (to > 0 && isSpace(utf8[to - 1])) --to;
        for (const std::string& head : cutWords_->heads)
            if (head.size() <= to && utf8.substr(to - head.size(), head.size()) == head && alone(to - head.size()))
                covers.emplace_back(to - head.size(), to);
    }
}

bool FoundPieces::holdsFinding(int line) const
{
    const auto it = std::lower_bound(places_.begin(), places_.end(), line, [](const Place& p, int l) { return p.span.line < l; });
    return it != places_.end() && it->span.line == line;
}

QString FoundPieces::masked(QString line) const
{
    const std::vector<Occurrence> found = occurrencesIn(line);
    if (found.empty()) return line;
    // The masks already in the line are no value's text.
    const auto masks = secretShapes::masksIn(line);
    const QByteArray utf8 = line.toUtf8();
    const std::string_view view(utf8.constData(), size_t(utf8.size()));
    const std::vector<int> byteAt = utf8Offsets(line);
    std::vector<Place> places;
    std::vector<Range> covers;
    for (const auto& [id, at] : found) {
        const Piece& piece = pieces_[size_t(id)];
        const qsizetype end = at + piece.text.size();
        if (!standsAlone(line, size_t(at), size_t(end), isWordUnit) ||
            std::any_of(masks.begin(), masks.end(), [&](const auto& m) { return at < m.second && m.first < end; }))
            continue;
        places.push_back(Place{{0, byteAt[size_t(at)], byteAt[size_t(end)]}, piece.mask});
    }
    if (places.empty()) return line;
    addRuns(view, places.begin(), places.end(), covers);
    // The longest of the pieces that start together hides them all.
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        return a.span.begin != b.span.begin ? a.span.begin < b.span.begin : a.span.end > b.span.end;
    });
    return hide(view, places, std::move(covers));
}

bool FoundPieces::sharesSix(QStringView text) const
{
    constexpr int six = 6;
    const auto eachSix = [](QStringView t, auto f) {
        const QList<uint> scalars = t.toUcs4();
        for (qsizetype i = 0; i + six <= scalars.size(); ++i)
            if (f(QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.data()) + i, six))) return true;
        return false;
    };
    if (!sixes_) {
        sixes_.emplace();
        for (const Piece& piece : pieces_) eachSix(text::trimmedWhitespace(piece.text), [&](const QString& s) { sixes_->insert(s); return false; });
    }
    if (sixes_->isEmpty()) return false;
    const auto holds = [&](QStringView t) { return eachSix(t, [&](const QString& s) { return sixes_->contains(s); }); };
    if (holds(text)) return true;
    const QByteArray utf8 = text.toUtf8();
    for (const escapes::DecodedLine& reading : escapes::readings(std::string_view(utf8.constData(), size_t(utf8.size()))))
        if (holds(QString::fromStdString(reading.text))) return true;
    return false;
}

bool FoundPieces::hideIn(Labels& labels, bool keys) const
{
    bool changed = false;
    for (auto it = labels.begin(); it != labels.end();) {
        const QString& key = it.key();
        if (key == QLatin1String("key_id") || key == QLatin1String("source") || (!keys && key == QLatin1String("key"))) {
            ++it;
            continue;
        }
        const bool near = key != QLatin1String("key");
        const auto shows = [&](const QString& v) { return leaks(v) || (near && sharesSix(v)); };
        QString& value = it.value();
        if (!shows(value)) {
            ++it;
            continue;
        }
        changed = true;
        if (key == QLatin1String("url")) {
            const qsizetype query = value.indexOf(u'?'), fragment = value.indexOf(u'#');
            value.truncate(query < 0 ? fragment : fragment < 0 ? query : std::min(query, fragment));
            if (!value.isEmpty() && !shows(value)) {
                ++it;
                continue;
            }
        }
        it = labels.erase(it);
    }
    return changed;
}

bool FoundPieces::leaks(QStringView text) const
{
    if (!trimmedMatcher_.find(text).empty()) return true;
    const QByteArray utf8 = text.toUtf8();
    for (const escapes::DecodedLine& reading : escapes::readings(std::string_view(utf8.constData(), size_t(utf8.size()))))
        if (!trimmedMatcher_.find(QString::fromStdString(reading.text)).empty()) return true;
    return false;
}

}  // namespace vemra
