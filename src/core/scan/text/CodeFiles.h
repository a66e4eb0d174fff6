#pragma once

#include <QString>

#include <string_view>
#include <vector>

// Whether a file holds program text. In code an unquoted word after
// "password =" is an expression and a line ending in ":" opens a block, so
// the detectors look harder at what they would take there; in notes, ".env"
// files and configuration the same shapes are ordinary values.
namespace vemra::codeFiles {

// By name: a source or build-script extension ("main.c", "setup.py",
// "Foo.cmake", "video.pp", also under a template's ".in") or a build file's
// name ("Makefile", "CMakeLists.txt"). By content, for files without such a
// name: the first non-blank line is an interpreter line ("#!", or a shell
// function file's "#compdef"), a C-style comment or a preprocessor
// directive, as scripts and extensionless headers begin; or, unless the name
// is a document's or data's, enough of the first lines are lines only code
// has in the common languages (a Pascal unit, a Lua module, a zsh function
// body without a "#!" line).
// Manual-page source reads as code too (see readsAsRoff). Markup,
// configuration and data files ("yaml", "json", "ini", "env", "md", "html",
// "txt") are not code: their values are literals.
bool readsAsCode(const QString& fileName, std::string_view text);

// Whether its double-quoted strings expand "#{…}": Ruby and its kin.
bool expandsHashBraces(const QString& fileName);
// A shell script: by its name (a shell's history too), or its "#!" line
// naming a shell.
bool readsAsShell(const QString& fileName, std::string_view text);

// A shell's history (".bash_history", ".zsh_history", any "*_history", a
// dotfile named for one: ".zhistory", ".history", ".histfile"): one command
// after another. Every test of a file for a history is this one.
bool isHistory(const QString& fileName);

// Manual-page source: roff, whose first non-blank line is a comment (".\"",
// "'\"") or the page's title or date request (".TH", ".Dd"). Every "\" in
// roff starts an escape, so a value holding one is not the text it stands for.
bool readsAsRoff(std::string_view text);

// How a language's string literals may run over several lines: none (or
// not told apart), Lisp's double-quoted strings (docstrings), or the tripled
// quotes of Python and its kin.
enum class Strings { none, lisp, tripled };
Strings stringsOf(const QString& fileName);

// Settings whose values run to the line's end: INI files (".ini", ".cfg",
// ".cnf"), ".conf" files and batch files (".bat", ".cmd").
bool holdsSettings(const QString& fileName);

// A batch file (".bat", ".cmd"): its lines are commands, but for a
// variable's "set NAME=…", whose value runs to the line's end.
bool isBatch(const QString& fileName);

// A dotfile of one's own (".env", ".env.production", ".netrc", ".my.cnf", a
// shell's history): it holds the values in use, not the defaults a package
// documents.
bool holdsOwnValues(const QString& fileName);

// A project's document about itself ("README.Debian", "CREDITS.txt",
// "CHANGELOG.md"): prose and examples, not notes of one's own.
bool isProjectDocument(const QString& fileName);

// Configuration or program text, as opposed to notes and documents: code,
// settings, data formats and files without an extension; a dotfile of one's
// own is neither.
bool isConfiguration(const QString& fileName, bool code);

// A language in which string literals written one after another are one
// string ("'a' 'b'", "'a' + 'b'"): Python and JavaScript and their kin.
bool joinsAdjacentStrings(const QString& fileName);

// Program text in a language whose double-quoted strings expand "$name"
// (shell, Perl, PHP, PowerShell, make, Groovy, Kotlin, Dart, Tcl): by its
// name, or by the interpreter its first line names.
bool expandsVariables(const QString& fileName, std::string_view text);

// A catalog of messages, as translations are kept: most of its settings
// named by an identifier of joined parts, eight or more, hold a phrase of
// natural language ("field_password: Yeni parol",
// "label_password_lost: Забравена парола", "\"login\": \"Anmelden\""): words
// parted by blanks, or letters beyond ASCII.
bool holdsMessages(const std::vector<std::string_view>& lines);

}  // namespace vemra::codeFiles
