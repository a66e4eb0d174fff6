#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The escapes of a file's notation, undone in each line before the value
// rules read it, so that a value is the text it stands for ("k3y\"x" in
// double quotes is k3y"x, "a&amp;b" in XML is a&b). An escaped quote becomes
// a stand-in character that no pattern takes for a quote, so a quoted value
// runs on past it, and so does an escaped "$", which then interpolates
// nothing; `withQuotes` puts the characters back in what is kept.
namespace vemra::escapes {

enum class Notation {
    plain,       // backslash escapes in double quotes: .env, shell, notes, code of unknown kind
    code,        // backslash escapes, "\\xHH" and "\\u" among them, in double and single quotes: Python, JavaScript ...
    codeRawSingle,  // backslash escapes in double quotes, only an escaped quote or backslash in single ones: PHP, Ruby, Perl
    yaml,        // YAML's escapes in double quotes, a doubled quote in single quotes
    json,        // JSON strings: the text they hold, "\n" a line break, read as plain text
    notebook,    // JSON whose strings hold a notebook's code: read as code
    markup,      // XML and HTML entities
    powershell,  // backtick escapes and a doubled quote in double quotes, a doubled quote in single quotes
    properties,  // Java properties: backslash escapes anywhere, quotes are text
    hcl,         // Terraform: JSON-like escapes in double quotes
    none,        // text whose escapes are markup for other text (manual pages)
};

Notation notationOf(const QString& fileName);

// What "\\NNN" (one to three octal digits) is in a language's strings: no
// escape of octal digits (Lua's are decimal; C#'s, Rust's and Swift's "\\0"
// is a NUL alone), the character of that number (Python's up to "\\777",
// JavaScript's and Java's up to "\\377"), or a byte, bytes one after another
// making UTF-8 when they do (C and its kin, Go, Ruby, Perl, PHP).
enum class Octal { none, latin1, unicode, bytes };

Octal octalOf(const QString& fileName);

// One line with its escapes undone; `from[k]` is where decoded byte k came
// from in the line as written, and `from[text.size()]` is the line's length.
// Escapes that stand for a line break or a control character stay as written,
// except in a JSON string, where a line break splits the text into lines.
struct DecodedLine {
    std::string text;
    std::vector<int> from;
};

// Nothing when the line holds no escape of the notation. `octal`: how the
// language reads octal escapes in the strings whose escapes it undoes.
std::optional<DecodedLine> decode(std::string_view line, Notation notation, Octal octal = Octal::none);
// False when no line of `text` can hold an escape of the notation.
bool mayNeedDecoding(std::string_view text, Notation notation);

// A code span of notes ("`a`", "`` a`b ``") opening with the run of
// backticks at `at`: where the next run of as many, which closes it,
// begins; npos when none does.
size_t codeSpanClose(std::string_view line, size_t at);

// The stand-ins for escaped quotes and "$" put back.
QString withQuotes(QString text);

// In a list of settings ("Server=db;Password=\"a\"\"b\";"), a value in
// quotes, with the quote doubled inside it, as the quoted text it stands
// for; quotes that an earlier notation escaped count too. Nothing when no
// value of the line is quoted.
std::optional<DecodedLine> decodeQuotedSettings(std::string_view line);
// False when no line of `text` can hold such a value.
bool mayHoldQuotedSettings(std::string_view text);

// A line of CSV or TSV cells parted by `separator`, with a quote doubled in
// a quoted cell ("\"a\"\"b\"") as the quote it stands for; the quotes
// round a cell stay. Nothing when no quoted cell holds one.
std::optional<DecodedLine> decodeQuotedCells(std::string_view line, char separator);

// Every way the line reads in the notations above and in percent-encoding,
// escapes undone wherever they stand, one level and two deep: where a value
// written again in another notation stands. Characters come out as
// themselves, with no stand-ins.
std::vector<DecodedLine> readings(std::string_view line);

// `inner` decoded from `outer.text`: the same as decoded from what `outer`
// was decoded from.
DecodedLine composed(const DecodedLine& outer, DecodedLine inner);

}  // namespace vemra::escapes
