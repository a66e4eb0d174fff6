#pragma once

#include <string_view>
#include <vector>

// One pass over a text that splits it into lines and notes, for each, what
// the detectors' patterns need to be worth trying. Each test is implied by
// the pattern it guards, so skipping the pattern when the test fails never
// changes a result; it only saves time. Lines with non-ASCII bytes skip most
// tests: Unicode white space, digits and case folding (KELVIN SIGN matches
// "k") are left to the patterns.
namespace vemra::lineSummary {

using Lines = std::vector<std::string_view>;

// Space, tab, vertical tab, form feed or carriage return.
inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r' && c != '\n'); }

struct LineInfo {
    bool ascii = true;
    bool colon = false;
    bool equals = false;
    bool onlyLetterSpace = true;
    bool onlyCodeChars = true;
    bool endsWithColon = false;  // the last character that is not white space is ":" (or not ASCII)
    bool blank = false;          // ASCII and nothing but spaces and tabs
    bool colonSlash = false;
    bool labelPair = false;
    bool envName = false;        // some "=" has, before it (white space between allowed), a capital, digit or "_"
    unsigned char words = 5;     // runs of non-space characters, counted only up to five where they matter
    unsigned char longestTokenRun = 0;  // 255 for a run of twenty or more, else 0: only that is asked

    bool operator==(const LineInfo&) const = default;

    // False only when the line cannot match a bare label line.
    bool mayBeBareLabel() const { return !ascii || onlyLetterSpace; }
    // False only when the line cannot be one recovery code: at most a number,
    // a code of two parts, and nothing else.
    bool mayBeCode() const { return !ascii || (onlyCodeChars && words <= 3); }  // onlyCodeChars implies words <= 4
    bool mayBeLabelLine() const { return endsWithColon || mayBeBareLabel(); }
};

// Splits `text` at line feeds (carriage returns removed from both ends of
// each line, empty lines kept) and summarises each line.
void summarise(std::string_view text, Lines& lines, std::vector<LineInfo>& infos);
// The same lines without their summaries.
void split(std::string_view text, Lines& lines);
// The summaries of lines already split.
std::vector<LineInfo> lineInfos(const Lines& lines);

// Which label patterns an ASCII line may match: the word just before some
// ":" or "=" (white space between allowed) must end in one of their label
// words, or, for strongLabel, hold a strong one as a part of a name followed
// by up to three more after a "_" ("password_db = "). Bit 1: strongLabel,
// bit 2: weakLabel.
enum : unsigned { mayStrong = 1, mayWeak = 2 };
unsigned labelWordsBeforeSigns(std::string_view line);

// envSecret's name starts the line or follows white space or what ends or
// opens a shell command (";", "&", "|", "(", "`"), starts with an upper-case
// letter, holds one of its upper-case words and ends at an "=" (or follows
// PowerShell's "$env:").
bool mayHoldEnvAssignment(std::string_view line);
// Whether `before` ends in PowerShell's environment drive ("$env:").
bool isPowerShellEnv(std::string_view before);

// The label-line patterns end in the line's only ":" with nothing but white
// space after it, and hold no "=".
bool mayBeColonLabel(std::string_view line, const LineInfo& info);

// With the shortcuts off every line passes every test (for a test that
// checks the findings stay the same).
void setShortcuts(bool enabled);

}  // namespace vemra::lineSummary
