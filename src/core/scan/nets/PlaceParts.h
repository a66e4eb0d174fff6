#pragma once

#include "CommandPlaces.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

// What the readers of password places share; not for other callers.
namespace vemra::passwordPlaces::parts {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline size_t skipBlanks(std::string_view line, size_t at)
{
    while (at < line.size() && isBlank(line[at])) ++at;
    return at;
}

// Whether `a` is `b` (lower case) in any case.
inline bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

inline bool startsWith(std::string_view s, std::string_view start) { return s.substr(0, start.size()) == start; }
inline bool endsWith(std::string_view s, std::string_view end) { return s.size() >= end.size() && s.substr(s.size() - end.size()) == end; }

// What a command line's word from `begin` to `end` gives as a value: what
// its quotes hold when it starts with one; a word that goes on after them
// ("'a'\\''b'") is one value, all its parts.
Range valueOf(std::string_view line, size_t begin, size_t end);

// A command's name without its folder and ".exe", in lower case; glued to
// what ends the command before it too ("cd /srv&&mysql", a zsh history's
// ": 1733811230:0;mysql").
std::string commandName(std::string_view word);

// Whether a command is a tool that documents options for its password
// ("mysql", "ldappasswd", "openssl").
bool isTool(std::string_view command);
// How `word` gives `tool` its password by those options: not, by its next
// word, glued to it ("-pX"), or not at all where the option alone asks for it.
enum class ToolValue { none, next, glued, asks };
ToolValue toolValue(std::string_view tool, std::string_view word);

// Whether an option's name holds a credential word from byte `from` on
// ("--password-stdin", "--passphrase-fd" from 2).
bool namesCredentialFrom(std::string_view name, size_t from);

// An option's value that names the standard input ("-", "0", "stdin",
// "fd:0", "/dev/stdin").
bool namesStandardInput(std::string_view value);

}  // namespace vemra::passwordPlaces::parts
