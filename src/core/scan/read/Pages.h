#pragma once

#include <cstddef>

namespace vemra::pages {

// Maps in the pages of [data, data + bytes) with one call. Fresh memory
// written page by page costs a page fault per page, several times what
// mapping them together costs (most of all in a virtual machine). Contents and
// pages already mapped stay as they are.
void populate(void* data, size_t bytes);

}  // namespace vemra::pages
