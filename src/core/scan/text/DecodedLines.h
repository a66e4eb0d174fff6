#pragma once

#include "Escapes.h"
#include "LineSummary.h"
#include "core/scan/rules/Detection.h"

#include <deque>
#include <string_view>
#include <vector>

namespace vemra::Detectors {

// A file's lines as the rules read them: with the file's escapes undone, a
// JSON string's line breaks splitting its line into several, and a Java
// properties or shell line ending in a backslash joined to the next. Findings
// on them are put back where their values stand in the lines as written.
class DecodedLines {
public:
    // Decodes `lines` (the text's lines) in place; their summaries follow.
    // `mayHoldEscapes` false: the text holds none of the notation's escapes, only
    // settings' quoting may need undoing. `shell`: the text is a shell's.
    // `octal`: how its language reads octal escapes. `separator`: what parts
    // the cells of a table's lines, whose quoting is undone too.
    void decode(std::vector<std::string_view>& lines, std::vector<lineSummary::LineInfo>& infos, escapes::Notation notation, bool mayHoldEscapes,
                bool shell = false, escapes::Octal octal = escapes::Octal::none, char separator = 0);
    // Lines, offsets and line counts back to the text as written.
    void mapBack(std::vector<Detection>& found) const;

private:
    struct Origin {
        int line = 0;                                // index in the text as written
        const escapes::DecodedLine* decoded = nullptr;  // null: the line as written
        size_t offset = 0;                           // where this line starts in `decoded->text`
        int joined = -1;                             // lines joined into it: index in `joins_`
    };
    // A line as written in a joined line: its index, where it starts, and
    // the part of it joined (without blanks before or a backslash after),
    // in bytes from the first joined line's start.
    struct JoinedPart {
        int line;
        size_t start, from, to;
    };
    std::deque<escapes::DecodedLine> decoded_;
    std::vector<Origin> origins_;  // one per line read; empty when none was decoded
    std::vector<std::vector<JoinedPart>> joins_;
    bool split_ = false;
};

}  // namespace vemra::Detectors
