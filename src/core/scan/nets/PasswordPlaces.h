#pragma once

#include "CommandPlaces.h"
#include "EnclosingNames.h"

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

// Where a line holds a password by its syntax, whatever the password looks
// like and whether a rule found it or not. Lines are UTF-8; ranges are bytes.
namespace vemra::passwordPlaces {

// What markup elements named by a credential word hold on the line
// ("<password>x</password>", "<db:api-key>x</db:api-key>"), by their own
// name or their "name" or "key" attribute ("<string name=\"api_key\">x",
// "<entry key=\"db.password\">x"), up to the next tag or the line's end.
void addElementValues(std::string_view line, std::vector<Range>& ranges);

// Whether a heading (a table's, a CSV file's) holds a credential word as a
// name of its own: "API key", "Password (old)", "db_password".
bool holdsCredential(std::string_view heading);

// The columns (0-based) of a Markdown table's header row whose heading holds
// a credential word ("| host | user | password |"); none when `line` is no
// table row.
std::vector<int> credentialColumns(std::string_view line);
// Whether `line` is the row that parts a table's header from its body
// ("|---|:--:|").
bool isTableRule(std::string_view line);
// The cells of a table row in `columns`, without the spaces around them.
void addCells(std::string_view line, const std::vector<int>& columns, std::vector<Range>& ranges);

// Whether `line` opens a YAML block or folded scalar under a credential word
// ("password: |", "- api_key: >-"): the more indented lines below it hold
// its value.
bool opensCredentialBlock(std::string_view line);

// The spaces and tabs a line starts with.
size_t indentOf(std::string_view line);

// A text's line by its number (from 1).
using LineOf = std::function<std::string_view(int)>;
// Whether line `k` lies inside a YAML block or folded scalar under a
// credential word ("password: |"), and so is all value.
bool inCredentialBlock(const LineOf& lineOf, int k);

// Whether a file holds values separated by commas, semicolons or tabs under
// a header line: a CSV or TSV file (".csv", ".tsv").
bool holdsSeparatedValues(std::string_view fileName);
// What parts the cells of such a file: the one of ",", ";" and a tab that
// its header line, the first line that holds any of them, holds most of; the
// header's number (from 1), or 0 when no line holds one (and ",").
std::pair<char, int> separatorOf(const LineOf& lineOf, int lineCount);

// The places of a text that other lines name: the cells under a credential
// heading of a Markdown or HTML table or, in a text of `separatedValues`, of
// its header line; the value of a property whose "<name>" is a credential
// word, and the element after a "<key>" that is one; the values whose
// nearest enclosing name, by the text's `nesting`, is a credential word
// (EnclosingNames; an element's text inside a credential-named element);
// and the lines of a here-document fed to a command that reads its password
// on its standard input. Worked out in one pass over the text, so that
// asking for every line costs time in proportion to its size.
class NamedPlaces {
public:
    NamedPlaces(const LineOf& lineOf, int lineCount, bool separatedValues, Nesting nesting = {});
    // The ranges of line `k` (its text `line`) that such a place holds.
    std::vector<Range> of(int k, std::string_view line) const;

private:
    // Rows under a header, from `first` to `last`: a Markdown table's
    // (`separator` 0) or a CSV file's.
    struct Table {
        int first = 0, last = 0;
        std::vector<int> columns;
        char separator = 0;
    };
    void findTables(const LineOf& lineOf, int lineCount);
    void findSeparated(const LineOf& lineOf, int lineCount);
    void findMarkup(const LineOf& lineOf, int lineCount, bool elements);
    void findEnclosed(const LineOf& lineOf, int lineCount, Nesting nesting);
    void findHereDocuments(const LineOf& lineOf, int lineCount);

    std::vector<Table> tables_;                             // by their first line
    std::vector<std::pair<int, int>> continued_;            // CSV lines that begin inside a quoted cell, and its column
    std::vector<std::pair<int, std::vector<Range>>> lines_;  // the other places, by line
};

}  // namespace vemra::passwordPlaces
