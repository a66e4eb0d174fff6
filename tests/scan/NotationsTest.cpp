#include "core/scan/text/Avx2.h"
#include "core/scan/text/DoubledQuotes.h"

#include <gtest/gtest.h>

using namespace vemra;

// Whether a file needs its doubled quotes undone is decided a block of bytes
// at a time (thirty-two with AVX2, else sixteen): a pair is found wherever it
// stands, across a block's edge too, and quotes that stand alone or side by
// side with the other quote are no pair.
TEST(Notations, ADoubledQuoteIsFoundAtEveryPlace)
{
    for (const bool withAvx2 : {true, false}) {
        avx2::allow(withAvx2);
        for (size_t size = 2; size <= 80; ++size) {
            for (size_t at = 0; at + 1 < size; ++at) {
                for (const char quote : {'"', '\''}) {
                    std::string text;
                    for (size_t k = 0; k < size; ++k) text += "\"a'b"[k % 4];
                    text[at] = text[at + 1] = quote;
                    EXPECT_TRUE(escapes::holdsDoubled(text, '"', '\'')) << text;
                    EXPECT_EQ(escapes::holdsDoubled(text, quote, quote), true) << text;
                    const char other = quote == '"' ? '\'' : '"';
                    EXPECT_EQ(escapes::holdsDoubled(text, other, other), text.find(std::string(2, other)) != std::string::npos) << text;
                }
            }
            std::string alone;
            for (size_t k = 0; k < size; ++k) alone += "\"a'b\"'"[k % 6];
            EXPECT_FALSE(escapes::holdsDoubled(alone, '"', '\'')) << alone;
        }
    }
    avx2::allow(true);
}
