#pragma once

#include "core/scan/read/TextExtractor.h"

namespace vemra::test {

// The document helper built with the tests, with a time limit that OCR on a
// loaded machine cannot reach (the limit itself is tested on its own).
inline TextExtractor::Options testExtraction() { return {QStringLiteral(VEMRA_EXTRACT_PATH), 240'000}; }

}  // namespace vemra::test
