#include "FoundPieces.h"

#include "Characters.h"
#include "CodeFiles.h"
#include "Escapes.h"
#include "Mask.h"
#include "PasswordPlaces.h"
#include "SecretShapes.h"
#include "ValueShapes.h"
#include "core/Text.h"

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
    pieceMatcher_.add(piece, int(pieces_.size()));
    pieces_.push_back(Piece{piece, Mask::value(piece, kind)});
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

void FoundPieces::addEncoded(int line, std::string_view utf8, std::vector<Place>& places) const
{
    if (pieceMatcher_.empty() || utf8.find_first_of("\\&%`\"'+") == std::string_view::npos) return;
    for (const escapes::DecodedLine& reading : escapes::readings(utf8)) {
        const QString text = QString::fromStdString(reading.text);
        const std::vector<int> found = pieceMatcher_.find(text);
        if (found.empty()) continue;
        // UTF-16 positions in `text` to bytes of the reading.
        const std::vector<int> byteAt = utf8Offsets(text);
        for (int id : found) {
            const Piece& piece = pieces_[size_t(id)];
            for (qsizetype at = text.indexOf(piece.text); at >= 0; at = text.indexOf(piece.text, at + 1)) {
                const auto begin = size_t(reading.from[size_t(byteAt[size_t(at)])]);
                const auto end = size_t(reading.from[size_t(byteAt[size_t(at + piece.text.size())])]);
                if (begin >= end || !standsAlone(utf8, begin, end, isWordByte)) continue;
                places.push_back(Place{{line, int(begin), int(end)}, piece.mask});
            }
        }
    }
}

