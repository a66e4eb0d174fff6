#pragma once

#include <QStringView>

namespace vemra::secretShapes::parts {

// Whether the marks of `s` stand as code writes them: side by side only as
// operators, brackets and quotes pair them, and each bracket closed by its
// own kind ("p.oper[I]^.ref^.base", "$options['skinparams'][$key]"). An
// escape ("\"", "\n") is as a quote. Random marks seldom do ("%!@",
// "(g}", ";?;").
bool marksAsInCode(QStringView s);

// Whether two brackets of `s` or more stray inside it: open with letters or
// digits after them and never closed, or close what was never opened with
// more after them ("viknr{[d", "(M>FWQ(I"). Code opens a call or a list at
// a word's end and closes one at its start, one at a time ("!empty($x");
// one that closes nothing amid letters and digits ("MGLP/}*ZA~") strays as
// two do.
bool bracketsStrayInside(QStringView s);

}  // namespace vemra::secretShapes::parts
