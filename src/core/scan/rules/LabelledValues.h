#pragma once

// The value a label or an environment rule's name stands before on a line:
// where it starts, how far it runs and what it stands for.

#include "DetectorParts.h"
#include "ValueShapes.h"
#include "core/scan/text/Escapes.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace vemra::Detectors::parts {

// How far an unquoted value runs: its first word; a shell word for a
// variable's assignment (to white space, whatever settings stand before it);
// after a strong label that names a passphrase, the rest of the line (a
// passphrase has spaces), and in a Java properties file the rest of the line
// whatever the label; in an INI or batch file a setting's value runs to the
// line's end or a comment, and in YAML a mapping's plain value runs to the
// line's end or a comment too. In a list of settings ("Server=db;Password=x y;")
// a label's value runs to its ";". Remarks after the value are not part of
// it. It must still hold `minimum` characters then.
enum class Extent { word, shell, line, all, setting };

// A label or env rule's first match from `from` on: the plain form's, or the
// quoted form's when that starts no later, so a value opening with a quote
// that closes on its line is the whole quoted text and not its first word.
// `next` is where the rule's next match on the line may start: after the
// value as cut, so that a value ending at a ";" or "&" leaves what follows
// to be read.
struct LabelledValue {
    std::string_view label, value;
    size_t next = std::string_view::npos;
    bool formEncoded = false;  // a pair of a query string or form body: percent-encoded
    // What the value stands for where that is not its text as written (a
    // shell word's escapes, a braced value's doubled brace, string literals
    // joined), and the further pieces it stands in.
    std::optional<QString> text;
    std::vector<Detection::Span> more;
    bool quoted = false;  // in quotes, backticks or braces that close on the line
    explicit operator bool() const { return !label.empty(); }
};

// What the values of one line look up in all of it, kept from one value to
// the next, which stands further on: a line of thousands of values is
// searched through once, not once for each.
class LineSearch {
public:
    explicit LineSearch(std::string_view line) : line_(line) {}
    std::string_view line() const { return line_; }
    // The leftmost match of `r` at or after `from`; the one of the last
    // search, begun before, while it stands there.
    Regex::Match match(const Regex& r, size_t from)
    {
        // One for each of a rule's two patterns, plain and quoted.
        Found& f = !last_[0].regex || last_[0].regex == &r ? last_[0] : last_[1];
        if (f.regex != &r || f.from > from || (f.match && f.match.begin[0] < from)) f = Found{&r, from, r.match(line_, from)};
        return f.match;
    }
    // Where the run of `run` that holds byte `at` ends.
    size_t runEnd(const Regex& run, size_t at)
    {
        Runs& r = !runs_[0].regex || runs_[0].regex == &run ? runs_[0] : runs_[1];
        if (r.regex != &run) {
            r = Runs{&run, {}};
            run.forEach(line_, [&](const Regex::Match& m) { r.ranges.emplace_back(m.begin[0], m.end[0]); });
        }
        const auto it = std::upper_bound(r.ranges.begin(), r.ranges.end(), at, [](size_t a, const auto& range) { return a < range.second; });
        return it != r.ranges.end() && it->first <= at ? it->second : at;
    }
    bool quoteAtOrAfter(size_t from)
    {
        if (quoteFrom_ > from || (quote_ != std::string_view::npos && quote_ < from)) {
            quoteFrom_ = from;
            quote_ = line_.find_first_of("\"'`", from);
        }
        return quote_ != std::string_view::npos;
    }
    bool isPairList()
    {
        if (!pairList_) pairList_ = valueShapes::isPairList(line_);
        return *pairList_;
    }
    // valueShapes::toPairEnd of `value`, on this line.
    std::string_view toPairEnd(std::string_view value)
    {
        const size_t semicolon = value.find(';');
        return semicolon == std::string_view::npos || !isPairList() ? value : value.substr(0, semicolon);
    }
    // How many of `c` (a quote, a backtick, a parenthesis or a brace) stand before `at`.
    size_t countBefore(char c, size_t at)
    {
        const size_t k = std::string_view("\"'()`{}").find(c);
        return before(at_[k], at, [&](size_t i) { return line_[i] == c; });
    }
    // Whether byte `at` stands inside a string literal: after an odd number
    // of quotes of one kind.
    bool insideString(size_t at) { return countBefore('"', at) % 2 == 1 || countBefore('\'', at) % 2 == 1; }
    // Where the code span of notes that holds byte `at` closes (its closing
    // backticks begin), or npos outside any.
    size_t codeSpanEnd(size_t at)
    {
        if (!codeSpans_) {
            codeSpans_.emplace();
            for (size_t open = line_.find('`'); open != std::string_view::npos;) {
                const size_t ticks = std::min(line_.find_first_not_of('`', open), line_.size()) - open;
                const size_t close = escapes::codeSpanClose(line_, open);
                if (close == std::string_view::npos) {
                    open = line_.find('`', open + ticks);
                    continue;
                }
                codeSpans_->emplace_back(open + ticks, close);
                open = line_.find('`', close + ticks);
            }
        }
        const auto it = std::upper_bound(codeSpans_->begin(), codeSpans_->end(), at, [](size_t a, const auto& s) { return a < s.second; });
        return it != codeSpans_->end() && it->first <= at ? it->second : std::string_view::npos;
    }
    // Whether byte `at` stands inside a double-quoted string: after an odd
    // number of double quotes that no backslash escapes.
    bool insideDoubleQuotes(size_t at)
    {
        return before(unescapedQuotes_, at, [&](size_t i) { return line_[i] == '"' && !valueShapes::escapedAt(line_, i); }) % 2 == 1;
    }

private:
    // How many bytes before `at` are of a kind, by where they all stand, found once.
    template <class Is>
    size_t before(std::optional<std::vector<size_t>>& where, size_t at, Is is)
    {
        if (!where) {
            where.emplace();
            for (size_t i = 0; i < line_.size(); ++i)
                if (is(i)) where->push_back(i);
        }
        return size_t(std::lower_bound(where->begin(), where->end(), at) - where->begin());
    }

