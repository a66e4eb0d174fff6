#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace vemra::RtfReader {

// The plain text of an RTF document: paragraphs and line breaks become "\n",
// tabs "\t"; \'hh (Windows-1252) and \uN are decoded; font tables, pictures,
// field instructions and other destinations are left out. Nothing for data
// that is not RTF. Never recursive, so nesting depth cannot exhaust the stack.
std::optional<QString> plainText(std::string_view rtf);

}  // namespace vemra::RtfReader
