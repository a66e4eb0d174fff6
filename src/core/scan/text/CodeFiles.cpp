/*
 * Sorts files by name and by their opening text, so the detectors can tell program text, shell
 * scripts, settings, documents and message catalogs apart. Name checks lower-case the name and
 * look it up, or the text after its last dot, in fixed sets. Most content checks read only the
 * first non-blank line; codeContent runs one large line pattern over up to 200 non-blank lines.
 * readsAsCode combines these: a code name, code opening or roff opening decides at once, and the
 * line test runs only when the name is not a document's. No function keeps state beyond its static
 * tables.
 */
#include "CodeFiles.h"

#include "Regex.h"

#include <QRegularExpression>
#include <QSet>

#include <cctype>

namespace vemra::codeFiles {

namespace {

// A shell's history by the names shells give it: ".bash_history",
// ".zsh_history", ".sh_history" and any other "*_history", and a dotfile
// named for one (".zhistory", ".history", ".histfile"); lines of shell. A
// project's "HISTORY" is its changes.
bool historyName(const QString& lowerName)
{
    // "_history" matches with or without a leading dot, but a bare "history" or "histfile" ending
    // counts only in a dotfile: ".zhistory" is a history, while "changehistory" and the lowered
    // "history" are not.
    return lowerName.endsWith(QLatin1String("_history")) ||
           (lowerName.startsWith(u'.') && (lowerName.endsWith(QLatin1String("history")) || lowerName.endsWith(QLatin1String("histfile"))));
}

bool codeName(QString name)
{
    // The history test runs before ".in" is dropped. The drop lets "Makefile.in" match "makefile"
    // and "main.c.in" be judged by "c".
    name = name.toLower();
    if (historyName(name)) return true;
    if (name.endsWith(QLatin1String(".in"))) name.chop(3);
    static const QSet<QString> names{"makefile", "gnumakefile", "cmakelists.txt", "meson.build", "rakefile", "gemfile",
                                     "podfile", "vagrantfile", "jenkinsfile", "sconstruct", "sconscript", "pkgbuild"};
    if (names.contains(name)) return true;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name with no dot, or whose only dot leads (".vue"), has no extension here.
    if (dot <= 0) return false;
    static const QSet<QString> extensions{
        "c",   "h",    "cc",    "cpp",  "cxx", "c++",   "hh",   "hpp",   "hxx",   "h++", "ipp",  "tcc",   "inl",  "m",
        "mm",  "cs",   "java",  "kt",   "kts", "scala", "groovy", "gradle", "go",  "rs",  "swift", "dart", "py",   "pyi",
        "pyw", "pyx",  "pxd",   "rb",   "pl",  "pm",    "php",  "js",    "mjs",   "cjs", "jsx",  "ts",    "tsx",  "vue",
        "svelte", "coffee", "lua", "tcl", "r",  "jl",    "hs",   "ml",    "mli",   "fs",  "fsx",  "ex",    "exs",  "erl",
        "clj", "cljs", "el",    "lisp", "scm", "sh",    "bash", "zsh",   "ksh",   "fish", "ps1", "psm1",  "cmake", "mk",
        "bzl", "f",    "f90",   "f95",  "for", "asm",   "s",    "d",     "nim",   "zig", "vala", "css",   "scss", "less",
        "sass", "ac",  "m4",
        // Pascal, Fortran, Ada, Tcl, Haskell, Erlang, Scala, Nim, D, Visual
        // Basic, PowerShell, Lisp and Scheme, Clojure, Groovy.
        "pas", "pp",   "inc",   "lpr",  "dpr", "dpk",   "f77",  "f03",   "f08",   "ftn", "fpp",  "ada",   "adb",  "ads",
        "tk",  "itcl", "tm",    "lhs",  "hrl", "escript", "sc", "sbt",   "nims",  "nimble", "di", "vb",    "vbs",  "bas",
        "cls", "psd1", "lsp",   "cl",   "ss",  "rkt",   "sld",  "cljc",  "gvy",   "gy",  "gsh",
        // TeX and its macro packages; templates.
        "tex", "sty",  "dtx",   "ins",  "ltx", "fd",    "clo",  "bst",   "mkii",  "mkiv", "mkxl",
        "twig", "jinja", "jinja2", "j2", "erb", "ejs",  "hbs",  "handlebars", "mustache", "njk", "liquid", "tpl"};
    return extensions.contains(name.mid(dot + 1));
}

// Data, configuration and documents: what they hold are values, whatever
// their content looks like. (TeX, a macro language, counts as code.)
bool documentName(const QString& fileName)
{
    const QString name = fileName.toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Unlike codeName, a leading dot still yields an extension, so ".env" counts as a document by
    // "env".
    if (dot < 0) return false;
    static const QSet<QString> extensions{"txt",  "text", "md",  "markdown", "rst",   "adoc", "asciidoc", "org",  "env",  "yaml",
                                          "yml",  "json", "jsonc", "ini",    "cfg",   "conf", "cnf",      "toml", "properties",
                                          "xml",  "html", "htm", "csv",      "tsv",   "log",  "tex",      "rtf",  "pdf"};
    return extensions.contains(name.mid(dot + 1));
}

// Lines that only program text has, in the common languages: declarations,
// block openings and closings, imports, shell statements of a function body.
const Regex& codeLine()
{
    // Built once, on first use. Each alternative is tried after the line's leading blanks. The
    // (?i:…) groups make the Pascal, Fortran and Visual Basic keywords case-insensitive, while the
    // other languages' keywords must match case exactly.
    static const Regex r(
        R"(^\s*(?:)"
        // Pascal
        R"((?i:unit|program|library)\s+[\w.]+\s*;|(?i:interface|implementation|initialization|finalization|begin|end[.;]?|uses\s+[\w.,\s]+;?|var|const|type)\s*$)"
        R"(|(?i:procedure|function|constructor|destructor)\s+[\w.]+\s*[(;:]|\{\$[A-Za-z])"
        // Fortran
        R"(|(?i:subroutine|module|end\s*(?:subroutine|function|program|module|do|if|select))\b|(?i:implicit\s+none))"
        // Ada
        R"(|with\s+[\w.]+\s*;|package\s+(?:body\s+)?[\w.]+\s+is\b|end\s+[\w.]+\s*;)"
        // Lua, Elixir, Ruby-like block ends and local declarations
        R"(|local\s+(?:function\s+)?[\w,\s]+(?:=|$)|function\s+[\w.:]+\s*\(|end\s*\)?\s*$|require\s*\(?\s*["'])"
        // Tcl
        R"(|proc\s+\S+\s+\{|namespace\s+eval\b|package\s+(?:require|provide)\b|set\s+[\w:()]+\s+\S)"
        // R
        R"(|[\w.]+\s*<-\s*function\s*\(|library\([\w.]+\))"
        // Haskell, OCaml
        R"(|module\s+[A-Z][\w.]*(?:\s*\(.*)?\s+where\b|import\s+(?:qualified\s+)?[A-Z][\w.]*|\w+\s*::\s*\S)"
        R"(|let\s+(?:rec\s+)?\w+[^=]*=|open\s+[A-Z]\w*\s*$|module\s+[A-Z]\w*\s*=|type\s+\w+\s*=)"
        // Erlang, Elixir
        R"(|-(?:module|export|include|define|record|spec|behaviou?r)\(|defmodule\s+[\w.]+\s+do\s*$|(?:def|defp|defmacro)\s+\w+.*\bdo\s*$)"
        // Scala, Kotlin, Swift, Dart, Groovy, Zig, Nim, D
        R"(|package\s+[\w.]+\s*;?\s*$|import\s+[\w.*]+\s*;?\s*$|(?:fun|func|def|val|fn)\s+\w+\s*[(<\[:=])"
        R"(|(?:public|private|internal|open|final|abstract|static|override|pub)\s+(?:class|fun|func|void|def|interface|object|fn|const|struct|enum)\b)"
        R"(|(?:class|object|trait|interface|struct|enum)\s+\w+[^;]*\{\s*$|const\s+\w+\s*=\s*@import\(|proc\s+\w+\*?\s*[(\[])"
        R"(|module\s+[\w.]+\s*;|import\s+[\w.]+\s*(?::\s*[\w,\s]+)?;)"
        // Visual Basic
        R"(|(?i:(?:public\s+|private\s+)?(?:sub|function)\s+\w+\s*\(|end\s+(?:sub|function|if|class|module|select)\b|dim\s+\w+|option\s+(?:explicit|strict)\b|imports\s+[\w.]+))"
        // PowerShell
        R"(|param\s*\(|function\s+[A-Za-z]+-[A-Za-z]+|\[CmdletBinding|\$\w+\s*=\s*\S)"
        // Lisp, Scheme, Clojure
        R"(|\((?:defun|defmacro|defvar|defparameter|defconst|defcustom|define|define-module|define-syntax|defn-?|def|ns|require|use-modules|library|module)[\s)])"
        // shell function bodies
        R"(|(?:local|typeset|emulate|setopt|unsetopt|zstyle|zmodload|autoload|integer|declare|readonly|builtin|compdef|shift|return)(?:\s|$))"
        R"(|(?:if|elif|while|until)\s.*;\s*(?:then|do)\s*$|for\s+\w+\s+in\s.*;\s*do\s*$|case\s+\S+\s+in\s*$|(?:fi|done|esac|then|do|else|\}|\{)\s*$|[\w-]+\s*\(\)\s*\{)"
        R"())");
    return r;
}

// Whether the start of a text reads as program text: enough of its lines
// are lines only code has.
bool codeContent(std::string_view text)
{
    // A text reads as code when at least 5 of its lines match and they make up at least a tenth of
    // the lines read. Of 200 lines, 19 matches fail (190 < 200) and 20 pass. In a 30-line file 5
    // matches pass, while 3 fail even though 30 ≥ 30.
    constexpr int examined = 200, needed = 5;
    int lines = 0, code = 0;
    for (size_t at = 0; at < text.size() && lines < examined;) {
        const size_t newline = text.find('\n', at);
        std::string_view line = text.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
        // A last line without a newline runs to the end of the text.
        at = newline == std::string_view::npos ? text.size() : newline + 1;
        // Lines of only spaces, tabs and carriage returns are skipped and count toward neither the
        // 200 nor the ratio.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        ++lines;
        // A line the matcher abandons with RegexLimitError still counts as read but not as code.
        try {
            if (codeLine().matches(line)) ++code;
        } catch (const RegexLimitError&) {
        }
    }
    return code >= needed && code * 10 >= lines;
}

template <size_t n>
bool opensWithOneOf(std::string_view text, const std::string_view (&openings)[n])
{
    // Leading blanks and newlines are skipped, and each opening is compared as a prefix of at most
    // the next 16 bytes. Empty or all-blank text opens with none.
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    const std::string_view head = text.substr(start, 16);
    for (std::string_view opening : openings)
        if (head.substr(0, opening.size()) == opening) return true;
    return false;
}

bool codeOpening(std::string_view text)
{
    // "#!" covers every interpreter line; "#compdef" and "#autoload" open zsh function files,
    // which have no "#!" line.
    static constexpr std::string_view openings[] = {"#!", "#compdef", "#autoload", "//", "/*", "<?php", "#include", "#ifndef", "#pragma", "#define"};
    return opensWithOneOf(text, openings);
}

}  // namespace

bool readsAsRoff(std::string_view text)
{
    // The title and date requests carry a trailing space, so ".TH" must be followed by a blank to
    // match.
    static constexpr std::string_view openings[] = {".\\\"", "'\\\"", ".TH ", ".Dd "};
    return opensWithOneOf(text, openings);
}

Strings stringsOf(const QString& fileName)
{
    const QString name = fileName.toLower();
    // With no dot, lastIndexOf gives -1 and ext becomes the whole name. The dot > 0 tests below
    // then reject both a bare "py" and a lone ".py".
    const QString ext = name.mid(name.lastIndexOf(u'.') + 1);
    static const QSet<QString> lisp{"el", "lisp", "lsp", "cl", "scm", "ss", "rkt", "sld", "clj", "cljs", "cljc"};
    static const QSet<QString> tripled{"py", "pyi", "pyw", "pyx", "kt", "kts", "scala", "sc", "swift", "jl", "groovy", "gvy"};
    if (name.lastIndexOf(u'.') > 0 && lisp.contains(ext)) return Strings::lisp;
    if (name.lastIndexOf(u'.') > 0 && tripled.contains(ext)) return Strings::tripled;
    return Strings::none;
}

namespace {

// Whether a file's lower-case name is one of `names` or ends in one of
// `extensions`.
bool namedAs(const QString& name, const QSet<QString>& names, const QSet<QString>& extensions)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // The caller lower-cases the name. The extension test, like codeName's, ignores a dot at
    // position 0.
    return names.contains(name) || (dot > 0 && extensions.contains(name.mid(dot + 1)));
}

// Whether the "#!" line opening `text` names one of `programs`.
bool runBy(std::string_view text, std::initializer_list<std::string_view> programs)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text.substr(start, 2) != "#!") return false;
    // When there is no newline, the count runs past the end and substr takes the rest of the text.
    const std::string_view first = text.substr(start, text.find('\n', start) - start);
    for (const std::string_view program : programs) {
        for (size_t at = first.find(program); at != std::string_view::npos; at = first.find(program, at + 1)) {
            // A program counts only as a whole word: preceded by "/" or a space and followed by
            // the line's end, a space or "\r". "#!/bin/bash" matches "bash" but not "sh", whose
            // one hit follows "a"; "#!/bin/sh -e" and "#!/usr/bin/env zsh" match. Every occurrence
            // is tried, not just the first.
            const bool startsWord = at > 0 && (first[at - 1] == '/' || first[at - 1] == ' ');
            const bool endsWord = at + program.size() == first.size() || first[at + program.size()] == ' ' || first[at + program.size()] == '\r';
            if (startsWord && endsWord) return true;
        }
    }
    return false;
}

}  // namespace

