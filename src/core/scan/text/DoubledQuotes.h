#pragma once

#include <string_view>

namespace vemra::escapes {

// Whether `a`, or `b`, stands twice in a row somewhere in `text` (a quote doubled).
bool holdsDoubled(std::string_view text, char a, char b);

}  // namespace vemra::escapes
