#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// Lengths here are user-perceived characters (extended grapheme clusters), and
// character classes follow the Unicode properties of a cluster's first scalar.
namespace vemra::characters {

qsizetype count(QStringView s);
// Offsets (in UTF-16 units) where each character starts, plus the end offset.
std::vector<qsizetype> boundaries(QStringView s);
// The first and last n characters (all of s when it is shorter).
QString prefix(QStringView s, qsizetype n);
QString suffix(QStringView s, qsizetype n);

struct Classes {
    bool number = false;  // some character is a number
    bool other = false;   // some character is neither a letter nor a number
    bool cased = false;   // some character is upper or lower case
};
Classes classesOf(QStringView s);

}  // namespace vemra::characters