bool expandsHashBraces(const QString& fileName)
{
    static const QSet<QString> names{"rakefile", "gemfile", "podfile", "vagrantfile", "guardfile", "fastfile"};
    static const QSet<QString> extensions{"rb", "rake", "gemspec", "ru", "erb", "coffee", "cr", "ex", "exs", "slim", "haml"};
    return namedAs(fileName.toLower(), names, extensions);
}

bool readsAsShell(const QString& fileName, std::string_view text)
{
    static const QSet<QString> names{".bashrc", ".bash_profile", ".bash_login", ".bash_logout", ".profile", ".zshrc", ".zshenv",
                                     ".zprofile", ".zlogin", ".kshrc", ".envrc"};
    static const QSet<QString> extensions{"sh", "bash", "zsh", "ksh", "dash"};
    const QString name = fileName.toLower();
    // Whole dotfile names such as ".zshrc" are matched through names, since a leading dot is never
    // an extension.
    return namedAs(name, names, extensions) || historyName(name) || runBy(text, {"sh", "bash", "zsh", "ksh", "dash"});
}

bool isHistory(const QString& fileName) { return historyName(fileName.toLower()); }

bool holdsSettings(const QString& fileName)
{
    static const QSet<QString> extensions{"ini", "cfg", "cnf", "conf", "bat", "cmd"};
    // An example's or template's copy ("dovecot-sql.conf.ext", "php.ini.dist").
    static const QSet<QString> copies{"ext", "example", "sample", "dist", "template", "default", "orig", "in", "tmpl"};
    QString name = fileName.toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only one copy suffix is removed: "php.ini.dist" becomes "php.ini" and matches "ini". A name
    // that is only ".dist" keeps its dot and matches nothing.
    if (dot > 0 && copies.contains(name.mid(dot + 1))) name.truncate(dot);
    return namedAs(name, {}, extensions);
}

