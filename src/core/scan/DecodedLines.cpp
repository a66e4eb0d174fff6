/*
 * Rewrites a file's lines into the form the detectors read, with escapes undone and quoted
 * settings unquoted, then maps findings back to the lines and columns as written. decode replaces
 * the caller's lines and infos only when some line changed, and splits a decoded line at each
 * newline it gains. mapBack needs the same object, untouched since, because the rewritten lines
 * view text it holds and origins_ has one entry per rewritten line.
 */
#include "DecodedLines.h"

#include "ValueShapes.h"

#include <algorithm>

namespace vemra::Detectors {

namespace {

// A line's escapes undone, then in a list of settings the quoting of its
// values ("Password=\"a\"\"b\"").
std::optional<escapes::DecodedLine> decodeLine(std::string_view line, const lineSummary::LineInfo& info, escapes::Notation notation)
{
    std::optional<escapes::DecodedLine> decoded = escapes::decode(line, notation);
    // Only a line with an equals sign is tried as a list of settings. Escape decoding, where it
    // changed something, goes first, and the settings are unquoted in its result.
    if (!info.equals) return decoded;
    const std::string_view text = decoded ? std::string_view(decoded->text) : line;
    if (!escapes::mayHoldQuotedSettings(text) || !valueShapes::isPairList(text)) return decoded;
    auto settings = escapes::decodeQuotedSettings(text);
    if (!settings) return decoded;
    return decoded ? escapes::composed(*decoded, std::move(*settings)) : std::move(settings);
}

}  // namespace

void DecodedLines::decode(std::vector<std::string_view>& lines, std::vector<lineSummary::LineInfo>& infos, escapes::Notation notation,
                          bool mayHoldEscapes)
{
    decoded_.clear();
    origins_.clear();
    split_ = false;
    if (notation == escapes::Notation::none) return;
    // Without escapes, only the unquoting of settings can still change a line.
    if (!mayHoldEscapes) notation = escapes::Notation::none;
    std::vector<std::string_view> one;
    std::vector<lineSummary::LineInfo> summary;
    std::vector<std::string_view> read;
    std::vector<lineSummary::LineInfo> readInfos;
    for (size_t k = 0; k < lines.size(); ++k) {
        auto line = decodeLine(lines[k], infos[k], notation);
        if (!line) {
            // Until some line changes, nothing is recorded. A file in which no line changes keeps
            // its lines, and origins_ stays empty.
            if (!origins_.empty()) {
                origins_.push_back({int(k), nullptr, 0});
                read.push_back(lines[k]);
                readInfos.push_back(infos[k]);
            }
            continue;
        }
        if (origins_.empty()) {
            // The lines before the first decoded one are as written.
            for (size_t j = 0; j < k; ++j) origins_.push_back({int(j), nullptr, 0});
            read.assign(lines.begin(), lines.begin() + qsizetype(k));
            readInfos.assign(infos.begin(), infos.begin() + qsizetype(k));
        }
        decoded_.push_back(std::move(*line));
        const escapes::DecodedLine& d = decoded_.back();
        size_t begin = 0;
        for (;;) {
            const size_t end = std::min(d.text.find('\n', begin), d.text.size());
            // Each piece between newlines becomes a line of its own, summarised afresh, and
            // remembers where it starts in the decoded text. For example, "a\nbc" gives "a" at
            // offset 0 and "bc" at offset 2.
            origins_.push_back({int(k), &d, begin});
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
        for (Detection::Span& s : d.spans) {
            const Origin& o = origins_[size_t(s.line - 1)];
            if (o.decoded) {
                // Span columns, shifted by where the piece starts, go through the decoded text's
                // table of original positions. A begin of 1 on the piece at offset 2 reads
                // from[3].
                s.begin = o.decoded->from[o.offset + size_t(s.begin)];
                s.end = o.decoded->from[o.offset + size_t(s.end)];
            }
            s.line = o.line + 1;
            first = first < 0 ? s.line : std::min(first, s.line);
            last = std::max(last, s.line);
        }
        const int line = origins_[size_t(d.line - 1)].line + 1;
        // A key block read across a JSON string's lines spans the lines as written.
        if (split_ && d.kind == CandidateKind::privateKey && first > 0) d.lineCount = last - first + 1;
        d.line = line;
    }
}

}  // namespace vemra::Detectors
