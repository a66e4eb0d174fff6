#include "FoundPieces.h"

#include "Characters.h"
#include "Escapes.h"
#include "Mask.h"
#include "core/Text.h"

#include <algorithm>
#include <deque>

namespace vemra {

namespace {

uint64_t edgeKey(int node, char16_t c) { return uint64_t(node) << 16 | c; }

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

FoundPieces::FoundPieces(const std::vector<Detection>& detections)
{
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
        for (const QString& piece : d.value.split(u'\n', Qt::SkipEmptyParts)) {
            if (characters::count(piece) < 4) continue;
            pieceMatcher_.add(piece, int(pieces_.size()));
            pieces_.push_back(Piece{piece, Mask::value(piece, d.kind)});
            const QString t = text::trimmedWhitespace(piece);
            if (characters::count(t) >= 4) trimmedMatcher_.add(t, trimmedCount++);
        }
    }
    std::sort(places_.begin(), places_.end(), [](const Place& a, const Place& b) {
        return a.span.line != b.span.line ? a.span.line < b.span.line : a.span.begin < b.span.begin;
    });
    pieceMatcher_.build();
    trimmedMatcher_.build();
    for (Piece& piece : pieces_) piece.maskHoldsPiece = !pieceMatcher_.find(piece.mask).empty();
}

void FoundPieces::addEncoded(int line, std::string_view utf8, std::vector<Place>& places) const
{
    if (pieceMatcher_.empty() || utf8.find_first_of("\\&%`\"'") == std::string_view::npos) return;
    for (const escapes::DecodedLine& reading : escapes::readings(utf8)) {
        const QString text = QString::fromStdString(reading.text);
        const std::vector<int> found = pieceMatcher_.find(text);
        if (found.empty()) continue;
        // UTF-16 positions in `text` to bytes of the reading.
        std::vector<int> byteAt(size_t(text.size()) + 1, 0);
        int bytes = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            byteAt[size_t(i)] = bytes;
            const char16_t c = text[i].unicode();
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isHighSurrogate(c) ? 4 : QChar::isLowSurrogate(c) ? 0 : 3;
        }
        byteAt[size_t(text.size())] = bytes;
        for (int id : found) {
            const Piece& piece = pieces_[size_t(id)];
            for (qsizetype at = text.indexOf(piece.text); at >= 0; at = text.indexOf(piece.text, at + 1)) {
                const int begin = reading.from[size_t(byteAt[size_t(at)])];
                const int end = reading.from[size_t(byteAt[size_t(at + piece.text.size())])];
                if (begin < end) places.push_back(Place{{line, begin, end}, piece.mask});
            }
        }
    }
}

QString FoundPieces::masked(int line, std::string_view utf8) const
{
    if (const auto it = done_.find(line); it != done_.end()) return it->second;
    auto it = std::lower_bound(places_.begin(), places_.end(), line, [](const Place& p, int l) { return p.span.line < l; });
    std::vector<Place> here;
    for (; it != places_.end() && it->span.line == line; ++it) here.push_back(*it);
    addEncoded(line, utf8, here);
    std::stable_sort(here.begin(), here.end(), [](const Place& a, const Place& b) { return a.span.begin < b.span.begin; });
    QString out;
    size_t done = 0;
    for (const Place& place : here) {
        const auto begin = size_t(place.span.begin), end = size_t(place.span.end);
        if (end > utf8.size()) continue;
        // A place overlapping the one before: its mask stands for both.
        if (begin < done) {
            done = std::max(done, end);
            continue;
        }
        out += QString::fromUtf8(utf8.data() + done, qsizetype(begin - done));
        out += place.mask;
        done = end;
    }
    out += QString::fromUtf8(utf8.data() + done, qsizetype(utf8.size() - done));
    return done_[line] = masked(std::move(out));
}

QString FoundPieces::masked(QString line) const
{
    std::vector<int> todo = pieceMatcher_.find(line);
    // Each replacement costs a pass over the line; a long line holding
    // thousands of found values is hidden whole rather than taking hours.
    if (double(todo.size()) * double(line.size()) > 2e7)
        return QString(8, QChar(0x2022)) + u' ' + QString::number(characters::count(line)) + QStringLiteral(" chars");
    for (size_t k = 0; k < todo.size(); ++k) {
        const Piece& piece = pieces_[size_t(todo[k])];
        if (!line.contains(piece.text)) continue;
        line.replace(piece.text, piece.mask);
        if (!piece.maskHoldsPiece) continue;
        // The mask put in holds a later piece: look again past this one.
        const int done = todo[k];
        const std::vector<int> again = pieceMatcher_.find(line);
        todo.resize(k + 1);
        for (int i : again)
            if (i > done) todo.push_back(i);
    }
    return line;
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