namespace {

using Range = std::pair<size_t, size_t>;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Where the syntax around a value found at [begin, end) ends it for
// certain: a web address's password at the "@" before its host, a query
// string's or form body's value at its "&", a setting's in a list of
// settings at its ";", a value at the quote closing a string opened before it
// or, in a JSON string, at an escaped line break.
bool endsBySyntax(std::string_view line, size_t begin, size_t end, bool jsonStrings)
{
    if (end >= line.size()) return true;
    const char after = line[end];
    if (jsonStrings && after == '\\' && end + 1 < line.size() && (line[end + 1] == 'n' || line[end + 1] == 'r') && !valueShapes::escapedAt(line, end))
        return true;
    if (after == '@') return begin > 0 && line[begin - 1] == ':' && line.substr(0, begin).find("://") != std::string_view::npos;
    if (after == '&') return valueShapes::isQueryPair(line, line.substr(begin));
    if (after == ';') return valueShapes::isPairList(line);
    if (after == ')') {
        const auto open = [&](size_t from, size_t to) { return std::count(line.begin() + qsizetype(from), line.begin() + qsizetype(to), '(') -
                                                               std::count(line.begin() + qsizetype(from), line.begin() + qsizetype(to), ')'); };
        return open(begin, end) == 0 && open(0, begin) > 0;
    }
    if (after == '"' || after == '\'')
        return !valueShapes::escapedAt(line, end) && std::count(line.begin(), line.begin() + qsizetype(end), after) % 2 == 1;
    return false;
}

// Where the run of a value found at [begin, end) ends: at its closing quote
// when a quote opened it (written escaped when the opening one was), else
// at white space, unless the syntax around it ended it. A rule that cut the
// value short leaves the rest in the run.
size_t runEnd(std::string_view line, size_t begin, size_t end, bool jsonStrings)
{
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
    if (endsBySyntax(line, begin, end, jsonStrings)) return end;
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
bool endsAsShellWord(std::string_view line, size_t begin, size_t end)
{
    if (end < line.size() && !isSpace(line[end]) && std::string_view(";&|()<>").find(line[end]) == std::string_view::npos) return false;
    char quote = 0;
    for (size_t k = 0; k < begin; ++k) {
        const char c = line[k];
        if (quote) {
            if (c == quote) quote = 0;
            else if (quote == '"' && c == '\\') ++k;
        } else if (c == '\\') {
            ++k;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#' && (k == 0 || isSpace(line[k - 1]))) {
            return false;
        }
    }
    return !quote;
}

}  // namespace

void FoundPieces::widen(const std::vector<Detection>& detections, const std::vector<std::string_view>& lines, int& trimmedCount)
{
    QSet<QString> seen;
    for (const Detection& d : detections) {
        if (d.kind == CandidateKind::recoveryCodes || d.kind == CandidateKind::privateKey) continue;
        for (const Detection::Span& s : d.spans) {
            if (s.line < 1 || size_t(s.line) > lines.size()) continue;
            const std::string_view line = lines[size_t(s.line - 1)];
            const auto begin = size_t(s.begin), end = size_t(s.end);
            if (end > line.size() || begin >= end) continue;
            size_t from = begin, to = runEnd(line, begin, end, jsonStrings_);
            if (!closedAt(line, end, to) && !(shell_ && endsAsShellWord(line, begin, end))) {
                std::vector<Range> credentials;
                valueShapes::addCredentialValues(line, credentials, jsonStrings_);
                for (const auto& [b, e] : credentials)
                    if (b <= begin && begin < e && e > to) from = b, to = e;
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
    for (auto p = from; p != to; ++p) {
        const auto end = size_t(p->span.end);
        if (end > utf8.size()) continue;
        if (const size_t run = runEnd(utf8, size_t(p->span.begin), end, jsonStrings_); run > end) covers.emplace_back(end, run);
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

QString FoundPieces::masked(int line, std::string_view utf8, bool hidden, const std::vector<Range>& more) const
{
    if (const auto it = done_.find(line); it != done_.end()) return it->second;
    auto it = std::lower_bound(places_.begin(), places_.end(), line, [](const Place& p, int l) { return p.span.line < l; });
    std::vector<Place> here;
    std::vector<Range> covers;
    // Where the syntax ended a value found here, what follows a credential
    // word holds no more of it.
    std::vector<size_t> closed;
    for (; it != places_.end() && it->span.line == line; ++it) {
        here.push_back(*it);
        const auto begin = size_t(it->span.begin), end = size_t(it->span.end);
        if (end > utf8.size()) continue;
        const size_t run = runEnd(utf8, begin, end, jsonStrings_);
        if (run > end) covers.emplace_back(end, run);
        else if (closedAt(utf8, end, run) || (shell_ && endsAsShellWord(utf8, begin, end))) closed.push_back(end);
    }
    // A value found where it stands is hidden there as found; a reading in
    // another notation ("`x" as PowerShell's x) may take in a character more.
    std::vector<Place> encoded;
    addEncoded(line, utf8, encoded);
    const size_t own = here.size();
    for (const Place& e : encoded)
        if (std::none_of(here.begin(), here.begin() + qsizetype(own), [&](const Place& p) {
                return e.span.begin < p.span.end && p.span.begin < e.span.end;
            }))
            here.push_back(e);
    addRuns(utf8, here.begin() + qsizetype(own), here.end(), covers);
    std::stable_sort(here.begin(), here.end(), [](const Place& a, const Place& b) { return a.span.begin < b.span.begin; });
    std::vector<Range> credentials;
    valueShapes::addCredentialValues(utf8, credentials, jsonStrings_);
    for (auto [begin, end] : credentials) {
        for (size_t c : closed)
            if (c > begin && c < end) end = c;
        covers.emplace_back(begin, end);
    }
    passwordPlaces::addOptionValues(utf8, covers);
    passwordPlaces::addElementValues(utf8, covers);
    covers.insert(covers.end(), more.begin(), more.end());
    if (hidden) {
        size_t first = 0;
        while (first < utf8.size() && isSpace(utf8[first])) ++first;
        covers.emplace_back(first, utf8.size());
    }
    return done_[line] = masked(hide(utf8, here, std::move(covers)));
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
        std::stable_sort(here.begin(), here.end(), [](const Place& a, const Place& b) { return a.span.begin < b.span.begin; });
        line = masked(hide(view, here, std::move(covers)));
    }
    return lines.join(u'\n');
}

bool FoundPieces::holdsFinding(int line) const
{
    const auto it = std::lower_bound(places_.begin(), places_.end(), line, [](const Place& p, int l) { return p.span.line < l; });
    return it != places_.end() && it->span.line == line;
}

QString FoundPieces::masked(QString line) const
{
    const std::vector<int> todo = pieceMatcher_.find(line);
    if (todo.empty()) return line;
    // Each piece costs a pass over the line; a long line holding thousands
    // of found values is hidden whole rather than taking hours.
    if (double(todo.size()) * double(line.size()) > 2e7)
        return QString(8, QChar(0x2022)) + u' ' + QString::number(characters::count(line)) + QStringLiteral(" chars");
    // The masks already in the line are no value's text.
    const auto masks = secretShapes::masksIn(line);
    const QByteArray utf8 = line.toUtf8();
    const std::string_view view(utf8.constData(), size_t(utf8.size()));
    const std::vector<int> byteAt = utf8Offsets(line);
    std::vector<Place> places;
    std::vector<Range> covers;
    for (int id : todo) {
        const Piece& piece = pieces_[size_t(id)];
        for (qsizetype at = line.indexOf(piece.text); at >= 0; at = line.indexOf(piece.text, at + 1)) {
            const qsizetype end = at + piece.text.size();
            if (!standsAlone(line, size_t(at), size_t(end), isWordUnit) ||
                std::any_of(masks.begin(), masks.end(), [&](const auto& m) { return at < m.second && m.first < end; }))
                continue;
            places.push_back(Place{{0, byteAt[size_t(at)], byteAt[size_t(end)]}, piece.mask});
        }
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
