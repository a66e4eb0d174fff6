#include "KeyBlocks.h"

#include <QString>

#include <algorithm>
#include <optional>

namespace vemra::keyBlocks {

namespace {

// A block no longer than this many lines (a 16384-bit RSA key has about 200).
constexpr size_t maximumLines = 400;
// Less key material than this is an example with its body left out.
constexpr size_t minimumKeyCharacters = 100;

bool isBase64(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '='; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A "-----BEGIN <label>-----" or "-----END <label>-----" marker in a line.
struct Marker {
    size_t begin = 0, end = 0;  // the marker's bytes
    std::string_view label;
};

std::optional<Marker> markerIn(std::string_view line, std::string_view word, size_t from = 0)
{
    const std::string head = "-----" + std::string(word) + " ";
    for (size_t at = line.find(head, from); at != std::string_view::npos; at = line.find(head, at + 1)) {
        const size_t labelAt = at + head.size();
        const size_t close = line.find("-----", labelAt);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view label = line.substr(labelAt, close - labelAt);
        if (!label.empty() && std::all_of(label.begin(), label.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '; }))
            return Marker{at, close + 5, label};
    }
    return std::nullopt;
}

bool isPrivateKeyLabel(std::string_view label) { return label.find("PRIVATE KEY") != std::string_view::npos; }

// A PEM header inside a block ("Proc-Type: 4,ENCRYPTED", "DEK-Info: …").
bool isHeader(std::string_view s)
{
    const size_t colon = s.find(": ");
    if (colon == std::string_view::npos || colon == 0 || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) return false;
    return std::all_of(s.begin(), s.begin() + qsizetype(colon), [](char c) { return isBase64(c) || c == '-'; });
}

// What of a body line is key text: the line without the quotes, "\n"
// escapes, comment or quote marks and "+" joins that hold it in code or
// markup around it; not valid when the rest is neither key text, a header
// nor empty.
struct BodyText {
    std::string_view text;
    bool key = false;  // key text, not a header or an empty line
    bool valid = false;
};

bool strippedBefore(char c) { return isBlank(c) || std::string_view("\"'`>|#*(").find(c) != std::string_view::npos; }
bool strippedAfter(char c) { return isBlank(c) || std::string_view("\"'`,;)|").find(c) != std::string_view::npos; }
bool quoteOrBlank(char c) { return isBlank(c) || c == '"' || c == '\''; }

BodyText bodyText(std::string_view line)
{
    std::string_view s = trimmed(line);
    for (bool again = true; again && !s.empty();) {
        again = true;
        if (strippedBefore(s.front())) s.remove_prefix(1);
        else if (s.size() > 1 && s.front() == '+' && quoteOrBlank(s[1])) s.remove_prefix(1);
        else if (s.starts_with("//") && (s.size() == 2 || isBlank(s[2]))) s.remove_prefix(2);
        else if (strippedAfter(s.back())) s.remove_suffix(1);
        else if (s.size() > 1 && s.back() == '+' && quoteOrBlank(s[s.size() - 2])) s.remove_suffix(1);
        else if (s.ends_with("\\n") || s.ends_with("\\r")) s.remove_suffix(2);
        else again = false;
    }
    if (s.empty()) return {s, false, true};
    if (std::all_of(s.begin(), s.end(), isBase64)) return {s, true, true};
    if (isHeader(s)) return {s, false, true};
    return {s, false, false};
}

size_t keyCharacters(std::string_view s) { return size_t(std::count_if(s.begin(), s.end(), isBase64)); }

int offsetIn(std::string_view line, std::string_view part) { return int(part.data() - line.data()); }

// A block on one line, its line breaks written as "\n" (a string in code or JSON).
std::optional<Detection> oneLineBlock(int index, std::string_view line, const Marker& begin)
{
    const auto end = markerIn(line, "END", begin.end);
    if (!end || end->label != begin.label) return std::nullopt;
    std::string_view body = line.substr(begin.end, end->begin - begin.end);
    QString value = QString::fromUtf8(line.data() + begin.begin, qsizetype(begin.end - begin.begin)) + u'\n';
    size_t characters = 0;
    while (!body.empty()) {
        const size_t at = body.find("\\n");
        std::string_view piece = body.substr(0, at);
        body = at == std::string_view::npos ? std::string_view() : body.substr(at + 2);
        if (piece.size() >= 2 && piece.substr(piece.size() - 2) == "\\r") piece.remove_suffix(2);
        piece = trimmed(piece);
        if (piece.empty()) continue;
        const BodyText t = bodyText(piece);
        if (!t.valid || t.text != piece) return std::nullopt;
        characters += t.key ? keyCharacters(t.text) : 0;
        value += QString::fromUtf8(piece.data(), qsizetype(piece.size())) + u'\n';
    }
    if (characters < minimumKeyCharacters) return std::nullopt;
    value += QString::fromUtf8(line.data() + end->begin, qsizetype(end->end - end->begin)) + u'\n';
    return Detection{CandidateKind::privateKey, index + 1, 1, value, {}, {{index + 1, int(begin.begin), int(end->end)}}};
}

std::optional<Detection> blockFrom(const std::vector<std::string_view>& lines, int index, const Marker& begin, int& last)
{
    const std::string_view first = lines[size_t(index)];
    if (auto one = oneLineBlock(index, first, begin)) {
        last = index;
        return one;
    }
    QString value = QString::fromUtf8(first.data() + begin.begin, qsizetype(begin.end - begin.begin)) + u'\n';
    std::vector<Detection::Span> spans{{index + 1, int(begin.begin), int(begin.end)}};
    size_t characters = 0;
    const int n = int(std::min(lines.size(), size_t(index) + maximumLines));
    for (int j = index + 1; j < n; ++j) {
        const std::string_view line = lines[size_t(j)];
        if (const auto end = markerIn(line, "END")) {
            if (end->label != begin.label || characters < minimumKeyCharacters) return std::nullopt;
            value += QString::fromUtf8(line.data() + end->begin, qsizetype(end->end - end->begin)) + u'\n';
            spans.push_back({j + 1, int(end->begin), int(end->end)});
            last = j;
            return Detection{CandidateKind::privateKey, index + 1, j - index + 1, value, {}, spans};
        }
        const BodyText t = bodyText(line);
        if (!t.valid) return std::nullopt;
        // An empty line (an armoured key's) has nothing to hide.
        if (t.text.empty()) {
            value += u'\n';
            spans.push_back({j + 1, 0, 0});
            continue;
        }
        characters += t.key ? keyCharacters(t.text) : 0;
        value += QString::fromUtf8(t.text.data(), qsizetype(t.text.size())) + u'\n';
        spans.push_back({j + 1, offsetIn(line, t.text), offsetIn(line, t.text) + int(t.text.size())});
    }
    return std::nullopt;
}

}  // namespace

std::vector<Detection> find(const std::vector<std::string_view>& lines)
{
    std::vector<Detection> out;
    for (int i = 0; i < int(lines.size()); ++i) {
        const std::string_view line = lines[size_t(i)];
        if (line.find("PRIVATE KEY") == std::string_view::npos) continue;
        const auto begin = markerIn(line, "BEGIN");
        if (!begin || !isPrivateKeyLabel(begin->label)) continue;
        int last = i;
        if (auto block = blockFrom(lines, i, *begin, last)) {
            out.push_back(std::move(*block));
            i = last;
        }
    }
    return out;
}

bool onlyKeyMaterial(std::string_view text)
{
    bool privateKey = false;
    std::string_view inside;  // the label of the block the line is in, if any
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view raw = text.substr(0, newline);
        const std::string_view line = trimmed(raw);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (!inside.empty()) {
            const auto end = markerIn(line, "END");
            if (end && end->begin == 0 && end->end == line.size() && end->label == inside) inside = {};
            continue;
        }
        if (line.empty()) continue;
        if (const auto begin = markerIn(line, "BEGIN"); begin && begin->begin == 0 && begin->end == line.size()) {
            inside = begin->label;
            privateKey |= isPrivateKeyLabel(begin->label);
            continue;
        }
        // What tools such as openssl write before a block.
        const bool attribute = line.starts_with("Bag Attributes") || line.starts_with("Key Attributes") || line.starts_with("subject=") ||
                               line.starts_with("issuer=") || (isBlank(raw.front()) && line.find(": ") != std::string_view::npos);
        if (!attribute) return false;
    }
    return privateKey;
}

}  // namespace vemra::keyBlocks
