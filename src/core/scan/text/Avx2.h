#pragma once

// Whether the scanner's vector loops take their AVX2 roads: where the
// processor has AVX2, unless a test has turned them off to check that the
// SSE2 roads give the same.
namespace vemra::avx2 {

bool inUse();
void allow(bool allowed);

}  // namespace vemra::avx2
