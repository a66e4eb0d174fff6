#include "PasswordPlaces.h"

#include "PlaceParts.h"
#include "core/scan/rules/ValueShapes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <deque>

namespace vemra::passwordPlaces {

using namespace parts;

size_t indentOf(std::string_view line) { return skipBlanks(line, 0); }

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c && std::strchr("_:.-", c)); }

// Whether a tag's attributes (the text after its name) give it a "name" or
// "key" that is a credential word ("name=\"api_key\"", "key='db.password'").
bool namedByAttribute(std::string_view attributes)
{
    for (size_t k = skipBlanks(attributes, 0); k < attributes.size(); k = skipBlanks(attributes, k)) {
        size_t nameEnd = k;
        while (nameEnd < attributes.size() && isNameChar(attributes[nameEnd])) ++nameEnd;
        if (nameEnd == k) {
            ++k;
            continue;
        }
        const std::string_view name = attributes.substr(k, nameEnd - k);
        size_t at = skipBlanks(attributes, nameEnd);
        if (at >= attributes.size() || attributes[at] != '=') {
            k = at;
            continue;
        }
        at = skipBlanks(attributes, at + 1);
        size_t begin = at, end = at;
        if (at < attributes.size() && (attributes[at] == '"' || attributes[at] == '\'')) {
            begin = at + 1;
            end = std::min(attributes.find(attributes[at], begin), attributes.size());
            k = end + 1;
        } else {
            while (end < attributes.size() && !isBlank(attributes[end])) ++end;
            k = end;
        }
        if ((equalsNoCase(name, "name") || equalsNoCase(name, "key")) && valueShapes::namesCredential(attributes.substr(begin, end - begin)))
            return true;
    }
    return false;
}

// HTML's elements without text of their own: what follows one is not its.
bool isVoidElement(std::string_view tag)
{
    static constexpr std::array<std::string_view, 14> elements{"input", "meta", "link", "img",    "br",     "hr",    "param",
                                                               "area",  "base", "col",  "embed", "source", "track", "wbr"};
    return std::any_of(elements.begin(), elements.end(), [&](std::string_view e) { return equalsNoCase(tag, e); });
}

}  // namespace

void addElementValues(std::string_view line, std::vector<Range>& ranges)
{
    for (size_t open = line.find('<'); open != std::string_view::npos; open = line.find('<', open + 1)) {
        size_t name = open + 1;
        while (name < line.size() && isNameChar(line[name])) ++name;
        const size_t close = line.find('>', name);
        if (close == std::string_view::npos) return;
        if (name == open + 1 || (line[name] != '>' && !isBlank(line[name])) || line[close - 1] == '/') continue;
        const std::string_view tag = line.substr(open + 1, name - open - 1);
        std::string_view local = tag;
        if (const size_t colon = local.rfind(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
        const size_t begin = close + 1;
        const size_t end = std::min(line.find('<', begin), line.size());
        if (!valueShapes::namesCredential(local)) {
            if (!namedByAttribute(line.substr(name, close - name))) continue;
            // An element named so holds the text up to its closing tag.
            if (end < line.size() ? line.substr(end, tag.size() + 2) != "</" + std::string(tag) : isVoidElement(local)) continue;
        }
        if (end > begin) ranges.emplace_back(begin, end);
    }
}

bool holdsCredential(std::string_view heading)
{
    // Its words as one name in lower case, as a heading's case tells nothing
    // ("API key" as "api_key", "Password (old)" as "password_old", "Access
    // key ID" as "access_key_id", which names no secret).
    std::string name;
    for (const char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)) || (c && std::strchr("_.-", c)) || static_cast<unsigned char>(c) >= 0x80)
            name += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return valueShapes::namesCredential(name);
}

