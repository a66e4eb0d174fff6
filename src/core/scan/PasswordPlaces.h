#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

// Where a line holds a password by its syntax, whatever the password looks
// like and whether a rule found it or not. Lines are UTF-8; ranges are bytes.
namespace vemra::passwordPlaces {

using Range = std::pair<size_t, size_t>;

// The words that password options give on a command line: "--password x",
// "--db-password=x", "-storepass x", a "-p" glued or apart after a command
// that takes its password so (mysql, sshpass, mongo, "docker login"), curl's
// "-u user:x" (the part after the ":"), smbclient's "-U user%x", and the
// password of a .netrc line ("machine h login u password x"). A quoted word
// runs to its closing quote.
void addOptionValues(std::string_view line, std::vector<Range>& ranges);

// What markup elements named by a credential word hold on the line
// ("<password>x</password>", "<db:api-key>x</db:api-key>"), up to the next
// tag or the line's end.
void addElementValues(std::string_view line, std::vector<Range>& ranges);

// The columns (0-based) of a Markdown table's header row whose heading is a
// credential word ("| host | user | password |"); none when `line` is no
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
// The cells of line `k`, a row of a Markdown table, that lie in a credential
// column.
std::vector<Range> credentialCells(const LineOf& lineOf, int k);

}  // namespace vemra::passwordPlaces