bool isBatch(const QString& fileName)
{
    const QString name = fileName.toLower();
    // Only the final extension counts here, so "run.bat.example" is not a batch file, though
    // holdsSettings strips "example" and accepts it.
    return name.endsWith(QLatin1String(".bat")) || name.endsWith(QLatin1String(".cmd"));
}

// Any name with a leading dot counts, ".gitignore" as much as ".env". The name is taken as given,
// without lower-casing.
bool holdsOwnValues(const QString& fileName) { return fileName.startsWith(u'.'); }

bool isProjectDocument(const QString& fileName)
{
    static const QRegularExpression names(QStringLiteral(
        R"(^(?:readme|changelog|changes|news|install|credits|authors|thanks|copying|license|licence|contributing|hacking)(?:[._-]|$))"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Matching is case-insensitive and anchored at the name's start; the word must be followed by
    // ".", "_", "-" or the end. "LICENSE" and "README.Debian" match, while "installer.sh" and
    // "readme2" do not.
    return names.match(fileName).hasMatch();
}

bool isConfiguration(const QString& fileName, bool code)
{
    const QString name = fileName.toLower();
    // A dotfile is ruled out before code is consulted, so ".bashrc" is not configuration even when
    // it reads as code.
    if (holdsOwnValues(name)) return false;
    if (code || holdsSettings(fileName)) return true;
    static const QSet<QString> extensions{"yaml", "yml", "json", "toml", "xml", "config", "properties", "tf", "tfvars", "hcl"};
    // Without an extension: a server's configuration ("clients", "sql"),
    // as notes are named for what they are.
    return namedAs(name, {}, extensions) || name.lastIndexOf(u'.') <= 0;
}

bool joinsAdjacentStrings(const QString& fileName)
{
    static const QSet<QString> extensions{"py", "pyi", "pyw", "ipynb", "js", "mjs", "cjs", "jsx", "ts", "tsx", "vue", "svelte"};
    return namedAs(fileName.toLower(), {}, extensions);
}

bool expandsVariables(const QString& fileName, std::string_view text)
{
    QString name = fileName.toLower();
    if (name.endsWith(QLatin1String(".in"))) name.chop(3);
    static const QSet<QString> names{"makefile", "gnumakefile", "pkgbuild", "jenkinsfile"};
    static const QSet<QString> extensions{"sh",  "bash",   "zsh",    "ksh", "pl",  "pm",   "php", "ps1", "psm1",
                                          "psd1", "mk",   "groovy", "gradle", "gvy", "gy",  "gsh", "kt",  "kts", "dart", "tcl", "tk"};
    if (namedAs(name, names, extensions) || historyName(name)) return true;
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    // The "<?php" opening is checked apart from runBy, because a PHP page has no "#!" line.
    if (text.substr(start, 5) == "<?php") return true;
    return runBy(text, {"sh", "bash", "zsh", "ksh", "dash", "perl", "php"});
}

bool readsAsCode(const QString& fileName, std::string_view text)
{
    // The document-name exclusion guards only the line test: a "notes.txt" that opens with "#!" or
    // "//" still reads as code.
    return codeName(fileName) || codeOpening(text) || readsAsRoff(text) || (!documentName(fileName) && codeContent(text));
}

bool holdsMessages(const std::vector<std::string_view>& lines)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    const auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-'; };
    size_t settings = 0, phrases = 0;
    for (const std::string_view line : lines) {
        // Leading blanks, YAML's list "-" and opening quotes are skipped, so "- key: v" and
        // "\"key\": \"v\"" reach the name.
        size_t k = 0;
        while (k < line.size() && (isSpace(line[k]) || line[k] == '-' || line[k] == '"' || line[k] == '\'')) ++k;
        // A name of parts joined as identifiers join them ("field_password", "login.title", "newPassword").
        const size_t name = k;
        bool joined = false;
        // A name is joined when "_", ".", "-" or a capital follows a lower-case letter:
        // "field_password" at "_" and "newPassword" at "P". "Password" and "PASSWORD_X" are not
        // joined, and neither is "login", so such lines are skipped.
        for (; k < line.size() && isNameChar(line[k]); ++k)
            joined = joined || ((line[k] == '_' || line[k] == '.' || line[k] == '-' || std::isupper(static_cast<unsigned char>(line[k]))) && k > name &&
                                std::islower(static_cast<unsigned char>(line[k - 1])));
        if (!joined) continue;
        if (k < line.size() && (line[k] == '"' || line[k] == '\'')) ++k;
        while (k < line.size() && isSpace(line[k])) ++k;
        // An optional closing quote and blanks may come before the separator, which must be ":" or
        // "="; a setting with an empty value is not counted.
        if (k >= line.size() || (line[k] != ':' && line[k] != '=')) continue;
        ++k;
        while (k < line.size() && isSpace(line[k])) ++k;
        if (k == line.size()) continue;
        ++settings;
        // Two words with letters, or letters beyond ASCII.
        int words = 0;
        bool letter = false, high = false;
        // Running one step past the end supplies a final blank, so the last word is counted. A
        // word counts when it holds an ASCII letter or a byte of 0x80 or above: "Yeni parol" gives
        // two words, while "\"Anmelden\"," gives one and is no phrase.
        for (; k <= line.size(); ++k) {
            const char c = k < line.size() ? line[k] : ' ';
            if (isSpace(c)) {
                words += letter;
                letter = false;
            }
            letter = letter || std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
            high = high || static_cast<unsigned char>(c) >= 0x80;
        }
        phrases += words >= 2 || high;
    }
    // At least 8 phrases, making up at least half of the counted settings: 8 phrases among 16
    // settings pass, among 17 they fail.
    return phrases >= 8 && 2 * phrases >= settings;
}

}  // namespace vemra::codeFiles
