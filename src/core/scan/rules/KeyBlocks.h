#pragma once

#include "Detection.h"

#include <string_view>
#include <vector>

// PEM private keys ("-----BEGIN … PRIVATE KEY-----" to its END line) in text.
namespace vemra::keyBlocks {

// Every private-key block in the lines (views into one text; index k is line
// k + 1) whose body holds key material: one `privateKey` detection from its
// first to its last line, valued with the key as a key file holds it (its
// lines without what quotes or continues them in code, ending in a line
// break), one span per line. A key written on one line with "\n" escapes (a
// string in code or JSON) is a block of one line.
std::vector<Detection> find(const std::vector<std::string_view>& lines);

// Whether a text is nothing but PEM blocks, one of them a private key, with
// at most the attribute lines that tools write before a block: a key file,
// as opposed to a note or a program that holds a key.
bool onlyKeyMaterial(std::string_view text);

}  // namespace vemra::keyBlocks
