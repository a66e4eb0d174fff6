#include "LetterCosts.h"

#include "CodeMarks.h"
#include "ShapeParts.h"

#include <QSet>

#include <algorithm>

namespace vemra::secretShapes::parts {

namespace {

bool isVowel(QChar c) { return QStringView(u"aeiouyAEIOUY").contains(c); }

// What a letter of a word costs after the two before it, in quarter bits, as
// the letters of English words and of programs' names go (letter-costs.py).
constexpr char letterCosts[] =
#include "LetterCosts.inc"
    ;
static_assert(sizeof(letterCosts) == 27 * 27 * 27 + 1);

// A random letter, or a word's end, is one of 27: 4.75 bits.
constexpr double randomLetterBits = 4.75;

// How many bits `word` (ASCII letters) saves as a word over random letters:
// above nothing for words and names made of them, well below for random ones.
double wordBits(QStringView word)
{
    int before = 0, last = 0;  // 0 at the word's start, 1 + the letter after it
    double bits = 0;
    const auto add = [&](int next) { bits += randomLetterBits - (letterCosts[(before * 27 + last) * 27 + next] - '0') / 4.0; };
    for (const QChar c : word) {
        const int letter = c.toLower().unicode() - u'a';
        add(letter);
        before = last;
        last = letter + 1;
    }
    add(26);
    return bits;
}

// The humps of a run of letters: capitals and the lower-case letters after
// them ("get", "HTTP", "Response" in "getHTTPResponse").
template <class F>
void forEachHump(QStringView run, F&& f)
{
    qsizetype start = 0;
    for (qsizetype k = 1; k <= run.size(); ++k) {
        const bool split = k == run.size() || (run[k].isUpper() && (run[k - 1].isLower() || (run[k - 1].isUpper() && k + 1 < run.size() &&
                                                                                               run[k + 1].isLower())));
        if (!split) continue;
        if (!f(start, k)) return;
        start = k;
    }
}

// How many bits a run of ASCII letters in both cases saves as words over
// random letters, hump by hump: an acronym ("HTTP") says nothing, nor does a
// short prefix before words ("ns", "gl", "tsx"), a lone capital after a hump
// costs as random letters do.
double humpBits(QStringView run, bool* scored = nullptr)
{
    double bits = 0, prefix = 0;
    bool words = false;
    forEachHump(run, [&](qsizetype begin, qsizetype end) {
        const QStringView hump = run.sliced(begin, end - begin);
        if (hump.size() == 1) {
            bits -= begin > 0 ? 3 : 0;
        } else if (begin == 0 && hump.size() <= 3 && hump.front().isLower()) {
            prefix = wordBits(hump);
        } else if (hump.size() > 4 || std::any_of(hump.begin(), hump.end(), [](QChar c) { return c.isLower(); })) {
            bits += wordBits(hump);
            words = words || hump.size() > 2;
        }
        return true;
    });
    // A prefix says something where nothing else does ("hiyNJ", "myURL").
    if (scored) *scored = words || prefix > 0;
    return words ? bits : bits + prefix;
}

// A run of letters in both cases, beyond a short word's capital, that spells
// no words: random letters ("kxwCRLbxPuiqvDviLfbJhxidpolzhttI"), where words
// and names made of them ("getElementById", "NSURLSession") save bits. A long
// run must save some for each letter.
bool spellsNoWords(QStringView run, double* saved = nullptr)
{
    const auto upper = std::count_if(run.begin(), run.end(), [](QChar c) { return c.isUpper(); });
    if (upper == 0 || upper == run.size() || (upper == 1 && run.front().isUpper() && run.size() < 12) || !isAscii(run)) return false;
    const double bits = humpBits(run);
    if (saved) *saved = bits;
    return bits < -2 || (run.size() >= 16 && bits < double(run.size()) / 2);
}

// How many humps of a run of letters words seldom have ("Xk", a lone
// lower-case letter before a hump as in "iPhone", a lone capital after one
// as in "posX"), or -1 for a hump with a long run of consonants.
int oddHumpsOf(QStringView run)
{
    int odd = 0;
    forEachHump(run, [&](qsizetype begin, qsizetype end) {
        int lower = 0, upper = 0, consonants = 0;
        for (qsizetype k = begin; k < end; ++k) {
            const QChar c = run[k];
            lower += c.isLower();
            upper += c.isUpper();
            consonants = c.unicode() < 0x80 && !isVowel(c) ? consonants + 1 : 0;
            if (consonants >= 7) {
                odd = -1;
                return false;
            }
        }
        if ((lower == 1 && (upper > 0 || end - begin == 1)) || (lower == 0 && upper == 1 && begin > 0)) ++odd;
        return true;
    });
    return odd;
}

// Letters as words and names have them: in one case, capitalised, or in
// humps of capitals and lower-case letters ("getHTTPResponse", "iPhone")
// that spell words, without long runs of consonants. Random letters have
// neither. More than one odd hump is random but in a run that clearly spells
// words ("getElementById").
bool isPlainWord(QStringView run)
{
    if (run.size() <= 3) return true;
    double saved = 0;
    if (spellsNoWords(run, &saved)) return false;
    const int odd = oddHumpsOf(run);
    return odd >= 0 && (odd <= 1 || saved > double(run.size()) / 2);
}

// Whether a run of letters in one case spells words rather than random
// letters.
bool spellsAsWord(QStringView run) { return wordBits(run) > (run.size() > 5 ? -double(run.size()) / 2 : -2); }

}  // namespace

bool isWordRun(QStringView run, bool strict)
{
    if (run.size() < 3) return false;
    if (!isAscii(run)) return true;
    const auto upper = std::count_if(run.begin(), run.end(), [](QChar c) { return c.isUpper(); });
    if ((upper > 1 && upper < run.size()) || (upper == 1 && !run.front().isUpper())) {
        // Humps of three letters or more that spell words, or a prefix that
        // does, not humps of two letters alone ("IMcXT"); a long run saves
        // some for each letter ("EtfSEYDyCFM" spells two short humps by chance).
        bool scored = false;
        const double bits = humpBits(run, &scored);
        return !isInRandomCase(run) && bits > (run.size() >= 8 ? double(run.size()) / 4 : 0) && scored;
    }
    // A constant's name in capitals spells words too, or is an acronym's few
    // letters ("HOSTNAME", "EINVAL", "JSON", not "ULTVK"); three letters in
    // lower case are a word's or a short name's ("int", "std", not "gmr").
    if (upper == run.size()) return strict ? spellsAsWord(run) : run.size() <= 4 || spellsAsWord(run);
    if (!strict) return run.size() <= 3 ? spellsAsWord(run) : isPlainWord(run);
    return spellsAsWord(run);
}

bool isInRandomCase(QStringView run)
{
    if (run.size() < 3 || !isAscii(run) || std::all_of(run.begin() + 1, run.end(), [](QChar c) { return c.isLower(); }) ||
        std::all_of(run.begin(), run.end(), [](QChar c) { return c.isUpper(); }))
        return false;
    const double bits = humpBits(run);
    return bits < -2 || (oddHumpsOf(run) > 1 && bits <= double(run.size()) / 2);
}

int oddHumpsIn(QStringView s)
{
    int odd = 0;
    for (qsizetype i = 0; i < s.size();) {
        qsizetype end = i;
        while (end < s.size() && isLetter(s[end])) ++end;
        if (end - i >= 2) {
            const int n = oddHumpsOf(s.sliced(i, end - i));
            odd += n < 0 ? 2 : n > 1 ? n + 2 : n;
        }
        i = std::max(end, i + 1);
    }
    return odd;
}

bool isWordLike(QStringView s)
{
    for (qsizetype i = 0; i < s.size();) {
        if (!isLetter(s[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < s.size() && isLetter(s[end])) ++end;
        if (!isPlainWord(s.sliced(i, end - i))) return false;
        i = end;
    }
    return true;
}

double caseAndWordBits(QStringView s)
{
    double bits = 0;
    for (qsizetype i = 0; i < s.size();) {
        if (!isAsciiLetter(s[i]) || (i > 0 && s[i - 1] == u'\\')) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < s.size() && isAsciiLetter(s[end])) ++end;
        const QStringView run = s.sliced(i, end - i);
        bits += double(run.size()) + 1;
        forEachHump(run, [&](qsizetype begin, qsizetype stop) {
            // A letter alone, or an acronym's letters, cost as random letters
            // do at the most.
            const QStringView hump = run.sliced(begin, stop - begin);
            const double spelled = wordBits(hump);
            bits += (hump.size() == 1 ? 0 : hump.back().isUpper() ? std::max(spelled, -double(hump.size())) : spelled) - 2;
            return true;
        });
        i = end;
    }
    return bits;
}

bool readsAsWords(QStringView s)
{
    if (!marksAsInCode(s)) return false;
    const auto marks = std::count_if(s.begin(), s.end(), [](QChar c) { return !isLetterOrDigit(c); });
    // Where random letters would stand, they must spell words: among as many
    // marks as letters and digits, in both cases, beside stray brackets, or
    // cut by marks of two kinds or more beyond those that join names and
    // paths ("zqkoa?j&a", not "uri.to_s").
    QSet<QChar> inside;
    for (qsizetype i = 1; i + 1 < s.size(); ++i)
        if (!isLetterOrDigit(s[i]) && !QStringView(u"_-./:@").contains(s[i]) && isLetterOrDigit(s[i - 1]) && isLetterOrDigit(s[i + 1]))
            inside.insert(s[i]);
    const bool strict = 2 * marks >= s.size() || bracketsStrayInside(s) || inside.size() >= 2 ||
                        (std::any_of(s.begin(), s.end(), [](QChar c) { return c.isUpper(); }) &&
                         std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLower(); }));
    qsizetype all = 0, inWords = 0;
    for (qsizetype i = 0; i < s.size();) {
        // An escape's letter ("\n", "\t") is a mark.
        if (!isLetterOrDigit(s[i]) || (i > 0 && s[i - 1] == u'\\' && QStringView(u"abfnrtv").contains(s[i]))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        const bool letters = isLetter(s[i]);
        while (end < s.size() && isLetterOrDigit(s[end]) && isLetter(s[end]) == letters) ++end;
        const QStringView run = s.sliced(i, end - i);
        if (letters && isInRandomCase(run)) return false;
        all += run.size();
        // A number, or a name's ("md5", "x86_64").
        if (letters ? isWordRun(run, strict) : end == s.size() || !isLetter(s[end])) inWords += run.size();
        i = end;
    }
    // Half is not enough where random letters would stand.
    if (!(strict ? 2 * inWords > all : 2 * inWords >= all)) return false;
    const bool bothCases = std::any_of(s.begin(), s.end(), [](QChar c) { return c.isUpper(); }) &&
                           std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLower(); });
    return !bothCases || caseAndWordBits(s) >= caseBitsNeeded;
}

}  // namespace vemra::secretShapes::parts
