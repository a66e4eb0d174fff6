#pragma once

#include <QStringView>

namespace vemra::secretShapes::parts {

// Whether the marks of `s` stand as code writes them: side by side only as
// operators, brackets and quotes pair them, and each bracket closed by its
// own kind ("p.oper[I]^.ref^.base", "$options['skinparams'][$key]"). An
// escape ("\"", "\n") is as a quote. Random marks seldom do ("%!@",
// "(g}", ";?;").
bool marksAsInCode(QStringView s);

}  // namespace vemra::secretShapes::parts
