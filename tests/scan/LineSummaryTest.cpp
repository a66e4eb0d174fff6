#include "core/scan/text/Avx2.h"
#include "core/scan/text/LineSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

using namespace vemra;
using namespace vemra::lineSummary;

namespace {

bool isSpace(char c) { return isAsciiSpace(c) || c == '\n'; }
bool isTokenByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-'; }

// The lines of `text` taken one by one, the slow way.
Lines linesOf(std::string_view text)
{
    Lines out;
    for (size_t start = 0;;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == text.size()) return out;
        start = end + 1;
    }
}

// What a line's summary must say, read from the line itself. Where the pass
// only rules lines out (a label word before a sign, an environment
// variable's name), it may say yes for more lines than need it.
void expectSummary(std::string_view line, const LineInfo& info, std::string_view text)
{
    const auto holds = [&](auto f) { return std::any_of(line.begin(), line.end(), f); };
    const bool ascii = !holds([](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const bool colon = line.find(':') != std::string_view::npos, equals = line.find('=') != std::string_view::npos;
    EXPECT_EQ(info.ascii, ascii) << text;
    EXPECT_EQ(info.colon, colon) << text;
    EXPECT_EQ(info.equals, equals) << text;
    EXPECT_EQ(info.colonSlash, line.find(":/") != std::string_view::npos) << text;
    size_t run = 0, longest = 0;
    for (char c : line) longest = std::max(longest, run = isTokenByte(c) ? run + 1 : 0);
    EXPECT_EQ(info.longestTokenRun >= 20, longest >= 20) << text;
    unsigned words = 0;
    for (size_t k = 0; k < line.size(); ++k) words += !isSpace(line[k]) && (k == 0 || isSpace(line[k - 1]));
    const unsigned expectedWords = ascii && !colon && !equals ? std::min(words, 5u) : 5u;
    EXPECT_EQ(info.words, expectedWords) << text;
    const auto only = [&](auto f) { return expectedWords <= 4 && std::all_of(line.begin(), line.end(), f); };
    EXPECT_EQ(info.blank, only([](char c) { return c == ' ' || c == '\t'; })) << text;
    EXPECT_EQ(info.onlyLetterSpace, only([](char c) { return std::isalpha(static_cast<unsigned char>(c)) || isAsciiSpace(c); })) << text;
    EXPECT_EQ(info.onlyCodeChars, only([](char c) {
                  return std::isalnum(static_cast<unsigned char>(c)) || isAsciiSpace(c) || c == '.' || c == ')' || c == '-';
              }))
        << text;
    std::string_view trimmed = line;
    while (!trimmed.empty() && isAsciiSpace(trimmed.back())) trimmed.remove_suffix(1);
    EXPECT_EQ(info.endsWithColon, colon && (!ascii || (!trimmed.empty() && trimmed.back() == ':'))) << text;
    if (ascii && labelWordsBeforeSigns(line)) {
        EXPECT_TRUE(info.labelPair) << text;
    }
    if (ascii && mayHoldEnvAssignment(line)) {
        EXPECT_TRUE(info.envName) << text;
    }
}

}  // namespace

// The pass over the text reads it in blocks and notes what each line holds
// from masks of the blocks' bytes: whatever the text and wherever its lines
// start and end, each summary says what its line holds, on the road for
// AVX2 and on the one for SSE2 alone, and the lines are those the text splits
// into one by one.
TEST(LineSummary, SummariesSayWhatTheirLinesHold)
{
    const std::string_view pieces[] = {"password", "PASSWORD", "db_password", "passwordDb", "pass", "Secret", "secret.key",
                                       "token", "api_key", "KEY", "credentials", "auth", "root", "admin", "login", "class",
                                       "DB_PASSWORD", "TOKEN_2", "_", "=", ":", " = ", " : ", "://", ":/", "\t", " ", "  ",
                                       "\r", "\r\n", "\n", "\n\n", "x", "Ab12", "1234-5678", "aaaaaaaaaaaaaaaaaaaaaaaa",
                                       "\xc3\xa9", "\xe2\x80\xa2", ".", "-", ")", "(", "\"", "'", "`", "$env:", ";", "@"};
    std::mt19937 random(20261216);
    for (int t = 0; t < 6000; ++t) {
        std::string text;
        const size_t n = random() % 40;
        for (size_t k = 0; k < n; ++k) text += pieces[random() % std::size(pieces)];
        for (bool withAvx2 : {true, false}) {
            avx2::allow(withAvx2);
            Lines lines, split;
            std::vector<LineInfo> infos;
            summarise(text, lines, infos);
            lineSummary::split(text, split);
            const Lines expected = linesOf(text);
            ASSERT_EQ(lines, expected) << text;
            ASSERT_EQ(split, expected) << text;
            ASSERT_EQ(infos.size(), lines.size());
            for (size_t k = 0; k < lines.size(); ++k) expectSummary(lines[k], infos[k], text);
        }
        avx2::allow(true);
        if (::testing::Test::HasFailure()) return;
    }
}
