#pragma once

#include "core/scan/Detectors.h"
#include "core/scan/nets/EnclosingNames.h"
#include "core/scan/text/CodeFiles.h"
#include "core/scan/text/LineSummary.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

// What the detectors' passes share among themselves; not for other callers.
namespace vemra::Detectors::parts {

class Findings;
class SettingGroups;

inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

bool isStopWord(const QString& s);

// Where `raw`, a view into `line` (line `index`), stands in it.
Detection::Span spanOf(int index, std::string_view line, std::string_view raw);
Detection make(CandidateKind kind, int index, QString value, Detection::Span span, Labels labels = {});

// Percent-encoded text as meant ("%40" is "@"; with `plusForSpace`, "+" is a
// space too); text that is not well-formed percent-encoded UTF-8 is taken as
// written.
QString percentDecoded(std::string_view s, bool plusForSpace = false);

// A label's value, up to the ";" of a pair list or
// the "&" of a query string; empty when that leaves fewer than `minimum`
// characters.
std::string_view pairValue(std::string_view line, std::string_view value, size_t minimum);

// The places of the values found in a text, by line and then by where
// they begin, to be looked up part of a line at a time.
struct FoundSpans {
    FoundSpans() = default;
    explicit FoundSpans(std::vector<Detection::Span> all);
    // Those on line `index` (0-based) that overlap bytes [begin, end).
    template <class F>
    void forEachIn(int index, size_t begin, size_t end, F f) const
    {
        const Detection::Span from{index + 1, int(begin > size_t(longest) ? begin - size_t(longest) : 0), 0};
        for (auto it = std::lower_bound(spans.begin(), spans.end(), from, before); it != spans.end() && it->line == index + 1; ++it) {
            if (size_t(it->begin) >= end) break;
            if (size_t(it->end) > begin) f(*it);
        }
    }
    static bool before(const Detection::Span& a, const Detection::Span& b) { return a.line != b.line ? a.line < b.line : a.begin < b.begin; }

    std::vector<Detection::Span> spans;
    int longest = 0;
};

// contextLabels, reading no user name or host from a found value (`found`)
// or a URL's user information, nor a URL from another value found than
// `finding`'s. With `finding`, only what its candidate shows is read: the
// lines about it, and of a long line the part shown (contextWindow). With
// `groups`, what a line of the finding's own group of settings says wins
// over what its parents say, a finding in a group takes nothing from another
// group, and one outside any takes nothing from a closed group (a command, a
// list item). With `linesBeyond` too, a finding in a group of settings takes
// what its window does not say from the group's other lines, however far;
// the numbers (1-based) of those a label came from are added there.
Labels contextLabelsBeside(int index, const Lines& lines, int radius, const FoundSpans& found, const Detection* finding = nullptr,
                           const SettingGroups* groups = nullptr, std::vector<int>* linesBeyond = nullptr);

// What the file is, as the rules need to know.
struct FileTraits {
    bool code = false;           // program text
    bool interpolates = false;   // its double-quoted strings expand "$name"
    bool hashInterpolates = false;  // they expand "#{…}", as Ruby's do
    bool shell = false;          // a shell script
    bool properties = false;     // a value runs to the line's end
    bool yaml = false;           // a key's value may be a sequence on the lines below
    codeFiles::Strings strings = codeFiles::Strings::none;  // how its strings may span lines
    bool markup = false;         // XML or HTML: a tag ends a value
    bool settings = false;       // INI, ".conf" or batch: a setting's value runs to the line's end
    bool batch = false;          // batch: only a "set NAME=" line is a setting, the rest are commands
    bool joinsStrings = false;   // string literals one after another are one (Python, JavaScript)
    // Configuration or program text, whose examples and defaults name
    // themselves ("secret = testing123"); in notes such a value is a choice.
    bool configuration = false;
    bool ownValues = false;      // a dotfile of one's own: its values are in use
    bool projectDocument = false;  // a project's README, CREDITS and the like
    bool separatedValues = false;  // CSV or TSV: its header line names its columns
    char separator = 0;            // and what parts its cells
    bool history = false;        // a shell's history: each command stands alone
    passwordPlaces::Nesting nesting;  // the containers whose names enclose its values
    bool commandWords = false;   // PowerShell: an unquoted word is a command's name, its value the command's output
    // Notes (Markdown, plain text): a backtick pair is a code span, which
    // ends what it holds as a line's end does ("`export A='b c'`").
    bool codeSpans = false;
    QString fileName;            // the file's own name, without its folder
    // A catalog of messages (codeFiles::holdsMessages), measured where a rule first asks.
    mutable std::optional<bool> messages;
};

// The single-line rules on line `index`: every credential on it, each value
// standing apart from those taken before it and from `held` (a key's parts).
// A value of string literals joined may run on in the lines below. True when
// the line gave a finding.
bool lineRules(int index, const Lines& lines, const lineSummary::LineInfo& info, const FileTraits& file,
               const std::vector<Detection::Span>& held, Findings& out);

// The rules beyond one line, over lines not yet `taken`.
void labelThenValue(const Lines& lines, Taken& taken, const std::vector<lineSummary::LineInfo>& infos, const FileTraits& file,
                    bool roff, Findings& out);
void recoveryBlocks(const Lines& lines, const Taken& taken, const std::vector<lineSummary::LineInfo>& infos, Findings& out);

// In manual-page source a value written with an escape is markup for other
// text: an example, never a secret as it stands.
void dropEscaped(std::vector<Detection>& found, const Lines& lines);

// A PostgreSQL password file: each entry, comments left out, a database's
// password with where, which and whose.
std::vector<Detection> passwordFile(const Lines& lines);

}  // namespace vemra::Detectors::parts
