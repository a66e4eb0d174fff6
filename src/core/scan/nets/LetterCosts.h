#pragma once

#include <QStringView>

// What the letters of a token cost as words and names made of words go, and
// as random letters do: programs' names and settings spell words, a
// generated password's letters in random case spell none.
namespace vemra::secretShapes::parts {

// What names made of words in both cases save at the least over random
// letters in random case.
inline constexpr double caseBitsNeeded = 7;

// How many humps words seldom have the runs of letters in `s` hold together,
// two more for each run that has more than one or a long run of consonants.
int oddHumpsIn(QStringView s);

// Whether a run of letters in random case is in `run`: humps in both cases
// that spell no words, or several odd ones ("xzR", "GfE", "PszCD").
bool isInRandomCase(QStringView run);

// A run of letters that reads as a word or a name in code: three letters or
// more, in humps that spell words ("getElementById", "NSErrorPtr"), or in one case
// or capitalised as words are. Beside letters in the other case, where random
// letters stand in both, or among more marks than letters and digits, a run
// in one case must spell words too ("_bsulwuxb-PszCD", "AX&OYFe=HDNA",
// ")(}'>pfwa(#b").
bool isWordRun(QStringView run, bool strict);

// Whether every run of letters in `s` is a plain word.
bool isWordLike(QStringView s);

// How many bits the runs of letters of `s` save as names made of words over
// random letters in random case: what their letters save as words, hump by
// hump, and a bit for each letter's case but those that begin a hump.
double caseAndWordBits(QStringView s);

// Whether half the letters and digits of `s` or more stand in words, names
// and numbers, as in code and settings ("$self->{name}", "SSL_ctrl((ssl",
// "--jobs=4"), and no run of letters is in random case, where a generated
// password's are short runs in random case ("xzR>pr-*zD", "dg(O(o#>W#f").
// Its marks stand as in code, and letters in both cases save bits as names.
bool readsAsWords(QStringView s);

}  // namespace vemra::secretShapes::parts
