#pragma once

#include <algorithm>
#include <cctype>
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

}  // namespace vemra::passwordPlaces::parts
