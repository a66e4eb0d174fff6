/*
 * Decides whether a text is read as code from its name or from how it opens. A build file's name,
 * a source or script extension, a shebang, comment or preprocessor opening, or a roff page's
 * opening is each enough on its own. The opening checks look only at the first characters after
 * leading blanks.
 */
#include "CodeFiles.h"

#include <QSet>

namespace vemra::codeFiles {

namespace {

bool codeName(QString name)
{
    // Case is ignored, and a trailing ".in" is dropped first. So "Makefile.in" matches "makefile",
    // and "config.h.in" is judged by the extension "h".
    name = name.toLower();
    if (name.endsWith(QLatin1String(".in"))) name.chop(3);
    static const QSet<QString> names{"makefile", "gnumakefile", "cmakelists.txt", "meson.build", "rakefile", "gemfile",
                                     "podfile", "vagrantfile", "jenkinsfile", "sconstruct", "sconscript", "pkgbuild"};
    if (names.contains(name)) return true;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name with no dot, or whose only dot leads it (".bashrc"), has no extension here.
    if (dot <= 0) return false;
    static const QSet<QString> extensions{
        "c",   "h",    "cc",    "cpp",  "cxx", "c++",   "hh",   "hpp",   "hxx",   "h++", "ipp",  "tcc",   "inl",  "m",
        "mm",  "cs",   "java",  "kt",   "kts", "scala", "groovy", "gradle", "go",  "rs",  "swift", "dart", "py",   "pyi",
        "pyw", "pyx",  "pxd",   "rb",   "pl",  "pm",    "php",  "js",    "mjs",   "cjs", "jsx",  "ts",    "tsx",  "vue",
        "svelte", "coffee", "lua", "tcl", "r",  "jl",    "hs",   "ml",    "mli",   "fs",  "fsx",  "ex",    "exs",  "erl",
        "clj", "cljs", "el",    "lisp", "scm", "sh",    "bash", "zsh",   "ksh",   "fish", "ps1", "psm1",  "cmake", "mk",
        "bzl", "f",    "f90",   "f95",  "for", "asm",   "s",    "d",     "nim",   "zig", "vala", "css",   "scss", "less",
        "sass", "ac",  "m4"};
    return extensions.contains(name.mid(dot + 1));
}

template <size_t n>
bool opensWithOneOf(std::string_view text, const std::string_view (&openings)[n])
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    // Sixteen characters cover every opening listed, and an opening longer than the rest of the
    // text never matches. Empty or all-blank text opens with nothing.
    const std::string_view head = text.substr(start, 16);
    for (std::string_view opening : openings)
        if (head.substr(0, opening.size()) == opening) return true;
    return false;
}

bool codeOpening(std::string_view text)
{
    static constexpr std::string_view openings[] = {"#!", "#compdef", "#autoload", "//", "/*", "<?php", "#include", "#ifndef", "#pragma", "#define"};
    return opensWithOneOf(text, openings);
}

}  // namespace

bool readsAsRoff(std::string_view text)
{
    static constexpr std::string_view openings[] = {".\\\"", "'\\\"", ".TH ", ".Dd "};
    return opensWithOneOf(text, openings);
}

bool readsAsCode(const QString& fileName, std::string_view text) { return codeName(fileName) || codeOpening(text) || readsAsRoff(text); }

}  // namespace vemra::codeFiles