namespace {

// A table row's cells: what lies between its bars, the outer bars optional.
std::vector<Range> cellsOf(std::string_view line)
{
    std::vector<Range> cells;
    const size_t first = indentOf(line);
    if (first >= line.size() || line.find('|') == std::string_view::npos) return cells;
    size_t begin = line[first] == '|' ? first + 1 : first;
    for (size_t k = begin; k <= line.size(); ++k) {
        if (k < line.size() && (line[k] != '|' || valueShapes::escapedAt(line, k))) continue;
        if (k < line.size() || k > begin) cells.emplace_back(begin, k);
        begin = k + 1;
    }
    // A bar at the line's end closes the last cell.
    if (!cells.empty() && cells.back().first == cells.back().second && cells.back().second == line.size()) cells.pop_back();
    return cells;
}

Range trimmedCell(std::string_view line, Range cell)
{
    while (cell.first < cell.second && isBlank(line[cell.first])) ++cell.first;
    while (cell.second > cell.first && isBlank(line[cell.second - 1])) --cell.second;
    return cell;
}

}  // namespace

std::vector<int> credentialColumns(std::string_view line)
{
    std::vector<int> columns;
    const std::vector<Range> cells = cellsOf(line);
    for (size_t k = 0; cells.size() > 1 && k < cells.size(); ++k) {
        const Range c = trimmedCell(line, cells[k]);
        if (holdsCredential(line.substr(c.first, c.second - c.first))) columns.push_back(int(k));
    }
    return columns;
}

bool isTableRule(std::string_view line)
{
    const std::vector<Range> cells = cellsOf(line);
    if (cells.empty()) return false;
    return std::all_of(cells.begin(), cells.end(), [&](Range c) {
        c = trimmedCell(line, c);
        const std::string_view cell = line.substr(c.first, c.second - c.first);
        return cell.find('-') != std::string_view::npos &&
               std::all_of(cell.begin(), cell.end(), [](char ch) { return ch == '-' || ch == ':'; });
    });
}

void addCells(std::string_view line, const std::vector<int>& columns, std::vector<Range>& ranges)
{
    const std::vector<Range> cells = cellsOf(line);
    for (const int column : columns) {
        if (size_t(column) >= cells.size()) continue;
        const Range c = trimmedCell(line, cells[size_t(column)]);
        if (c.second > c.first) ranges.push_back(c);
    }
}

