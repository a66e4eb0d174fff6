#include "DecodedLines.h"

#include "core/scan/rules/ValueShapes.h"

#include <algorithm>

namespace vemra::Detectors {

namespace {

// A line's escapes undone, the quoting of its cells in a table of
// `separator`, then in a list of settings the quoting of its values
// ("Password=\"a\"\"b\"").
std::optional<escapes::DecodedLine> decodeLine(std::string_view line, const lineSummary::LineInfo& info, escapes::Notation notation,
                                              escapes::Octal octal, char separator)
{
    std::optional<escapes::DecodedLine> decoded = escapes::decode(line, notation, octal);
    if (separator && line.find("\"\"") != std::string_view::npos)
        if (auto cells = escapes::decodeQuotedCells(decoded ? std::string_view(decoded->text) : line, separator))
            decoded = decoded ? escapes::composed(*decoded, std::move(*cells)) : std::move(cells);
    if (!info.equals) return decoded;
    const std::string_view text = decoded ? std::string_view(decoded->text) : line;
    // A shell's quote inside single quotes ("'a'\\''b'") is the shell's quoting, no doubled quote.
    if (!escapes::mayHoldQuotedSettings(text) || !valueShapes::isPairList(text) || text.find("'\\''") != std::string_view::npos)
        return decoded;
    auto settings = escapes::decodeQuotedSettings(text);
    if (!settings) return decoded;
    return decoded ? escapes::composed(*decoded, std::move(*settings)) : std::move(settings);
}

// A Java properties or shell line goes on in the next when it ends in an odd
// number of backslashes (a comment line never does).
bool continues(std::string_view line, bool shell)
{
    const size_t first = line.find_first_not_of(" \t\f");
    if (first == std::string_view::npos || line[first] == '#' || (!shell && line[first] == '!')) return false;
    size_t backslashes = 0;
    while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

}  // namespace

void DecodedLines::decode(std::vector<std::string_view>& lines, std::vector<lineSummary::LineInfo>& infos, escapes::Notation notation,
                          bool mayHoldEscapes, bool shell, escapes::Octal octal, char separator)
{
    decoded_.clear();
    origins_.clear();
    joins_.clear();
    split_ = false;
    if (notation == escapes::Notation::none) return;
    if (!mayHoldEscapes) notation = escapes::Notation::none;
    std::vector<std::string_view> one;
    std::vector<lineSummary::LineInfo> summary;
    std::vector<std::string_view> read;
    std::vector<lineSummary::LineInfo> readInfos;
    for (size_t k = 0; k < lines.size(); ++k) {
        std::optional<escapes::DecodedLine> line;
        int joined = -1;
        const bool joins = notation == escapes::Notation::properties || shell;
        if (joins && k + 1 < lines.size() && continues(lines[k], shell)) {
            // The logical line: each line's text without its last backslash,
            // the next ones without their leading blanks (which separate
            // words in a shell's); bytes counted from the first line's start.
            escapes::DecodedLine whole;
            std::vector<JoinedPart> parts;
            const char* const base = lines[k].data();
            for (size_t j = k;; ++j) {
                std::string_view part = lines[j];
                if (j > k && !shell) part.remove_prefix(std::min(part.size(), part.find_first_not_of(" \t\f")));
                const bool more = j + 1 < lines.size() && continues(lines[j], shell);
                if (more) part.remove_suffix(1);
                parts.push_back({int(j), size_t(lines[j].data() - base), size_t(part.data() - base), size_t(part.data() + part.size() - base)});
                for (size_t b = 0; b < part.size(); ++b) {
                    whole.text.push_back(part[b]);
                    whole.from.push_back(int(part.data() - base + qsizetype(b)));
                }
                if (!more) {
                    whole.from.push_back(int(lines[j].data() + lines[j].size() - base));
                    k = j;
                    break;
                }
            }
            if (auto inner = escapes::decode(whole.text, notation, octal)) line = escapes::composed(whole, std::move(*inner));
            else line = std::move(whole);
            joined = int(joins_.size());
            joins_.push_back(std::move(parts));
        } else {
            line = decodeLine(lines[k], infos[k], notation, octal, separator);
        }
        if (!line) {
            if (!origins_.empty()) {
                origins_.push_back({int(k), nullptr, 0});
                read.push_back(lines[k]);
                readInfos.push_back(infos[k]);
            }
            continue;
        }
        const size_t first = joined >= 0 ? size_t(joins_[size_t(joined)].front().line) : k;
        if (origins_.empty()) {
            // The lines before the first decoded one are as written.
            for (size_t j = 0; j < first; ++j) origins_.push_back({int(j), nullptr, 0});
            read.assign(lines.begin(), lines.begin() + qsizetype(first));
            readInfos.assign(infos.begin(), infos.begin() + qsizetype(first));
        }
        decoded_.push_back(std::move(*line));
        const escapes::DecodedLine& d = decoded_.back();
        size_t begin = 0;
        for (;;) {
            const size_t end = std::min(d.text.find('\n', begin), d.text.size());
            origins_.push_back({int(first), &d, begin, joined});
            read.push_back(std::string_view(d.text).substr(begin, end - begin));
            lineSummary::summarise(read.back(), one, summary);
            readInfos.push_back(summary.front());
            if (end == d.text.size()) break;
            split_ = true;
            begin = end + 1;
        }
    }
    if (origins_.empty()) return;
    lines = std::move(read);
    infos = std::move(readInfos);
}

void DecodedLines::mapBack(std::vector<Detection>& found) const
{
    if (origins_.empty()) return;
    for (Detection& d : found) {
        int first = -1, last = -1;
        std::vector<Detection::Span> spans;
        for (Detection::Span s : d.spans) {
            const Origin& o = origins_[size_t(s.line - 1)];
            if (o.decoded) {
                s.begin = o.decoded->from[o.offset + size_t(s.begin)];
                s.end = o.decoded->from[o.offset + size_t(s.end)];
            }
            s.line = o.line + 1;
            if (o.joined < 0) {
                spans.push_back(s);
            } else {
                // One span for each line as written that the value runs on.
                for (const JoinedPart& part : joins_[size_t(o.joined)]) {
                    const size_t begin = std::max(size_t(s.begin), part.from), end = std::min(size_t(s.end), part.to);
                    if (begin < end) spans.push_back({part.line + 1, int(begin - part.start), int(end - part.start)});
                }
            }
        }
        for (const Detection::Span& s : spans) {
            first = first < 0 ? s.line : std::min(first, s.line);
            last = std::max(last, s.line);
        }
        d.spans = std::move(spans);
        for (int& k : d.labelLines) k = origins_[size_t(k - 1)].line + 1;
        const int line = origins_[size_t(d.line - 1)].line + 1;
        // A key block read across a JSON string's lines spans the lines as written.
        if (split_ && d.kind == CandidateKind::privateKey && first > 0) d.lineCount = last - first + 1;
        d.line = line;
    }
}

}  // namespace vemra::Detectors
