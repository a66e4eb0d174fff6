#pragma once

#include "CommandPlaces.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace vemra::passwordPlaces {

// Which of structured text's containers enclose a file's values: sections
// ("[name]" and "[[name]]" of INI and TOML), keys and list items by their
// indentation (YAML, and notes written so), brackets (JSON, YAML's flow
// collections, TOML's arrays and inline tables) and elements (XML).
struct Nesting {
    bool sections = false;
    bool indentation = false;
    bool brackets = false;
    bool elements = false;
};

// By the file's format; program text has none, its names being code's.
Nesting nestingOf(const QString& fileName, bool code);

// Whether a name says what its value is: a user, a host or an address
// ("username", "host", "url"), as the labels beside a finding are read.
bool namesUserOrHost(std::string_view name);

// The values whose nearest enclosing name is a credential word, read line
// by line in one pass: the items of a list, the values of a mapping, section
// or table, the strings and words of an array or object, under such a name
// ("db_passwords:" then "  - x", "[credentials]" then "alice = x",
// "\"passphrases\": [\"x\"]", "[secrets]" then "api = \"x\""). A nearer
// container's name decides over a farther one ("secrets:" then "  db:" then
// "    host: x" shows x); the name of a value's own key does not, as a map
// of users to their passwords shows, but a key that names a user, host or
// address keeps its value. Elements are read with markup's other places.
class EnclosingNames {
public:
    explicit EnclosingNames(Nesting nesting) : nesting_(nesting) {}

    // Reads the text's next line: adds the ranges of it that such values hold.
    void read(std::string_view line, std::vector<Range>& ranges);

private:
    struct Frame {
        enum Kind { item, key, block, bracket } kind;
        size_t indent;  // a bracket's: that of the line it opened on
        bool credential;
    };

    bool credential() const { return frames_.empty() ? section_ : frames_.back().credential; }
    bool inBrackets() const { return !frames_.empty() && frames_.back().kind == Frame::bracket; }
    void entry(std::string_view line, size_t at, size_t end, std::vector<Range>& ranges);
    void brackets(std::string_view line, size_t at, size_t end, size_t indent, std::vector<Range>& ranges);
    void addValue(std::string_view line, size_t at, size_t end, std::vector<Range>& ranges) const;

    Nesting nesting_;
    std::vector<Frame> frames_;
    bool section_ = false;    // whether the section the line is in is named by a credential word
    std::string key_;         // the key a bracket's value or container is written after
    bool keyed_ = false;
};

}  // namespace vemra::passwordPlaces