bool opensCredentialBlock(std::string_view line)
{
    if (line.find_first_of("|>") == std::string_view::npos) return false;
    std::vector<Range> values;
    valueShapes::addCredentialValues(line, values);
    for (const auto& [begin, end] : values) {
        const std::string_view value = line.substr(begin, end - begin);
        if (value.empty() || (value[0] != '|' && value[0] != '>')) continue;
        if (!std::all_of(value.begin() + 1, value.end(), [](char c) { return c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const size_t rest = line.find_first_not_of(" \t", end);
        if (rest == std::string_view::npos || line[rest] == '#') return true;
    }
    return false;
}

// A block begins at the nearest line above with less indentation than
// every line between.
bool inCredentialBlock(const LineOf& lineOf, int k)
{
    size_t indent = indentOf(lineOf(k));
    if (indent == 0 || indent == lineOf(k).size()) return false;
    for (int above = k - 1; above >= std::max(1, k - 500); --above) {
        const std::string_view line = lineOf(above);
        const size_t i = indentOf(line);
        if (i == line.size() || i >= indent) continue;
        if (opensCredentialBlock(line)) return true;
        if (i == 0) return false;
        indent = i;
    }
    return false;
}

namespace {

// The cells of a CSV or TSV record's line, each as what its quotes hold,
// given to `cell` with its column; a quoted cell may hold the separator and
// line breaks, and a quote doubled. `column` and `quoted` tell where the line
// begins: inside a quoted cell of that column when `quoted`. Returns where
// the line ends the same way.
template <class Cell>
std::pair<int, bool> separatedCells(std::string_view line, char separator, int column, bool quoted, Cell cell)
{
    for (size_t at = 0;;) {
        if (!quoted) {
            const size_t first = skipBlanks(line, at);
            if (first < line.size() && line[first] == '"') {
                quoted = true;
                at = first + 1;
            }
        }
        size_t end = at;
        if (quoted) {
            while (end < line.size() && !(line[end] == '"' && (end + 1 >= line.size() || line[end + 1] != '"'))) end += line[end] == '"' ? 2 : 1;
            if (end >= line.size()) {
                cell(column, Range{at, line.size()});
                return {column, true};
            }
            quoted = false;
            cell(column, Range{at, end});
            end = std::min(line.find(separator, end), line.size());
        } else {
            end = std::min(line.find(separator, at), line.size());
            size_t begin = skipBlanks(line, at), last = end;
            while (last > begin && isBlank(line[last - 1])) --last;
            cell(column, Range{begin, last});
        }
        if (end >= line.size()) return {column, false};
        at = end + 1;
        ++column;
    }
}

bool holdsSeparator(std::string_view line) { return line.find_first_of(",;\t") != std::string_view::npos; }

}  // namespace

bool holdsSeparatedValues(std::string_view fileName)
{
    std::string extension(fileName.substr(std::min(fileName.rfind('.'), fileName.size())));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".csv" || extension == ".tsv";
}

NamedPlaces::NamedPlaces(const LineOf& lineOf, int lineCount, bool separatedValues, Nesting nesting)
{
    if (separatedValues) findSeparated(lineOf, lineCount);
    else findTables(lineOf, lineCount);
    findMarkup(lineOf, lineCount, nesting.elements);
    if (nesting.sections || nesting.indentation || nesting.brackets) findEnclosed(lineOf, lineCount, nesting);
    findHereDocuments(lineOf, lineCount);
    std::stable_sort(lines_.begin(), lines_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// A Markdown table's header is the row above the rule that starts its body;
// its body runs while lines hold a bar.
void NamedPlaces::findTables(const LineOf& lineOf, int lineCount)
{
    bool inTable = false;
    for (int k = 1; k <= lineCount; ++k) {
        const std::string_view line = lineOf(k);
        const bool bar = line.find('|') != std::string_view::npos;
        if (inTable && bar) continue;
        if (inTable) tables_.back().last = k - 1;
        inTable = false;
        if (!bar || k == 1 || line.find_first_not_of("|-: \t") != std::string_view::npos || !isTableRule(line)) continue;
        const std::string_view header = lineOf(k - 1);
        if (header.find('|') == std::string_view::npos) continue;
        std::vector<int> columns = credentialColumns(header);
        if (columns.empty()) continue;
        tables_.push_back(Table{k + 1, lineCount, std::move(columns), 0});
        inTable = true;
    }
}

std::pair<char, int> separatorOf(const LineOf& lineOf, int lineCount)
{
    // A title may stand above the header.
    int header = 1;
    while (header <= lineCount && !holdsSeparator(lineOf(header))) ++header;
    if (header > lineCount) return {',', 0};
    const std::string_view headings = lineOf(header);
    char separator = ',';
    for (const char s : {';', '\t'})
        if (std::count(headings.begin(), headings.end(), s) > std::count(headings.begin(), headings.end(), separator)) separator = s;
    return {separator, header};
}

void NamedPlaces::findSeparated(const LineOf& lineOf, int lineCount)
{
    const auto [separator, header] = separatorOf(lineOf, lineCount);
    if (header == 0) return;
    const std::string_view headings = lineOf(header);
    std::vector<int> columns;
    separatedCells(headings, separator, 0, false, [&](int column, Range cell) {
        if (holdsCredential(headings.substr(cell.first, cell.second - cell.first))) columns.push_back(column);
    });
    if (columns.empty()) return;
    std::pair<int, bool> state{0, false};
    for (int k = header + 1; k <= lineCount; ++k) {
        if (state.second) continued_.emplace_back(k, state.first);
        state = separatedCells(lineOf(k), separator, state.second ? state.first : 0, state.second, [](int, Range) {});
    }
    tables_.push_back(Table{header + 1, lineCount, std::move(columns), separator});
}

// Markup's places read tag by tag: an HTML table's cells under a heading
// ("<th>") that holds a credential word, the "<value>" after a property's
// "<name>" that is one, and the element after a "<key>" that is one; with
// `elements`, the text of an element named by a credential word or inside
// one ("<credentials><item>x</item>"), but one that names a user or host.
void NamedPlaces::findMarkup(const LineOf& lineOf, int lineCount, bool elements)
{
    std::vector<bool> credentialColumn;  // the table's, by its header row
    std::vector<std::string> headings;   // the row's, while it has no data cell
    bool rowHasData = false, heading = false, hiddenCell = false;
    int column = -1;
    std::string named;        // the text of a "<name>" or "<key>" being read
    std::string_view naming;  // its tag
    std::string_view awaited;  // the element a credential name is for: "value", or "*" for whichever comes
    std::string hidden;        // the element whose text is hidden, until it closes
    struct Open {
        std::string tag;
        bool credential;
    };
    std::vector<Open> open;  // with `elements`, those that hold the text, nearest last
    // Whether the text in the nearest open element is hidden by its name or its parent's.
    bool enclosed = false;
    const auto enclose = [&] {
        enclosed = !open.empty() && (open.back().credential ||
                                     (open.size() > 1 && open[open.size() - 2].credential && !namesUserOrHost(open.back().tag)));
    };
    const auto endRow = [&] {
        if (!rowHasData && !headings.empty()) {
            credentialColumn.assign(headings.size(), false);
            for (size_t c = 0; c < headings.size(); ++c) credentialColumn[c] = holdsCredential(headings[c]);
        }
        headings.clear();
        rowHasData = heading = hiddenCell = false;
        column = -1;
    };
    for (int k = 1; k <= lineCount; ++k) {
        const std::string_view line = lineOf(k);
        const bool reading = heading || hiddenCell || !naming.empty() || !hidden.empty() || enclosed;
        if (!reading && line.find('<') == std::string_view::npos) continue;
        std::vector<Range> ranges;
        const auto text = [&](size_t begin, size_t end) {
            if (!naming.empty()) named.append(line.substr(begin, end - begin));
            if (heading) headings.back().append(line.substr(begin, end - begin)).push_back(' ');
            while (begin < end && isBlank(line[begin])) ++begin;
            while (end > begin && isBlank(line[end - 1])) --end;
            if ((hiddenCell || !hidden.empty() || enclosed) && end > begin) ranges.emplace_back(begin, end);
        };
        for (size_t at = 0; at < line.size();) {
            size_t lt = line.find('<', at);
            const bool closing = lt != std::string_view::npos && lt + 1 < line.size() && line[lt + 1] == '/';
            size_t name = lt == std::string_view::npos ? lt : lt + 1 + closing;
            while (name < line.size() && isNameChar(line[name])) ++name;
            if (lt != std::string_view::npos && name == lt + 1 + closing) {
                // A "<" that opens no tag is text.
                text(at, lt + 1);
                at = lt + 1;
                continue;
            }
            text(at, std::min(lt, line.size()));
            if (lt == std::string_view::npos) break;
            const size_t gt = line.find('>', name);
            std::string tag(line.substr(lt + 1 + closing, name - lt - 1 - closing));
            if (const size_t colon = tag.rfind(':'); colon != std::string::npos) tag.erase(0, colon + 1);
            std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            const bool empty = !closing && gt != std::string_view::npos && line[gt - 1] == '/';
            at = gt == std::string_view::npos ? line.size() : gt + 1;
            if (elements) {
                if (closing) {
                    // The nearest open element of its name closes, and those
                    // left open inside it; a few levels down at most, so
                    // that a page of elements never closed costs no more.
                    for (size_t i = open.size(); i-- > 0 && open.size() - i <= 16;)
                        if (open[i].tag == tag) {
                            open.resize(i);
                            break;
                        }
                } else if (!empty && !isVoidElement(tag)) {
                    std::string_view local = line.substr(lt + 1, name - lt - 1);
                    local.remove_prefix(std::min(local.rfind(':') + 1, local.size()));
                    open.push_back({tag, valueShapes::namesCredential(local)});
                }
                enclose();
            }
            if (closing) {
                if (tag == hidden) hidden.clear();
                if (tag == naming) {
                    if (valueShapes::namesCredential(valueShapes::trimmed(named))) awaited = tag == "name" ? "value" : "*";
                    naming = {};
                } else if (tag != "value") {
                    awaited = {};
                }
                if (tag == "th" || tag == "td") heading = hiddenCell = false;
                else if (tag == "tr") endRow();
                else if (tag == "table") endRow(), credentialColumn.clear();
                continue;
            }
            if (tag == "table") {
                endRow();
                credentialColumn.clear();
            } else if (tag == "tr") {
                endRow();
            } else if (tag == "th" || tag == "td") {
                ++column;
                heading = tag == "th" && !rowHasData;
                if (heading) headings.resize(size_t(column) + 1);
                rowHasData |= tag == "td";
                hiddenCell = tag == "td" && size_t(column) < credentialColumn.size() && credentialColumn[size_t(column)];
            } else if (tag == "name" || tag == "key") {
                naming = tag == "name" ? "name" : "key";
                named.clear();
                awaited = {};
            } else if (!awaited.empty() && (awaited == "*" || tag == awaited)) {
                if (!empty) hidden = tag;
                awaited = {};
            }
            if (empty && (tag == "name" || tag == "key")) naming = {};
        }
        if (!ranges.empty()) lines_.emplace_back(k, std::move(ranges));
    }
}

void NamedPlaces::findEnclosed(const LineOf& lineOf, int lineCount, Nesting nesting)
{
    EnclosingNames names(nesting);
    for (int k = 1; k <= lineCount; ++k) {
        std::vector<Range> ranges;
        names.read(lineOf(k), ranges);
        if (!ranges.empty()) lines_.emplace_back(k, std::move(ranges));
    }
}

// The lines of a here-document go to the command that opens it; one that
// reads its password there takes it from them. A line may open several,
// whose lines follow in turn, each up to its word alone on a line.
void NamedPlaces::findHereDocuments(const LineOf& lineOf, int lineCount)
{
    std::deque<HereDocument> open;
    for (int k = 1; k <= lineCount; ++k) {
        const std::string_view line = lineOf(k);
        if (open.empty()) {
            for (HereDocument& h : hereDocumentsOf(line)) open.push_back(std::move(h));
            continue;
        }
        // "<<-" takes the tabs before it, and a document in a YAML block the block's indentation.
        size_t begin = skipBlanks(line, 0), end = line.size();
        while (end > begin && (isBlank(line[end - 1]) || line[end - 1] == '\r')) --end;
        if (line.substr(begin, end - begin) == open.front().delimiter) {
            open.pop_front();
            continue;
        }
        if (open.front().password == InputPassword::none) continue;
        std::vector<Range> ranges;
        addInputLine(line, open.front().password, ranges);
        if (!ranges.empty()) lines_.emplace_back(k, std::move(ranges));
    }
}

std::vector<Range> NamedPlaces::of(int k, std::string_view line) const
{
    std::vector<Range> out;
    auto table = std::upper_bound(tables_.begin(), tables_.end(), k, [](int line, const Table& t) { return line < t.first; });
    if (table != tables_.begin() && k <= (--table)->last) {
        if (!table->separator) {
            addCells(line, table->columns, out);
        } else {
            const auto continued = std::lower_bound(continued_.begin(), continued_.end(), std::pair{k, 0});
            const bool quoted = continued != continued_.end() && continued->first == k;
            separatedCells(line, table->separator, quoted ? continued->second : 0, quoted, [&](int column, Range cell) {
                if (cell.second > cell.first && std::find(table->columns.begin(), table->columns.end(), column) != table->columns.end())
                    out.push_back(cell);
            });
        }
    }
    for (auto at = std::lower_bound(lines_.begin(), lines_.end(), k, [](const auto& m, int line) { return m.first < line; });
         at != lines_.end() && at->first == k; ++at)
        out.insert(out.end(), at->second.begin(), at->second.end());
    return out;
}

}  // namespace vemra::passwordPlaces