    struct Found {
        const Regex* regex = nullptr;
        size_t from = 0;
        Regex::Match match;
    };
    struct Runs {
        const Regex* regex = nullptr;
        std::vector<std::pair<size_t, size_t>> ranges;
    };
    std::string_view line_;
    Found last_[2];
    Runs runs_[2];
    size_t quoteFrom_ = std::string_view::npos, quote_ = std::string_view::npos;
    std::optional<bool> pairList_;
    std::optional<std::vector<size_t>> at_[7], unescapedQuotes_;
    std::optional<std::vector<std::pair<size_t, size_t>>> codeSpans_;  // what each holds, [begin, close)
};

// The first match of the rule (`plain`, its value cut by `run` and
// `extent`, or `quoted`) on line `index` at or after `from`, a value of at
// least `minimum` characters; `next` is npos when there is none.
LabelledValue labelledValue(const Regex& plain, const Regex& run, const Regex& quoted, const Lines& lines, int index, size_t minimum,
                            const FileTraits& file, Extent extent, size_t from, LineSearch& search);

// Each match of a label or env rule on line `index` from left to right.
template <class Take>
void eachLabelledValue(const Regex& plain, const Regex& run, const Regex& quoted, const Lines& lines, int index, size_t minimum,
                       const FileTraits& file, Extent extent, Take take)
{
    const std::string_view line = lines[size_t(index)];
    LineSearch search(line);
    for (size_t from = 0; from <= line.size();) {
        const LabelledValue m = labelledValue(plain, run, quoted, lines, index, minimum, file, extent, from, search);
        if (m.next == std::string_view::npos) return;
        if (m) take(m);
        from = std::max(m.next, from + 1);
    }
}

// Past the blanks at or after `k` in `s`.
size_t afterSpaces(std::string_view s, size_t k);

}  // namespace vemra::Detectors::parts
