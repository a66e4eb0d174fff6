#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/WipingAllocator.h"

namespace vemra::plugin {

using vemra::WipingAllocator;

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
using Bytes = std::vector<std::uint8_t>;

}  // namespace vemra::plugin
