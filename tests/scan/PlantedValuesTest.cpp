#include "core/scan/Detectors.h"
#include "core/scan/nets/ContextWindow.h"
#include "core/scan/Scanner.h"

#include "ScanPrint.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>

using namespace vemra;
using namespace vemra::test;

// Random secrets planted in every notation the scanner reads, among the
// neighbours they have in real files: other settings, commands, ";" chains,
// the value written again, continuation lines, a token from another file.
// Whatever a rule does with a case, a value comes out exact or not at all,
// and nothing the scan keeps (context, labels, names, masks) shows six
// characters of any planted value in any notation.
namespace {

using Random = std::mt19937;

int pick(Random& r, int n) { return int(r() % uint32_t(n)); }
bool chance(Random& r, int percent) { return pick(r, 100) < percent; }
template <class T>
const T& oneOf(Random& r, const std::vector<T>& v)
{
    return v[size_t(pick(r, int(v.size())))];
}

QString hex(uint value, int digits) { return QString::number(value, 16).rightJustified(digits, u'0').toUpper(); }

bool isAsciiAlnum(char32_t c) { return c < 0x80 && QChar(c).isLetterOrNumber(); }

// Each character by `special` when it is not an ASCII letter or digit.
QString eachChar(const QString& value, const std::function<QString(char32_t)>& special)
{
    QString out;
    for (char32_t c : value.toUcs4()) out += isAsciiAlnum(c) ? QString(QChar(c)) : special(c);
    return out;
}

QString utf16Escapes(char32_t c, const QString& prefix)
{
    QString out;
    for (QChar unit : QString::fromUcs4(&c, 1)) out += prefix + hex(unit.unicode(), 4);
    return out;
}

QString utf8Escapes(char32_t c, const QString& prefix)
{
    QString out;
    for (char byte : QString::fromUcs4(&c, 1).toUtf8()) out += prefix + hex(static_cast<unsigned char>(byte), 2);
    return out;
}

QString percent(const QString& value, bool plusForSpace, bool everything = false)
{
    QString out;
    for (char byte : value.toUtf8()) {
        const auto b = static_cast<unsigned char>(byte);
        if (!everything && ((b < 0x80 && QChar(b).isLetterOrNumber()) || b == '-' || b == '.' || b == '_' || b == '~')) out += QChar(b);
        else if (b == ' ' && plusForSpace) out += u'+';
        else out += u'%' + hex(b, 2);
    }
    return out;
}

QString backslashed(const QString& value, const QString& escaped)
{
    QString out;
    for (QChar c : value) {
        if (escaped.contains(c)) out += u'\\';
        out += c;
    }
    return out;
}

QString jsonString(const QString& text)
{
    QString out;
    for (char32_t c : text.toUcs4()) {
        if (c == U'"' || c == U'\\') out += u'\\' + QChar(c);
        else if (c == U'\n') out += QStringLiteral("\\n");
        else if (c >= 0x80) out += utf16Escapes(c, QStringLiteral("\\u")).toLower();
        else out += QChar(c);
    }
    return out;
}

QString xmlEscaped(const QString& value, Random& r)
{
    return eachChar(value, [&](char32_t c) -> QString {
        switch (c) {
        case U'&': return QStringLiteral("&amp;");
        case U'"': return QStringLiteral("&quot;");
        case U'\'': return chance(r, 50) ? QStringLiteral("&apos;") : QStringLiteral("'");
        case U'<': return QStringLiteral("&lt;");
        case U'>': return chance(r, 50) ? QStringLiteral("&gt;") : QStringLiteral(">");
        default: break;
        }
        if (c < 0x80) return QString(QChar(c));
        return chance(r, 50) ? QStringLiteral("&#%1;").arg(uint(c)) : QString::fromUcs4(&c, 1);
    });
}

QString shellDoubleQuoted(const QString& v) { return '"' + backslashed(v, QStringLiteral("\\\"$`")) + '"'; }

// Python and JavaScript strings: the quote and backslash escaped, letters
// outside ASCII sometimes as "\xNN" (Latin-1) or "\uXXXX".
QString codeString(const QString& v, QChar quote, bool python, Random& r)
{
    QString out = quote;
    for (char32_t c : v.toUcs4()) {
        if (c == quote.unicode() || c == U'\\') out += u'\\' + QChar(c);
        else if (c >= 0x80 && c <= 0xFF && chance(r, 50)) out += QStringLiteral("\\x") + hex(c, 2).toLower();
        else if (c >= 0x80 && c <= 0xFFFF && chance(r, 40)) out += QStringLiteral("\\u") + hex(c, 4).toLower();
        else if (c > 0xFFFF && python && chance(r, 40)) out += QStringLiteral("\\U") + hex(c, 8).toLower();
        else out += QString::fromUcs4(&c, 1);
    }
    return out + quote;
}

QString yamlDoubleQuoted(const QString& v, Random& r)
{
    QString out = "\"";
    for (char32_t c : v.toUcs4()) {
        if (c == U'"' || c == U'\\') out += u'\\' + QChar(c);
        else if (c < 0x80) out += QChar(c);
        else if (c <= 0xFF && chance(r, 30)) out += QStringLiteral("\\x") + hex(c, 2);
        else if (c <= 0xFFFF && chance(r, 30)) out += QStringLiteral("\\u") + hex(c, 4);
        else out += QString::fromUcs4(&c, 1);
    }
    return out + '"';
}

// PowerShell in double quotes: "`" before the quote, "$" and itself, and
// now and then before an ordinary character, which it stands for too.
QString powerShellString(const QString& v, Random& r)
{
    QString out = "\"";
    for (QChar c : v) {
        if (c == u'"') out += chance(r, 50) ? QStringLiteral("\"\"") : QStringLiteral("`\"");
        else if (c == u'$' || c == u'`') out += u'`' + QString(c);
        else if (c.unicode() < 0x80 && !QStringView(u"0abefnrtvu").contains(c) && chance(r, 8)) out += u'`' + QString(c);
        else out += c;
    }
    return out + '"';
}

QString properties(const QString& v)
{
    return eachChar(v, [](char32_t c) -> QString {
        if (c == U'\\' || c == U':' || c == U'=' || c == U'#' || c == U'!') return u'\\' + QChar(c);
        if (c == U' ') return QStringLiteral("\\ ");
        if (c >= 0x80) return utf16Escapes(c, QStringLiteral("\\u"));
        return QString(QChar(c));
    });
}

QString hclString(const QString& v)
{
    QString out = "\"";
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == u'"' || v[i] == u'\\') out += u'\\' + QString(v[i]);
        else if ((v[i] == u'$' || v[i] == u'%') && i + 1 < v.size() && v[i + 1] == u'{') out += QString(v[i]) + v[i];
        else out += v[i];
    }
    return out + '"';
}

QString pgpassField(const QString& v) { return backslashed(v, QStringLiteral("\\:")); }

// Octal escapes of each byte of a character ("\\303\\251").
QString octalEscapes(char32_t c)
{
    QString out;
    for (char byte : QString::fromUcs4(&c, 1).toUtf8()) out += u'\\' + QString::number(static_cast<unsigned char>(byte), 8).rightJustified(3, u'0');
    return out;
}

// The value in the other notations it may be written again in nearby.
QStringList otherForms(const QString& value)
{
    return {
        percent(value, false),
        percent(value, false, true),
        percent(value, true),
        eachChar(value, octalEscapes),
        eachChar(value, [](char32_t c) { return utf16Escapes(c, QStringLiteral("\\u")); }),
        eachChar(value, [](char32_t c) { return utf8Escapes(c, QStringLiteral("\\x")).toLower(); }),
        eachChar(value, [](char32_t c) { return QStringLiteral("&#x%1;").arg(hex(c, 2)); }),
        jsonString(value),
    };
}

// --- Values -------------------------------------------------------------------

const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString digits = QStringLiteral("0123456789");
const QString punctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
const QStringList foreign{QString::fromUtf8("\u00e9"), QString::fromUtf8("\u00df"), QString::fromUtf8("\u00f8"), QString::fromUtf8("\u0416"),
                          QString::fromUtf8("\u0142"), QString::fromUtf8("\u6f22"), QString::fromUtf8("\U0001D11E")};
const std::vector<QString> words{"Lark", "Gate", "Wren", "Dale", "Moor", "Tarn", "Fjord", "Cove", "Salt", "Pepper", "Sunny", "Happy"};

// Characters of `allowed` (ASCII) and letters outside ASCII, starting with a
// letter or digit, with at least one letter and one digit: a secret.
QString randomValue(Random& r, const QString& allowed, bool foreignLetters)
{
    // Characters as a user counts them: a letter beyond the BMP is one.
    const int length = 8 + pick(r, 15);
    for (;;) {
        QString v;
        v += oneOf(r, std::vector<QChar>{letters[pick(r, int(letters.size()))], digits[pick(r, 10)]});
        while (v.size() - std::count_if(v.begin(), v.end(), [](QChar c) { return c.isHighSurrogate(); }) < length) {
            const int roll = pick(r, 100);
            if (roll < 40) v += letters[pick(r, int(letters.size()))];
            else if (roll < 60) v += digits[pick(r, 10)];
            else if (roll < 70 && foreignLetters) v += foreign[pick(r, int(foreign.size()))];
            else if (!allowed.isEmpty()) v += allowed[pick(r, int(allowed.size()))];
        }
        bool letter = false, digit = false;
        for (QChar c : v) letter |= c.isLetter(), digit |= c.isDigit();
        if (letter && digit && !v.endsWith(u' ')) return v;
    }
}

QString passphrase(Random& r, bool commas)
{
    QString v = oneOf(r, words);
    const int n = 2 + pick(r, 3);
    for (int k = 0; k < n; ++k) v += (commas && k == 1 ? QStringLiteral(", ") : QStringLiteral(" ")) + oneOf(r, words);
    return v + ' ' + QString::number(pick(r, 90) + 10);
}

QString token(Random& r)
{
    const QString alnum = letters + digits;
    QString t = "ghp_";
    for (int k = 0; k < 36; ++k) t += alnum[pick(r, int(alnum.size()))];
    return t;
}

// --- Carriers -----------------------------------------------------------------

enum class Family { shell, yaml, json, code, markup, notes, properties, powershell, hcl, pgpass, csv, tsv };

// A value as a carrier writes it: its lines and the forms the value takes there.
struct Written {
    QStringList lines;
    QStringList forms;
};

struct Carrier {
    const char* name;
    QString file;
    Family family;
    // False where no rule is meant to find the value (a snake_case name, a
    // JSON key): only the context's mask hides it beside another finding.
    bool found;
    // False where the rule may cut the value short (a passphrase with a
    // remark in it): only the masks are checked.
    bool exact;
    std::function<std::optional<Written>(const QString& value, Random& r)> write;
    // The characters besides letters and digits the value may hold.
    QString allowed;
    bool foreignLetters = true;
    bool passphrase = false;
};

const QString all = punctuation + ' ';
const QString noSpace = punctuation;
// What a shell word or an unquoted value may hold without quotes, and what
// it holds escaped.
const QString shellWord = QStringLiteral("@%+=:./_-");
const QString shellEscaped = QStringLiteral(";&|<>$\\");
const QString plainWord = QStringLiteral("!#$%&*+-./:;<=>?@^_|~");

// Neighbours of a shell assignment on its line.
QString shellPrefix(Random& r)
{
    return oneOf(r, std::vector<QString>{"", "", "export ", "A=1; B=2; ", "APP_ENV=prod ", "cd /srv/app && ", "env LANG=C ",
                                         "DB_USER=svc_app; "});
}

QString shellSuffix(Random& r)
{
    return oneOf(r, std::vector<QString>{"", "", " ./migrate.sh", "; echo done", " && make deploy", " # rotated in May",
                                         " APP_ENV=prod", " bin/rails db:migrate"});
}

const QStringList envNames{"DB_PASSWORD", "API_TOKEN", "DEPLOY_KEY", "SMTP_PASS", "AWS_SECRET", "REDIS_PWD", "APP_SECRET_KEY"};

Written one(QString line, QString form) { return Written{{std::move(line)}, {std::move(form)}}; }

// A value cut in two after its fourth character or later, as a rule needs a
// literal of four to begin with; nothing for a shorter one.
std::pair<QString, QString> splitAfterFour(const QString& v, Random& r)
{
    const QList<uint> scalars = v.toUcs4();
    if (scalars.size() < 5) return {};
    const qsizetype at = 4 + pick(r, int(scalars.size()) - 4);
    const auto part = [&](qsizetype from, qsizetype n) { return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.data()) + from, n); };
    return {part(0, at), part(at, scalars.size() - at)};
}

// --- Values read as the shell and the languages read them ------------------

QString wordsPassword(Random& r);

// A shell word in single quotes, a quote in it as "'\''".
QString shellSingleQuoted(const QString& v) { return '\'' + QString(v).replace(u'\'', QStringLiteral("'\\''")) + '\''; }

// How a language writes a number in octal: "\\NNN", with fewer digits where
// no octal digit follows.
QString octalNumber(uint n, QChar next)
{
    const QString digits = QString::number(n, 8);
    return u'\\' + (next >= u'0' && next <= u'7' ? digits.rightJustified(3, u'0') : digits);
}

// A double-quoted string with characters written as octal escapes now and
// then: in Python a character's number (to "\\777"), elsewhere its UTF-8
// bytes; `always` are always written so (what would interpolate).
QString octalString(const QString& v, bool bytes, const QString& always, Random& r)
{
    const QList<uint> scalars = v.toUcs4();
    QString out = "\"";
    for (qsizetype k = 0; k < scalars.size(); ++k) {
        const char32_t c = scalars[k];
        const QChar next = k + 1 < scalars.size() && scalars[k + 1] < 0x80 ? QChar(scalars[k + 1]) : QChar();
        const bool ascii = c < 0x80;
        const bool octal = always.contains(QChar(c)) || (ascii && !isAsciiAlnum(c) && chance(r, 40)) || (ascii && chance(r, 10)) ||
                           (!ascii && (bytes || c <= 0777) && chance(r, 50));
        if (!octal) {
            out += c == U'"' || c == U'\\' ? u'\\' + QString(QChar(c)) : QString::fromUcs4(&c, 1);
            continue;
        }
        if (!bytes) {
            out += octalNumber(c, next);
            continue;
        }
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        for (qsizetype b = 0; b < utf8.size(); ++b)
            out += octalNumber(static_cast<unsigned char>(utf8[b]), b + 1 < utf8.size() ? QChar(u'0') : next);
    }
    return out + '"';
}

// A command that an assignment is glued to: "&&", "||", "|", "&", ";" or "(".
const std::vector<QString> gluedBefore{"cd /srv/app&&", "make build||", "ls -la|", "sleep 5&", "cd /srv/app;", "("};

std::vector<Carrier> readingCarriers()
{
    std::vector<Carrier> c;
    const auto envName = [](Random& r) { return envNames[pick(r, int(envNames.size()))]; };
    // A word of quoted parts, a quote in it written as "'\''".
    c.push_back({"shell, quote in quotes", "deploy.sh", Family::shell, true, true, [=](const QString& v, Random& r) -> std::optional<Written> {
                     if (!v.contains(u'\'')) return std::nullopt;
                     const QString w = shellSingleQuoted(v);
                     return one(shellPrefix(r) + envName(r) + '=' + w + shellSuffix(r), w);
                 }, all});
    c.push_back({"notes, quote in quotes", "notes.txt", Family::notes, true, true, [=](const QString& v, Random& r) -> std::optional<Written> {
                     if (!v.contains(u'\'')) return std::nullopt;
                     const QString w = shellSingleQuoted(v);
                     return one(envName(r) + '=' + w + " psql -h db.example.test -U app", w);
                 }, all});
    // Glued to the command before it, as after a blank.
    c.push_back({"history, glued before", ".bash_history", Family::shell, true, true, [=](const QString& v, Random& r) {
                     const QString w = chance(r, 60) ? backslashed(v, shellEscaped + "' ") : shellSingleQuoted(v);
                     const QString glue = oneOf(r, gluedBefore);
                     const QString assignment = envName(r) + '=' + w;
                     return std::optional(one(glue + assignment + (glue == "(" ? oneOf(r, std::vector<QString>{")", " ./migrate.sh)"}) : " restic snapshots"), w));
                 }, shellWord + shellEscaped + "' "});
    c.push_back({"notes, glued before", "notes.txt", Family::notes, true, true, [=](const QString& v, Random& r) {
                     const QString w = QString(v).replace(u' ', QStringLiteral("\\ "));
                     const QString glue = oneOf(r, std::vector<QString>{"cd ~&&", "cd /srv/app||", "ls|", "cd /srv;", "("});
                     return std::optional(one(glue + envName(r) + '=' + w + (glue == "(" ? ")" : " restic snapshots"), w));
                 }, shellWord + ' '});
    // Octal escapes: a character's number in Python, bytes in C, Ruby and Perl.
    c.push_back({"Python, octal", "app.py", Family::code, true, true, [](const QString& v, Random& r) {
                     const QString w = octalString(v, false, {}, r);
                     return std::optional(one("password = " + w, w));
                 }, all});
    c.push_back({"C, octal", "main.c", Family::code, true, true, [](const QString& v, Random& r) {
                     const QString w = octalString(v, true, {}, r);
                     return std::optional(one("static const char *password = " + w + ';', w));
                 }, all});
    c.push_back({"Ruby, octal", "deploy.rb", Family::code, true, true, [](const QString& v, Random& r) {
                     // "#" before what it would interpolate is written in octal.
                     const QString w = octalString(v, true, QStringLiteral("#"), r);
                     return std::optional(one("  password = " + w, w));
                 }, all});
    c.push_back({"Perl, octal", "deploy.pl", Family::code, true, true, [](const QString& v, Random& r) {
                     const QString w = octalString(v, true, QStringLiteral("$@"), r);
                     return std::optional(one("my $password = " + w + ';', w));
                 }, all});
    // A zsh history's lines: a time stamp, then the command, one with a
    // password option among them (words alone: no shape gives it away).
    c.push_back({"zsh history, commands", ".zsh_history", Family::shell, true, true, [=](const QString& v, Random& r) {
                     const QString w = chance(r, 60) ? backslashed(v, shellEscaped + "' ") : shellSingleQuoted(v);
                     const auto stamp = [&] { return QStringLiteral(": %1:%2;").arg(1700000000 + pick(r, 90000000)).arg(pick(r, 30)); };
                     const QString assignment = envName(r) + '=' + w;
                     const QString command = oneOf(r, std::vector<QString>{assignment + " ./send", oneOf(r, gluedBefore) + assignment + " ./send",
                                                                           "export " + assignment + " && git push origin main", assignment + "|tee -a log"});
                     const QString option = wordsPassword(r);
                     return std::optional(Written{{stamp() + "ls -la", stamp() + (command.startsWith(u'(') ? command + ')' : command),
                                                   stamp() + oneOf(r, std::vector<QString>{"mysql -u root -p", "sshpass -p ", "cd /srv&&mysql -p"}) +
                                                       option + " -h db01",
                                                   stamp() + "git status"},
                                                  {w, option}});
                 }, shellWord + shellEscaped + "' "});
    // Batch files: a command's words, and a variable's value to the line's end.
    c.push_back({"batch, command line", "deploy.cmd", Family::notes, true, true, [=](const QString& v, Random& r) {
                     if (chance(r, 30)) return std::optional(one("@SET " + envName(r) + '=' + v, v));
                     return std::optional(one(oneOf(r, std::vector<QString>{"mongosh --password=", "mysqldump --password=", "restic --password="}) + v +
                                                  " --host mysql01.lan",
                                              v));
                 }, QStringLiteral("!#$*+-./:=?@_~")});
    return c;
}

// --- Credential-named places ------------------------------------------------
// Places that a name, a heading or a command gives a value, whatever its
// shape: cells under a heading that holds a credential word, elements named
// by one, and the password arguments of common tools.

// Headings as tables and exports name a credential's column.
QString credentialHeading(Random& r)
{
    return oneOf(r, std::vector<QString>{"password", "Password (old)", "API key", "login_password", "Root Password", "Secret", "DB password"});
}

QString separatorOf(Family family) { return family == Family::tsv ? QStringLiteral("\t") : QStringLiteral(","); }

// A CSV or TSV cell: quoted when it holds the separator, a quote or blanks at its ends.
QString separatedCell(const QString& v, const QString& separator)
{
    if (!v.contains(separator) && !v.contains(u'"') && v.trimmed() == v) return v;
    return '"' + QString(v).replace(u'"', QStringLiteral("\"\"")) + '"';
}

// A row of an export of accounts: site, user, credential, remark. A quoted
// site may run over two lines.
Written accountRow(const QString& v, Family family, Random& r)
{
    const QString s = separatorOf(family);
    const QString cell = separatedCell(v, s);
    const QString rest = s + "ops" + s + cell + s + oneOf(r, std::vector<QString>{"", "rotated in May", "see wiki"});
    if (chance(r, 25)) return Written{{"\"Web shop,", "staging\"" + rest}, {cell}};
    const QString site = oneOf(r, std::vector<QString>{"db1.example.test", "mail", "https://git.example.test/login", "vpn"});
    return Written{{site + rest}, {cell}};
}

QString accountHeader(Family family, Random& r)
{
    const QString s = separatorOf(family);
    return "site" + s + "username" + s + credentialHeading(r) + s + "notes";
}

// An HTML table's last row, its header holding a credential word.
Written htmlTable(const QString& v, Random& r)
{
    const QString w = xmlEscaped(v, r), heading = credentialHeading(r);
    if (chance(r, 50))
        return Written{{"<table>", "<tr><th>Host</th><th>User</th><th>" + heading + "</th></tr>",
                        "<tr><td>db1.example.test</td><td>ops</td><td>" + w + "</td></tr>"},
                       {w}};
    return Written{{"<table>", "  <thead><tr><th>Host</th><th><b>" + heading + "</b></th></tr></thead>", "  <tr>",
                    "    <td>db1.example.test</td>", "    <td>" + w + "</td>"},
                   {w}};
}

// A Markdown table's last row, its header holding a credential word.
std::optional<Written> markdownTable(const QString& v, Random& r)
{
    if (v.contains(u'|') || v.trimmed() != v) return std::nullopt;
    return Written{{"| Service | User | " + credentialHeading(r) + " |", "|---|---|---|", "| db1.example.test | ops | " + v + " |"}, {}};
}

// An element named by its "name" or "key" attribute.
Written namedElement(const QString& v, Random& r)
{
    const QString w = xmlEscaped(v, r);
    if (chance(r, 50))
        return one("    <string name=\"" + oneOf(r, std::vector<QString>{"api_key", "db_password", "stripe_secret", "mapsApiKey"}) +
                       "\"" + (chance(r, 30) ? " translatable=\"false\"" : "") + ">" + w + "</string>",
                   w);
    return one("  <entry key=\"" + oneOf(r, std::vector<QString>{"db.password", "smtp.secret", "api.token", "jdbc.password"}) + "\">" + w +
                   "</entry>",
               w);
}

// A property's value after its credential "<name>", or a list's after its "<key>".
Written namedValue(const QString& v, Random& r)
{
    const QString w = xmlEscaped(v, r);
    const QString name = oneOf(r, std::vector<QString>{"javax.jdo.option.ConnectionPassword", "fs.s3a.secret.key", "hive.server2.keystore.password",
                                                       "dfs.web.authentication.signature.secret"});
    switch (pick(r, 3)) {
    case 0: return Written{{"<property>", "  <name>" + name + "</name>", "  <value>" + w + "</value>"}, {w}};
    case 1: return one("<property><name>" + name + "</name><value>" + w + "</value></property>", w);
    default: return Written{{"    <key>" + oneOf(r, std::vector<QString>{"Password", "APIToken", "ClientSecret"}) + "</key>", "    <string>" + w + "</string>"}, {w}};
    }
}

// A shell word for the value: as it is when plain, else quoted.
QString shellQuoted(const QString& v, Random& r)
{
    static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9._+-]+$"));
    if (plainWord.match(v).hasMatch() && chance(r, 50)) return v;
    return v.contains(u'\'') ? shellDoubleQuoted(v) : '\'' + v + '\'';
}

// The password argument of a command.
Written toolArgument(const QString& v, Random& r)
{
    const QString q = shellQuoted(v, r);
    QString line;
    switch (pick(r, 9)) {
    case 0: line = "7z a -p" + q + " backup.7z docs/"; break;
    case 1: line = "zip -r -P " + q + " backup.zip docs/"; break;
    case 2: line = "unzip -P " + q + " backup.zip -d restore/"; break;
    case 3: line = "ldapsearch -x -H ldap://ldap.example.test -D 'cn=admin,dc=example,dc=test' -w " + q + " -b 'dc=example,dc=test'"; break;
    case 4: line = "ldapmodify -x -D cn=admin,dc=example,dc=test -w" + q + " -f users.ldif"; break;
    case 5: line = "htpasswd -b" + oneOf(r, std::vector<QString>{"", "c", "B"}) + " /etc/nginx/.htpasswd admin " + q + (chance(r, 50) ? " && systemctl reload nginx" : ""); break;
    case 6: line = "htpasswd -nb admin " + q + " > .htpasswd"; break;
    case 7: line = "echo " + q + " | sudo -S systemctl restart app"; break;
    default: {
        // Words echoed unquoted are joined by one space.
        static const QRegularExpression plainWords(QStringLiteral("^[A-Za-z0-9._+-]+(?: [A-Za-z0-9._+-]+)*$"));
        line = "cd /srv && echo " + (plainWords.match(v).hasMatch() ? v : q) + " | sudo -S -v";
    }
    }
    return one(line, q);
}

// "net use" with its password before or after the user.
std::optional<Written> netUse(const QString& v, Random& r)
{
    if (v.contains(u'"') || v == "*") return std::nullopt;
    const QString w = v.contains(u' ') || v.startsWith(u'/') || chance(r, 30) ? '"' + v + '"' : v;
    switch (pick(r, 3)) {
    case 0: return one("net use Z: \\\\fs01.example.test\\share " + w + " /user:CORP\\ops /persistent:no", w);
    case 1: return one("net use \\\\fs01.example.test\\ipc$ " + w + " /user:ops", w);
    default: return one("NET USE \\\\fs01\\backup /USER:ops " + w, w);
    }
}

// What "ConvertTo-SecureString" is given as plain text.
Written secureString(const QString& v, Random& r)
{
    const QString w = chance(r, 50) ? powerShellString(v, r) : '\'' + QString(v).replace("'", "''") + '\'';
    switch (pick(r, 3)) {
    case 0: return one("$pw = ConvertTo-SecureString " + w + " -AsPlainText -Force", w);
    case 1: return one("$cred = New-Object PSCredential('ops', (ConvertTo-SecureString -String " + w + " -AsPlainText -Force))", w);
    default: return one("$SecurePassword = ConvertTo-SecureString " + w + " -AsPlainText -Force", w);
    }
}

// SQL's passwords of users and roles; on a command line, in a client's statement.
std::optional<Written> sqlPassword(const QString& v, Family family, Random& r)
{
    const QString q = '\'' + QString(v).replace("'", "''") + '\'';
    QString statement;
    QString form = q;
    // (A client's statement in double quotes holds no double quote.)
    switch (pick(r, family == Family::shell ? 6 : 7)) {
    case 0: statement = "CREATE USER 'app'@'%' IDENTIFIED BY " + q + ";"; break;
    case 1: statement = "ALTER USER 'app'@'localhost' IDENTIFIED WITH mysql_native_password BY " + q + ";"; break;
    case 2: statement = "CREATE ROLE app WITH LOGIN PASSWORD " + q + ";"; break;
    case 3: statement = "alter role app password " + q + ";"; break;
    case 4: statement = "CREATE USER app WITH ENCRYPTED PASSWORD " + q + ";"; break;
    case 5: statement = "GRANT ALL PRIVILEGES ON app.* TO 'app'@'%' IDENTIFIED BY " + q + ";"; break;
    default: {
        if (v.contains(u'"')) return std::nullopt;
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_$#]*$"));
        form = identifier.match(v).hasMatch() ? v : '"' + v + '"';
        statement = "create user scott identified by " + form + ";";
    }
    }
    if (family != Family::shell) return one(statement, form);
    if (statement.contains(u'"') || v.contains(u'\\') || v.contains(u'$') || v.contains(u'`')) return std::nullopt;
    return one("mysql -u root -e \"" + statement + "\"", form);
}

void addPlaceCarriers(std::vector<Carrier>& c)
{
    const auto separated = [](Family family) {
        return [family](const QString& v, Random& r) -> std::optional<Written> {
            QStringList lines{accountHeader(family, r)};
            for (int k = pick(r, 3); k > 0; --k) lines.append("web" + QString::number(k) + separatorOf(family) + "ops" + separatorOf(family) + separatorOf(family));
            const Written row = accountRow(v, family, r);
            return Written{lines + row.lines, row.forms};
        };
    };
    c.push_back({"CSV, credential column", "accounts.csv", Family::csv, false, true, separated(Family::csv), all});
    c.push_back({"TSV, credential column", "accounts.tsv", Family::tsv, false, true, separated(Family::tsv), all});
    c.push_back({"markdown table, credential heading", "servers.md", Family::notes, false, true, markdownTable, all});
    c.push_back({"HTML table, credential heading", "servers.html", Family::markup, false, true,
                 [](const QString& v, Random& r) { return std::optional(htmlTable(v, r)); }, all});
    c.push_back({"element named by an attribute", "strings.xml", Family::markup, false, true,
                 [](const QString& v, Random& r) { return std::optional(namedElement(v, r)); }, all});
    c.push_back({"property's name, then value", "hive-site.xml", Family::markup, false, true,
                 [](const QString& v, Random& r) { return std::optional(namedValue(v, r)); }, all});
    c.push_back({"tool's password argument", "backup.sh", Family::shell, false, true,
                 [](const QString& v, Random& r) { return std::optional(toolArgument(v, r)); }, all});
    c.push_back({"net use", "mount.txt", Family::notes, false, true, netUse, all});
    c.push_back({"ConvertTo-SecureString", "connect.ps1", Family::powershell, false, true,
                 [](const QString& v, Random& r) { return std::optional(secureString(v, r)); }, all});
    c.push_back({"SQL password", "init.sql", Family::notes, false, true,
                 [](const QString& v, Random& r) { return sqlPassword(v, Family::notes, r); }, all});
}

// --- Setting names and code spans ----------------------------------------------
// A label word as a part of a setting's name, joined by "_" or "." or as a
// hump, with other parts before or after it, in any case, which labels a
// value as a word joined by a blank does; and an assignment in a note's code
// span, which ends at the closing backtick as at a line's end.

const std::vector<QString> joinedNames{"db_password",   "password_db",        "smtpPassword",    "secret_key",      "mail.smtp.password",
                                       "SMTPPassword",  "ldap_bind_password", "Mail.Smtp.Passwd", "redisPassphrase", "api_key_v2",
                                       "clientSecret_prod", "wifi.PSK_passphrase", "Vault_Token",   "backup.gpg.passphrase", "pgPwd",
                                       "secretKey",     "passwd.smtp",        "tokenSecret"};

void addNameAndSpanCarriers(std::vector<Carrier>& c)
{
    const auto name = [](Random& r) { return oneOf(r, joinedNames); };
    // (In notes "name=a;b=c" is a list of settings.)
    c.push_back({"note, joined name", "servers.txt", Family::notes, true, true, [=](const QString& v, Random& r) -> std::optional<Written> {
                     // Prose: a mark after the word ends the sentence, not the password.
                     if (QStringView(u".,;:!?)]").contains(v.back())) return std::nullopt;
                     return one(name(r) + oneOf(r, std::vector<QString>{" = ", ": "}) + v, v);
                 }, QStringLiteral("!#$%&*+-./:<>?@^_|~")});
    c.push_back({"YAML, joined name", "application.yml", Family::yaml, true, true, [=](const QString& v, Random& r) -> std::optional<Written> {
                     if (v.contains(QLatin1String(": ")) || v.contains(QLatin1String(" #"))) return std::nullopt;
                     return Written{{"spring:", "  mail:", "    host: smtp.example.test", "    " + name(r) + ": " + v}, {v}};
                 }, QStringLiteral("!$%&*+-./:;<=>?@^_|~")});
    c.push_back({".properties, joined name", "mail.properties", Family::properties, true, true, [=](const QString& v, Random& r) {
                     const QString w = properties(v);
                     return std::optional(one(name(r) + oneOf(r, std::vector<QString>{"=", " = ", ": "}) + w, w));
                 }, all});
    c.push_back({"INI, joined name", "relay.ini", Family::notes, true, true, [=](const QString& v, Random& r) -> std::optional<Written> {
                     // (A rule takes a first word of four characters.)
                     if (v.toUcs4().mid(0, 4).contains(U' ')) return std::nullopt;
                     return Written{{"[relay]", "host = smtp.example.test", name(r) + " = " + v}, {v}};
                 }, QStringLiteral("!$%*+-./:=?@^_~ ")});
    // A code span holds no backtick; in a shell's single quotes a quote is "'\''".
    c.push_back({"code span, quoted assignment", "setup.md", Family::notes, true, true, [](const QString& v, Random& r) -> std::optional<Written> {
                     if (v.contains(u'`')) return std::nullopt;
                     const QString w = shellSingleQuoted(v);
                     const QString name = envNames[pick(r, int(envNames.size()))];
                     return one(oneOf(r, std::vector<QString>{"Run ", "- ", "1. Set ", ""}) + "`" + oneOf(r, std::vector<QString>{"export ", ""}) + name +
                                    '=' + w + oneOf(r, std::vector<QString>{"", " ./deploy.sh"}) + "`" +
                                    oneOf(r, std::vector<QString>{"", " first.", ", then `make`."}),
                                w);
                 }, all});
    c.push_back({"code span, plain assignment", "README.txt", Family::notes, true, true, [](const QString& v, Random& r) {
                     const QString name = envNames[pick(r, int(envNames.size()))];
                     return std::optional(one(oneOf(r, std::vector<QString>{"Run `", "Then `", "`"}) + oneOf(r, std::vector<QString>{"export ", ""}) + name +
                                                  '=' + v + oneOf(r, std::vector<QString>{"`", " psql -h db`", " ./send`"}) +
                                                  oneOf(r, std::vector<QString>{"", " once.", " (see below)"}),
                                              v));
                 }, shellWord});
}

std::vector<Carrier> carriers()
{
    std::vector<Carrier> c;
    addNameAndSpanCarriers(c);
    const auto envName = [](Random& r) { return envNames[pick(r, int(envNames.size()))]; };
    c.push_back({"env, double quotes", ".env", Family::shell, true, true, [=](const QString& v, Random& r) {
                     const QString w = shellDoubleQuoted(v);
                     return std::optional(one(shellPrefix(r) + envName(r) + '=' + w + shellSuffix(r), w));
                 }, all});
    c.push_back({"env, single quotes", "deploy.sh", Family::shell, true, true, [=](const QString& v, Random& r) -> std::optional<Written> {
                     if (v.contains(u'\'')) return std::nullopt;
                     const QString w = '\'' + v + '\'';
                     return one(shellPrefix(r) + envName(r) + '=' + w + shellSuffix(r), w);
                 }, all});
    c.push_back({"env, unquoted", "run.sh", Family::shell, true, true, [=](const QString& v, Random& r) {
                     return std::optional(one(shellPrefix(r) + envName(r) + '=' + v + shellSuffix(r), v));
                 }, shellWord});
    c.push_back({"env, unquoted, continued", "migrate.sh", Family::shell, true, true, [=](const QString& v, Random& r) {
                     return std::optional(Written{{shellPrefix(r) + envName(r) + '=' + v + " \\", "  ./migrate.sh --all"}, {v}});
                 }, shellWord});
    c.push_back({"YAML, double quotes", "db.yaml", Family::yaml, true, true, [](const QString& v, Random& r) {
                     const QString w = yamlDoubleQuoted(v, r);
                     return std::optional(one("  password: " + w, w));
                 }, all});
    c.push_back({"YAML, single quotes", "db.yml", Family::yaml, true, true, [](const QString& v, Random&) {
                     const QString w = '\'' + QString(v).replace("'", "''") + '\'';
                     return std::optional(one("  password: " + w, w));
                 }, all});
    c.push_back({"YAML, plain", "compose.yaml", Family::yaml, true, true, [](const QString& v, Random&) -> std::optional<Written> {
                     if (v.contains(QLatin1String(": ")) || v.contains(QLatin1String(" #"))) return std::nullopt;
                     return one("      password: " + v, v);
                 }, QStringLiteral("!$%&*+-./:;<=>?@^_|~")});
    c.push_back({"YAML, snake_case name", "compose.yml", Family::yaml, false, true, [](const QString& v, Random&) -> std::optional<Written> {
                     if (v.contains(QLatin1String(": ")) || v.contains(QLatin1String(" #"))) return std::nullopt;
                     return one("      POSTGRES_PASSWORD: " + v, v);
                 }, QStringLiteral("!$%&*+-./:;<=>?@^_|~")});
    c.push_back({"JSON key", "settings.json", Family::json, false, true, [](const QString& v, Random&) {
                     const QString w = '"' + jsonString(v) + '"';
                     return std::optional(one("  \"password\": " + w + ',', w));
                 }, all});
    c.push_back({"chat JSON", "chat.json", Family::json, true, true, [](const QString& v, Random&) {
                     const QString w = jsonString(shellDoubleQuoted(v));
                     return std::optional(one(R"(  {"role": "user", "text": "the box\npassword: )" + w + R"(\nthanks"},)", w));
                 }, all});
    c.push_back({"notebook", "analysis.ipynb", Family::json, true, true, [](const QString& v, Random& r) {
                     const QString w = jsonString(codeString(v, chance(r, 50) ? u'\'' : u'"', true, r));
                     return std::optional(one(R"(    "db = connect(host=\"pg\", password=)" + w + R"()\n",)", w));
                 }, all});
    c.push_back({"Python", "app.py", Family::code, true, true, [](const QString& v, Random& r) {
                     const QString w = codeString(v, chance(r, 50) ? u'\'' : u'"', true, r);
                     return std::optional(one("db = connect(host='pg', password=" + w + ')', w));
                 }, all});
    c.push_back({"JavaScript", "config.js", Family::code, true, true, [](const QString& v, Random& r) {
                     const QString w = codeString(v, chance(r, 50) ? u'\'' : u'"', false, r);
                     return std::optional(one("  password: " + w + ',', w));
                 }, all});
    c.push_back({"Python, snake_case name", "settings.py", Family::code, false, true, [](const QString& v, Random& r) {
                     const QString w = codeString(v, u'"', true, r);
                     return std::optional(one("db_password = " + w, w));
                 }, all});
    // (A value written as it is holds no backslash in double quotes, which
    // a notation's escape would read.)
    c.push_back({"ini, snake_case name", "aws.cfg", Family::notes, false, true, [](const QString& v, Random&) -> std::optional<Written> {
                     if (v.contains(u'"') && v.contains(u'\\')) return std::nullopt;
                     return one("aws_secret = " + v, v);
                 }, noSpace});
    c.push_back({"XML attribute", "settings.xml", Family::markup, true, true, [](const QString& v, Random& r) {
                     const QString w = xmlEscaped(v, r);
                     return std::optional(one("<login user=\"ops\" password=\"" + w + "\" />", w));
                 }, all});
    c.push_back({"XML key and value", "Web.config", Family::markup, false, true, [](const QString& v, Random& r) {
                     const QString w = xmlEscaped(v, r);
                     return std::optional(one("    <add key=\"password\" value=\"" + w + "\" />", w));
                 }, all});
    c.push_back({"connection string", "App.config", Family::markup, true, true, [](const QString& v, Random& r) {
                     const QString w = xmlEscaped(QString(v).replace(u'"', QStringLiteral("\"\"")), r);
                     return std::optional(
                         one("<add name=\"Main\" connectionString=\"Server=db;Database=app;User Id=app;Password=&quot;" + w + "&quot;;\" />", w));
                 }, all});
    c.push_back({".properties", "app.properties", Family::properties, true, true, [](const QString& v, Random&) {
                     const QString w = properties(v);
                     return std::optional(one("db.password=" + w, w));
                 }, all});
    c.push_back({".properties, continued", "app.properties", Family::properties, true, true, [](const QString& v, Random& r) {
                     const QString w = properties(v);
                     // Cut between two characters of the value, never inside an escape.
                     const QStringList parts = [&] {
                         for (;;) {
                             const qsizetype at = 1 + pick(r, int(w.size()) - 1);
                             if (w[at - 1] != u'\\' && !(w[at - 1].isHighSurrogate()) && !w.left(at).contains(QRegularExpression("\\\\u[0-9A-F]{0,3}$")))
                                 return QStringList{w.left(at), w.mid(at)};
                         }
                     }();
                     return std::optional(Written{{"api.token=" + parts[0] + "\\", "    " + parts[1]}, {w, parts[0], parts[1]}});
                 }, noSpace});
    c.push_back({"query string", "app.conf", Family::notes, true, true, [](const QString& v, Random&) {
                     const QString w = percent(v, false);
                     return std::optional(one("url = jdbc:mysql://db.example.test:3306/app?user=app&password=" + w + "&useSSL=false", w));
                 }, all});
    c.push_back({"form body", "login.sh", Family::shell, true, true, [](const QString& v, Random&) {
                     const QString w = percent(v, true);
                     return std::optional(one("curl -d \"user=app&password=" + w + "&remember=1\" https://example.test/login", w));
                 }, all});
    c.push_back({"URL user information", "notes.txt", Family::notes, true, true, [](const QString& v, Random&) {
                     const QString w = percent(v, false);
                     return std::optional(one("git clone https://ops:" + w + "@git.example.org/app.git", w));
                 }, all});
    c.push_back({"markdown table", "notes.md", Family::notes, true, true, [](const QString& v, Random&) -> std::optional<Written> {
                     if (v.contains(u'|')) return std::nullopt;
                     const QString w = backslashed(v, QStringLiteral("\\\""));
                     return one("| prod | password: \"" + w + "\" | ops |", w);
                 }, all});
    c.push_back({"markdown code", "servers.md", Family::notes, true, true, [](const QString& v, Random&) -> std::optional<Written> {
                     // Markdown's code spans have no escapes: a backslash is text, which other notes escape.
                     if (v.contains(u'`') || v.contains(u'\\')) return std::nullopt;
                     return one("- root password: `" + v + '`', v);
                 }, all});
    c.push_back({"note, plain", "todo.txt", Family::notes, true, true, [](const QString& v, Random&) -> std::optional<Written> {
                     // Prose: a mark after the word ends the sentence, not the password.
                     if (QStringView(u".,;:!?)]").contains(v.back())) return std::nullopt;
                     return one("password: " + v, v);
                 }, plainWord});
    c.push_back({"note, passphrase", "wifi.txt", Family::notes, true, false, [](const QString& v, Random&) {
                     return std::optional(one("wifi password: " + v, v));
                 }, {}, false, true});
    c.push_back({"PowerShell", "deploy.ps1", Family::powershell, true, true, [](const QString& v, Random& r) {
                     const QString w = powerShellString(v, r);
                     return std::optional(one("$Password = " + w, w));
                 }, all});
    c.push_back({"PowerShell, environment", "profile.ps1", Family::powershell, true, true, [](const QString& v, Random& r) {
                     const QString w = powerShellString(v, r);
                     return std::optional(one("$env:DEPLOY_TOKEN = " + w, w));
                 }, all});
    c.push_back({"HCL", "main.tf", Family::hcl, true, true, [](const QString& v, Random&) {
                     const QString w = hclString(v);
                     return std::optional(one("  password = " + w, w));
                 }, all});
    c.push_back({".pgpass", ".pgpass", Family::pgpass, true, true, [](const QString& v, Random& r) {
                     const QString w = pgpassField(v);
                     QStringList lines{"# hostname:port:database:username:password"};
                     for (int k = pick(r, 4); k > 0; --k) lines.append(QStringLiteral("db%1.example.test:5432:*:report:*").arg(k));
                     lines.append("db.example.test:5432:orders:app:" + w);
                     return std::optional(Written{lines, {w}});
                 }, noSpace});

    // --- Values that end with their syntax --------------------------------------
    // Unquoted shell words, in scripts and histories: glued to what the shell
    // ends a word with, with characters escaped, or going on after a
    // backslash at the line's end.
    const auto glued = [](Random& r) { return oneOf(r, std::vector<QString>{";psql -h db", "&&make deploy", "|tee -a log", ">/dev/null", "<in.txt", "&"}); };
    c.push_back({"history, glued", ".bash_history", Family::shell, true, true, [=](const QString& v, Random& r) {
                     const QString w = backslashed(v, shellEscaped);
                     return std::optional(one(shellPrefix(r) + envName(r) + '=' + w + glued(r), w));
                 }, shellWord + shellEscaped});
    c.push_back({"zsh history", ".zsh_history", Family::shell, true, true, [=](const QString& v, Random& r) {
                     const QString w = backslashed(v, shellEscaped);
                     return std::optional(one(": 1717171717:0;export " + envName(r) + '=' + w + glued(r), w));
                 }, shellWord + shellEscaped});
    c.push_back({"shell, continued word", "deploy.sh", Family::shell, true, true, [=](const QString& v, Random& r) {
                     const qsizetype at = 1 + pick(r, int(v.size()) - 1);
                     if (v[at - 1].isHighSurrogate()) return std::optional<Written>();
                     return std::optional(Written{{shellPrefix(r) + envName(r) + '=' + v.left(at) + '\\', v.mid(at) + shellSuffix(r)},
                                                  {v, v.left(at), v.mid(at)}});
                 }, shellWord});
    // Markup: a value ends at a tag; an element named for a password is no label.
    c.push_back({"HTML list item", "wifi.html", Family::markup, true, true, [](const QString& v, Random& r) -> std::optional<Written> {
                     if (QStringView(u".,;:!?)]").contains(v.back())) return std::nullopt;
                     const QString w = xmlEscaped(v, r);
                     return one("<li>office password: " + w + "</li>", w);
                 }, QStringLiteral("!#$%&*+-./:;<=>?@^_|~")});
    // Markdown's code span in two backticks, which may hold one.
    c.push_back({"markdown code, two backticks", "servers.md", Family::notes, true, true, [](const QString& v, Random&) -> std::optional<Written> {
                     if (v.contains(QLatin1String("``")) || v.endsWith(u'`')) return std::nullopt;
                     return one("- root password: `` " + v + " ``", v);
                 }, all});
    // A connection string's value in braces, "}" doubled inside.
    c.push_back({"braced connection string", "dsn.txt", Family::notes, true, true, [](const QString& v, Random&) {
                     const QString w = QString(v).replace(u'}', QStringLiteral("}}"));
                     return std::optional(one("Driver={ODBC Driver 18};Server=db.example.test;Uid=app;Pwd={" + w + "};Encrypt=yes", w));
                 }, QStringLiteral("!#$%&()*+,-./:;<=>?@[\\]^_`{|}~")});
    // String literals one after another, in Python and JavaScript.
    c.push_back({"Python, adjacent literals", "app.py", Family::code, true, true, [](const QString& v, Random& r) -> std::optional<Written> {
                     const auto [first, second] = splitAfterFour(v, r);
                     if (first.isEmpty()) return std::nullopt;
                     const QString a = codeString(first, u'"', true, r), b = codeString(second, u'\'', true, r);
                     if (chance(r, 50)) return one("db = connect(host='pg', password=" + a + ' ' + b + ')', a + ' ' + b);
                     return Written{{"db = connect(host='pg', password=" + a, "                     " + b + ')'}, {a, b}};
                 }, all});
    c.push_back({"JavaScript, joined literals", "config.js", Family::code, true, true, [](const QString& v, Random& r) -> std::optional<Written> {
                     const auto [first, second] = splitAfterFour(v, r);
                     if (first.isEmpty()) return std::nullopt;
                     const QString a = codeString(first, u'\'', false, r), b = codeString(second, u'"', false, r);
                     return Written{{"  password: " + a + " +", "    " + b + ','}, {a, b}};
                 }, all});
    // A form body outside a web address: a logged request's.
    c.push_back({"logged form body", "auth.log", Family::notes, true, true, [](const QString& v, Random&) {
                     const QString w = percent(v, true);
                     return std::optional(one("POST /oauth/token body: client_secret=" + w + "&grant_type=client_credentials&scope=api", w));
                 }, all});
    // A doubled quote in a single-quoted string is one quote.
    c.push_back({"PowerShell, single quotes", "deploy.ps1", Family::powershell, true, true, [](const QString& v, Random&) {
                     const QString w = '\'' + QString(v).replace("'", "''") + '\'';
                     return std::optional(one("$Password = " + w, w));
                 }, all});
    // INI, ".conf" and batch settings run to the line's end, spaces and all.
    // (A rule takes a first word of four characters.)
    const QString settingChars = QStringLiteral("!$%*+-./:=?@^_~ ");
    const auto setting = [](const QString& v) { return v.toUcs4().mid(0, 4).contains(U' ') ? std::nullopt : std::optional(v); };
    c.push_back({"INI, spaces", "app.ini", Family::notes, true, true, [=](const QString& v, Random&) -> std::optional<Written> {
                     if (!setting(v)) return std::nullopt;
                     return one("password = " + v, v);
                 }, settingChars});
    c.push_back({".conf, spaces", "server.conf", Family::notes, true, true, [=](const QString& v, Random&) -> std::optional<Written> {
                     if (!setting(v)) return std::nullopt;
                     return one("  password = " + v + " # since May", v);
                 }, settingChars});
    c.push_back({"batch, spaces", "deploy.bat", Family::notes, true, true, [=](const QString& v, Random& r) -> std::optional<Written> {
                     if (!setting(v)) return std::nullopt;
                     return one("set " + envName(r) + '=' + v, v);
                 }, settingChars});
    for (Carrier& reading : readingCarriers()) c.push_back(std::move(reading));
    addPlaceCarriers(c);
    // A label line holding a credential word, the value on the line below,
    // in a note and in configuration; a label glued to its value.
    const QString lineChars = QStringLiteral("!#$%&*+-./;=?^_|~");
    for (const QString& file : {QStringLiteral("notes.txt"), QStringLiteral("server.conf")})
        c.push_back({"label line above", file, Family::notes, true, true, [](const QString& v, Random& r) -> std::optional<Written> {
                         // A number and a "." or ")" first are a list's numbering.
                         static const QRegularExpression numbered(QStringLiteral("^\\d{1,2}[.)]"));
                         if (numbered.match(v).hasMatch()) return std::nullopt;
                         const QString label = oneOf(r, std::vector<QString>{"Password:", "Root password:", "- API key:", "db_password:"});
                         return Written{{label, v}, {v}};
                     }, lineChars});
    c.push_back({"note, glued label", "todo.txt", Family::notes, true, true, [](const QString& v, Random& r) -> std::optional<Written> {
                     if (QStringView(u".,;:!?)]").contains(v.back())) return std::nullopt;
                     return one(oneOf(r, std::vector<QString>{"", "router ", "- "}) + "password:" + v, v);
                 }, plainWord});
    return c;
}

// A secret of the same family beside the carrier, that every rule finds.
QString tokenLine(Family family, const QString& t)
{
    switch (family) {
    case Family::shell: return "GITHUB_TOKEN=" + t;
    case Family::yaml: return "github_token: " + t;
    case Family::json: return "  \"github_token\": \"" + t + "\",";
    case Family::code: return "GITHUB_TOKEN = \"" + t + '"';
    case Family::markup: return "<add key=\"GitHubToken\" value=\"" + t + "\" />";
    case Family::notes: return "github token: " + t;
    case Family::properties: return "github.token=" + t;
    case Family::powershell: return "$GitHubToken = \"" + t + '"';
    case Family::hcl: return "github_token = \"" + t + '"';
    case Family::pgpass: return {};
    case Family::csv:
    case Family::tsv: return "github" + separatorOf(family) + "ci" + separatorOf(family) + t + separatorOf(family) + "CI token";
    }
    return {};
}

// The value written again where nobody labels it.
QString againLine(Family family, const QString& v)
{
    switch (family) {
    case Family::shell:
    case Family::notes: return "echo " + v + " | sudo -S -v";
    case Family::yaml:
    case Family::properties:
    case Family::powershell:
    case Family::hcl: return "# was " + v;
    case Family::code: return "// was " + v;
    case Family::markup: return "<!-- was " + v + " -->";
    case Family::json:
    case Family::pgpass:
    case Family::csv:
    case Family::tsv: return {};
    }
    return {};
}

// A remark in the family's comments.
QString commentLine(Family family, const QString& text)
{
    switch (family) {
    case Family::code: return "// " + text;
    case Family::markup: return "<!-- " + text + " -->";
    case Family::json:
    case Family::pgpass:
    case Family::csv:
    case Family::tsv: return {};
    default: return "# " + text;
    }
}

// A token of another file, written again there percent-encoded in a web address.
QString callbackLine(Family family, const QString& encoded)
{
    const QString url = "https://hooks.example.test/notify?t=" + encoded + "&v=2";
    switch (family) {
    case Family::shell: return "CALLBACK_URL=" + url;
    case Family::yaml:
    case Family::notes: return "callback: " + url;
    default: return {};
    }
}

// --- Unfound neighbours ------------------------------------------------------
// Secrets no rule is meant to find, beside a finding as real files hold them:
// after password options, in a .netrc line, a table's password column,
// markup, a YAML block or an environment name, in single quotes with a
// quote doubled, a passphrase a rule cuts short written again, the web
// address a label would take, and random words with no name near them. Only
// the masks by syntax and by shape hide them.

// Two words and `last` joined by one mark, or in humps.
QString joinedWords(Random& r, const QString& last, const QString& marks)
{
    const QString mark = pick(r, 4) == 0 ? QString() : QString(marks[pick(r, int(marks.size()))]);
    const QString first = oneOf(r, words);
    return first + mark + oneOf(r, words) + mark + last;
}

// A password as people make them: words and a number.
QString madePassword(Random& r, const QString& marks = QStringLiteral("-._"))
{
    const QString number = QString::number(10 + pick(r, 9990));
    return joinedWords(r, number, marks);
}

// Words alone: a password no shape gives away.
QString wordsPassword(Random& r)
{
    const QString last = oneOf(r, words);
    return joinedWords(r, last, QStringLiteral("-._"));
}

// Characters of `alphabet`, `length` of them, with a digit among them.
QString randomRun(Random& r, const QString& alphabet, int length)
{
    for (;;) {
        QString v;
        while (v.size() < length) v += alphabet[pick(r, int(alphabet.size()))];
        if (std::any_of(v.begin(), v.end(), [](QChar c) { return c.isDigit(); })) return v;
    }
}

// A key, signature or token as programs make them: base64, hex, letters and digits.
QString randomWord(Random& r)
{
    switch (pick(r, 4)) {
    case 0: return randomRun(r, letters + digits + "+/", 22 + pick(r, 20)) + QString(pick(r, 3), u'=');
    case 1: return randomRun(r, QStringLiteral("0123456789abcdef"), 40);
    case 2: return randomRun(r, letters + digits, 24 + pick(r, 16));
    default: return randomRun(r, letters + digits + "-_", 43);
    }
}

struct Neighbour {
    const char* name;
    std::vector<Family> families;
    std::function<QString(Random& r)> value;
    // Its lines for the secret in a file of the family, the last of them
    // beside the finding, and the forms the secret takes there besides itself.
    std::function<Written(const QString& v, Family family, Random& r)> write;
    // A rule may take a piece of it (a passphrase's first word).
    bool cut = false;
};

Written plain(QString line) { return Written{{std::move(line)}, {}}; }

// A setting whose value is a web address, as a family writes it.
QString addressSetting(Family family, const QString& name, const QString& url)
{
    switch (family) {
    case Family::shell: return name.toUpper() + '=' + url;
    case Family::properties: return "notify." + name + '=' + url;
    case Family::code: return name.toUpper() + " = \"" + url + '"';
    default: return name + ": " + url;
    }
}

// Beside the values read as the shell reads them: a password option's word
// of quoted parts, and a weak value that is also the user's, host's or
// database's name nearby (short: the name shows it, as the card may).
std::vector<Neighbour> readingNeighbours()
{
    std::vector<Neighbour> n;
    n.push_back({"password option, quote in quotes", {Family::shell, Family::notes},
                 [](Random& r) {
                     for (;;) {
                         const QString v = randomRun(r, letters + digits + "!#$%&()*+,-./:;<=>?@[]^_{|}~'\\", 12 + pick(r, 9));
                         if (v.contains(u'\'')) return v;
                     }
                 },
                 [](const QString& v, Family, Random& r) {
                     const QString w = shellSingleQuoted(v);
                     return Written{{oneOf(r, std::vector<QString>{"mysql -h db.example.test --password ", "sshpass -p ", "restic --password="}) + w +
                                     " -e true"},
                                    {w}};
                 }});
    n.push_back({"weak name", {Family::notes, Family::yaml, Family::shell},
                 [](Random& r) { return oneOf(r, std::vector<QString>{"nova", "orders", "shop", "ledger", "wiki", "gitea", "backup"}); },
                 [](const QString& v, Family family, Random& r) {
                     if (family == Family::yaml)
                         return Written{{"db:", "  user: " + v, "  password: " + v, "  host: " + v + ".example.test", "  name: " + v}, {}};
                     if (family == Family::shell || chance(r, 50))
                         return plain("wp user create --name=" + v + " --pass=\"" + v + "\" --email=" + v + "@example.test");
                     return Written{{"site: https://" + v + ".example.test/login", "user: " + v + "@example.test", "password: " + v}, {}};
                 }});
    return n;
}

// Words alone, joined as people join them ("Lark-Gate-Wren", "LarkGateWren",
// "salt.pepper.moor", "Salt Pepper Moor", "Lark@gate.wren" as a user at a
// host): no shape gives them away, only their place.
QString wordsAlone(Random& r)
{
    if (chance(r, 15)) return oneOf(r, words) + '@' + oneOf(r, words).toLower() + '.' + oneOf(r, words).toLower();
    if (chance(r, 35)) {
        QString v = oneOf(r, words);
        for (int k = 1 + pick(r, 3); k > 0; --k) v += ' ' + oneOf(r, words);
        return v;
    }
    const QString v = wordsPassword(r);
    return chance(r, 25) ? v.toLower() : v;
}

void addPlaceNeighbours(std::vector<Neighbour>& n)
{
    const auto placed = [](Random& r) {
        const int roll = pick(r, 10);
        return roll < 6 ? wordsAlone(r) : roll < 8 ? madePassword(r) : randomWord(r);
    };
    const auto row = [](const QString& v, Family family, Random& r) { return accountRow(v, family, r); };
    n.push_back({"CSV credential column", {Family::csv}, placed, row});
    n.push_back({"TSV credential column", {Family::tsv}, placed, row});
    n.push_back({"markdown credential heading", {Family::notes}, placed,
                 [](const QString& v, Family, Random& r) { return markdownTable(v, r).value(); }});
    n.push_back({"HTML credential heading", {Family::markup, Family::notes}, placed,
                 [](const QString& v, Family, Random& r) { return htmlTable(v, r); }});
    n.push_back({"element named by an attribute", {Family::markup}, placed,
                 [](const QString& v, Family, Random& r) { return namedElement(v, r); }});
    n.push_back({"property's name, then value", {Family::markup}, placed,
                 [](const QString& v, Family, Random& r) { return namedValue(v, r); }});
    n.push_back({"tool's password argument", {Family::shell, Family::notes}, placed,
                 [](const QString& v, Family, Random& r) { return toolArgument(v, r); }});
    n.push_back({"net use", {Family::notes, Family::powershell}, placed,
                 [](const QString& v, Family, Random& r) { return netUse(v, r).value(); }});
    n.push_back({"ConvertTo-SecureString", {Family::powershell}, placed,
                 [](const QString& v, Family, Random& r) { return secureString(v, r); }});
    n.push_back({"SQL password", {Family::notes, Family::shell}, placed,
                 [](const QString& v, Family family, Random& r) { return sqlPassword(v, family, r).value(); }});
}

// --- Shapes no rule finds ----------------------------------------------------
// Generated passwords of each set of marks, words joined by a sign with a
// number and long runs of letters in both cases, where people write them:
// alone, after a short word or an option, in a sentence, quoted, in a table
// row without a header. Only the net by shape hides them, each whole.

const std::vector<QString> markSets{punctuation, "!@#$%^&*", "-_.", "()[]{}<>", "+/=", ".,;:?!", "~^*$%!", "&,:=?/", "@#$", "\"'`\\|"};

// Letters in both cases, digits now and then, and marks of one set: two kinds
// of mark at least, or a digit and a mark.
QString markedPassword(Random& r)
{
    const QString& marks = oneOf(r, markSets);
    const QString alphabet = letters + (chance(r, 50) ? digits : QString()) + marks + marks;
    for (;;) {
        QString v;
        for (int length = 8 + pick(r, 13); v.size() < length;) v += alphabet[pick(r, int(alphabet.size()))];
        QSet<QChar> kinds;
        bool letter = false, digit = false;
        for (QChar c : v) {
            if (c.isLetter()) letter = true;
            else if (c.isDigit()) digit = true;
            else kinds.insert(c);
        }
        if (letter && (kinds.size() >= 2 || (digit && !kinds.isEmpty()))) return v;
    }
}

// Two or three words and a number joined by one sign, maybe another before
// the number (but a ":" or "=", which makes it a setting and its value).
QString joinedByASign(Random& r)
{
    static const std::vector<QString> pool{"Delta", "Velvet", "Quartz", "Timber", "Maple",  "Jasper", "Gossamer", "Harbor",
                                           "Quill", "Ember",  "Falcon", "Cobalt", "Meadow", "Orchid", "Saffron",  "thistle"};
    static const QString signs = QStringLiteral("&,?/!$%^*~-.+@#;:=");
    const QChar sign = signs[pick(r, int(signs.size()))];
    QStringList pieces{oneOf(r, pool), oneOf(r, pool)};
    if (chance(r, 30)) pieces.append(oneOf(r, pool));
    const QString number = QString::number(10 + pick(r, 9990));
    pieces.insert(chance(r, 80) ? pieces.size() : pick(r, int(pieces.size())), number);
    QString v = pieces.join(sign);
    if (chance(r, 20) && v.endsWith(number)) v[v.size() - number.size() - 1] = signs[pick(r, int(signs.size()) - 4)];
    return v;
}

// Twenty to forty letters, a fifth, a quarter or half of them capitals.
QString lettersInBothCases(Random& r)
{
    const int capitals = oneOf(r, std::vector<int>{10, 25, 50});
    for (;;) {
        QString v;
        for (int length = 20 + pick(r, 21); v.size() < length;) {
            const QChar c = letters[pick(r, 26)];
            v += chance(r, capitals) ? c.toUpper() : c;
        }
        if (v.toLower() != v && v.toUpper() != v) return v;
    }
}

// Where people write such a value, besides a finding.
Written written(const QString& v, Random& r)
{
    for (;;) {
        switch (pick(r, 7)) {
        case 0: return plain(v);
        case 1: return plain(oneOf(r, std::vector<QString>{"pw ", "wifi ", "root ", "pin: ", "NAS "}) + v);
        case 2:
            // An option's value is a word: quotes and backslashes would be
            // read, and a ";" at its end ends the command.
            if (v.contains(u'"') || v.contains(u'\'') || v.contains(u'\\') || v.contains(u'`') || v.endsWith(u';')) continue;
            return plain(oneOf(r, std::vector<QString>{"tool --key ", "openssl enc -aes256 -k ", "client --token="}) + v);
        case 3: return plain(oneOf(r, std::vector<QString>{"use ", "the router takes ", "I set it to "}) + v +
                             oneOf(r, std::vector<QString>{" for the router", ", then reboot", " since May."}));
        case 4:
            if (v.contains(u'\'')) continue;
            return plain("try '" + v + "' first");
        case 5:
            if (v.contains(u'"')) continue;
            return plain("\"" + v + '"');
        default:
            if (v.contains(u'|')) continue;
            return plain("| db3 | root | " + v + " |");
        }
    }
}

void addShapeNeighbours(std::vector<Neighbour>& n)
{
    // In notes: a shell would end a word at some of the marks.
    n.push_back({"password of marks", {Family::notes}, markedPassword, [](const QString& v, Family, Random& r) { return written(v, r); }});
    n.push_back({"words joined by a sign", {Family::notes}, joinedByASign, [](const QString& v, Family, Random& r) { return written(v, r); }});
    n.push_back({"letters in both cases", {Family::shell, Family::notes}, lettersInBothCases, [](const QString& v, Family, Random& r) {
                     if (chance(r, 20)) return plain("WEBHOOK=https://hooks.example.test/services/T0ABC/B0DEF/" + v);
                     return written(v, r);
                 }});
}

std::vector<Neighbour> neighbours()
{
    const std::vector<Family> commandLines{Family::shell, Family::notes};
    const std::vector<Family> settings{Family::yaml, Family::notes, Family::shell, Family::properties, Family::code};
    const auto madeOrWords = [](Random& r) { return chance(r, 50) ? madePassword(r) : wordsPassword(r); };
    const auto madeOrPhrase = [](Random& r) { return chance(r, 50) ? madePassword(r) : passphrase(r, false); };
    std::vector<Neighbour> n;
    n.push_back({"mysql -p", commandLines, madeOrWords, [](const QString& v, Family, Random&) {
                     return plain("mysql -h db.example.test -u root -p" + v + " -e 'select 1'");
                 }});
    n.push_back({"sshpass -p", commandLines, madeOrPhrase, [](const QString& v, Family, Random& r) {
                     if (!v.contains(u' ') || chance(r, 50)) return plain("sshpass -p '" + v + "' ssh deploy@db01.example.test uptime");
                     // A shell word's spaces escaped.
                     const QString w = QString(v).replace(u' ', QStringLiteral("\\ "));
                     return Written{{"sshpass -p " + w + " ssh deploy@db01.example.test uptime"}, {w}};
                 }});
    n.push_back({"docker login --password", commandLines, madeOrWords, [](const QString& v, Family, Random& r) {
                     return plain(chance(r, 50) ? "docker login --password " + v + " registry.example.test"
                                                : "docker login -u ci -p " + v + " registry.example.test");
                 }});
    n.push_back({"curl -u", {Family::shell, Family::notes, Family::powershell},
                 [](Random& r) { return chance(r, 50) ? madePassword(r, "-._!@:") : wordsPassword(r); },
                 [](const QString& v, Family, Random& r) {
                     return plain((chance(r, 50) ? "curl -u ops:" : "curl -uops:") + v + " https://api.example.test/v1/status");
                 }});
    n.push_back({".netrc line", {Family::notes}, madeOrWords,
                 [](const QString& v, Family, Random&) { return plain("machine api.example.test login ops password " + v); }});
    n.push_back({"table's password column", {Family::notes},
                 [](Random& r) { return chance(r, 34) ? madePassword(r) : chance(r, 50) ? wordsPassword(r) : randomWord(r); },
                 [](const QString& v, Family, Random&) {
                     return Written{{"| host | user | password |", "|------|------|----------|", "| db1.example.test | ops | " + v + " |"}, {}};
                 }});
    n.push_back({"markup element", {Family::markup, Family::notes}, madeOrWords,
                 [](const QString& v, Family, Random&) { return plain("<password>" + v + "</password>"); }});
    n.push_back({"YAML block", {Family::yaml}, madeOrPhrase, [](const QString& v, Family, Random& r) {
                     return Written{{chance(r, 50) ? "  password: |" : "  ssh_passphrase: >-", "    " + v}, {}};
                 }});
    n.push_back({"environment name", {Family::yaml}, madeOrPhrase, [](const QString& v, Family, Random& r) {
                     const std::vector<QString> names{"PGPASSWORD", "MASTER_KEY", "ROOTPASSWORD", "SENTRY_DSN", "GOOGLE_CREDENTIALS", "ROOTPASS", "masterKey"};
                     return plain("    " + oneOf(r, names) + ": " + v);
                 }});
    n.push_back({"doubled quote", {Family::yaml, Family::powershell},
                 [](Random& r) { return oneOf(r, words) + "'s " + oneOf(r, words) + ' ' + oneOf(r, words) + ' ' + QString::number(10 + pick(r, 90)); },
                 [](const QString& v, Family family, Random&) {
                     const QString w = QString(v).replace(u'\'', QStringLiteral("''"));
                     return Written{{(family == Family::powershell ? "$RootPassword = '" : "  db_root_password: '") + w + '\''}, {w}};
                 }});
    n.push_back({"passphrase cut, written again", {Family::notes, Family::properties}, [](Random& r) { return passphrase(r, chance(r, 50)); },
                 [](const QString& v, Family, Random&) { return Written{{"password = " + v, "# was " + v}, {}}; }, true});
    n.push_back({"webhook address", settings, [](Random& r) { return randomRun(r, letters + digits, 24); },
                 [](const QString& v, Family family, Random& r) {
                     return plain(addressSetting(family, "webhook", "https://hooks.slack.com/services/T0" + randomRun(r, digits + "ABCDEFGH", 8) +
                                                                        "/B0" + randomRun(r, digits + "ABCDEFGH", 8) + '/' + v));
                 }});
    n.push_back({"bot token address", settings,
                 [](Random& r) { return QString::number(100000000 + pick(r, 899999999)) + ":AA" + randomRun(r, letters + digits + "-_", 33); },
                 [](const QString& v, Family family, Random&) {
                     return plain(addressSetting(family, "alerts", "https://api.telegram.org/bot" + v + "/sendMessage?chat_id=42"));
                 }});
    n.push_back({"signed storage address", settings,
                 [](Random& r) {
                     return chance(r, 50) ? randomRun(r, QStringLiteral("0123456789abcdef"), 64) : randomRun(r, letters + digits + "+/", 43) + '=';
                 },
                 [](const QString& v, Family family, Random&) {
                     if (v.size() == 64)
                         return plain(addressSetting(family, "backup",
                                                     "https://storage.googleapis.com/backups/db.sql.gz?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-"
                                                     "Credential=svc%40app.iam.gserviceaccount.com%2F20240501%2Fauto%2Fstorage%2Fgoog4_request&X-"
                                                     "Goog-Date=20240501T000000Z&X-Goog-Expires=3600&X-Goog-SignedHeaders=host&X-Goog-Signature=" + v));
                     const QString w = percent(v, false);
                     return Written{{addressSetting(family, "export", "https://acct.blob.core.windows.net/exports/data.csv?sv=2022-11-02&se=2024-05-"
                                                                      "01T00%3A00%3A00Z&sr=b&sp=r&sig=" + w)},
                                    {w}};
                 }});
    // A generated password: letters, digits and any mark but quotes and a backslash.
    n.push_back({"generated password", commandLines,
                 [](Random& r) { return randomRun(r, letters + digits + "!#$%&()*+,-./:;<=>?@[]^_{|}~", 12 + pick(r, 9)); },
                 [](const QString& v, Family, Random& r) {
                     return plain(chance(r, 50) ? "htpasswd -b .htpasswd admin '" + v + "'" : "echo '" + v + "' | sudo -S systemctl restart app");
                 },
                 true});
    n.push_back({"random word",
                 {Family::shell, Family::notes, Family::yaml, Family::code, Family::markup, Family::properties, Family::powershell, Family::hcl},
                 [](Random& r) { return randomWord(r); }, [](const QString& v, Family family, Random& r) {
                     if (family == Family::shell || family == Family::notes)
                         return plain(chance(r, 50) ? "echo " + v + " | base64 -d" : "cd /srv/releases/" + v + "/current");
                     return plain(commentLine(family, v));
                 },
                 // Random characters may hold a token's shape ("…sk-8U0U…").
                 true});
    for (Neighbour& reading : readingNeighbours()) n.push_back(std::move(reading));
    addPlaceNeighbours(n);
    addShapeNeighbours(n);
    return n;
}

struct Case {
    QString name;  // the carrier's
    QString file;
    QString text;
    QStringList values;  // every secret planted in the file
    QStringList forms;   // every form the carrier's and the tokens take in any file
    bool exact = true;
    const Neighbour* neighbour = nullptr;
    QString neighbourValue;
    QStringList neighbourForms;  // of the neighbour's secret
};

QString oneLine(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'"') out += QStringLiteral("\\\"");
        else out += c;
    }
    return out;
}

QString reproduction(unsigned seed, int index, const Case& c)
{
    const QString name = c.neighbour ? c.name + ", beside " + QLatin1String(c.neighbour->name) : c.name;
    return QStringLiteral("seed %1 case %2 (%3): file \"%4\" text \"%5\"").arg(seed).arg(index).arg(name, c.file, oneLine(c.text));
}

// `foundElsewhere`: values found whole in other files of the same run.
Case makeCase(const Carrier& carrier, const std::vector<Neighbour>& ns, Random& r, QStringList& tokens, const QStringList& foundElsewhere)
{
    for (;;) {
        const QString value =
            carrier.passphrase ? passphrase(r, chance(r, 50)) : randomValue(r, carrier.allowed, carrier.foreignLetters);
        const std::optional<Written> written = carrier.write(value, r);
        if (!written) continue;
        Case c{carrier.name, carrier.file, {}, {value}, {value}, carrier.exact};
        c.forms += written->forms;
        c.forms += otherForms(value);
        QStringList lines;
        if (chance(r, 30)) lines.append(carrier.family == Family::pgpass ? QStringLiteral("# orders") : QStringLiteral("# production"));
        if (carrier.family == Family::yaml && chance(r, 50)) lines += QStringList{"tags:", "  - docker-runner", "depends_on:", "  - db-primary"};
        lines += written->lines;
        // A value another file of the run gave, written here in another notation.
        if (!foundElsewhere.isEmpty() && chance(r, 30)) {
            const QString other = foundElsewhere[pick(r, int(foundElsewhere.size()))];
            const QStringList forms = otherForms(other);
            const QString line = commentLine(carrier.family, "see also " + forms[pick(r, int(forms.size()))]);
            if (!line.isEmpty()) lines.append(line);
        }
        // A secret no rule finds, beside the finding of the line below.
        if (chance(r, 50)) {
            std::vector<const Neighbour*> fits;
            for (const Neighbour& n : ns)
                if (std::find(n.families.begin(), n.families.end(), carrier.family) != n.families.end()) fits.push_back(&n);
            if (!fits.empty()) {
                c.neighbour = fits[size_t(pick(r, int(fits.size())))];
                const QString v = c.neighbourValue = c.neighbour->value(r);
                const Written w = c.neighbour->write(v, carrier.family, r);
                lines += w.lines;
                c.values.append(v);
                c.neighbourForms = QStringList{v} + w.forms + otherForms(v);
            }
        }
        // Something found beside the value, so that its line is kept as context.
        if (carrier.family != Family::pgpass && (!carrier.found || c.neighbour || chance(r, 40))) {
            const QString t = token(r);
            lines.append(tokenLine(carrier.family, t));
            c.values.append(t);
            c.forms.append(t);
            tokens.append(t);
        }
        // A value no rule is meant to find cannot be hidden where nobody labels it. In a file of
        // settings a line whose words hold a sign is a setting of its own ("echo PWd:x" sets "echo PWd").
        if (carrier.found && carrier.exact && chance(r, 40)) {
            const QString again = againLine(carrier.family, value);
            const bool setting = QRegularExpression(QStringLiteral(R"(\.(?:ini|conf|cfg|cnf|bat|cmd)$)")).match(carrier.file).hasMatch() &&
                                 (value.contains(u':') || value.contains(u'='));
            if (!again.isEmpty() && !setting) lines.append(again);
        }
        if (!tokens.isEmpty() && chance(r, 25)) {
            const QString other = tokens[pick(r, int(tokens.size()))];
            const QString line = callbackLine(carrier.family, percent(other, false, true));
            if (!line.isEmpty()) {
                lines.append(line);
                if (!c.values.contains(other)) c.values.append(other);
                c.forms += QStringList{other, percent(other, false, true)};
            }
        }
        if (chance(r, 30)) lines.append(carrier.family == Family::pgpass ? QStringLiteral("*:*:*:backup:*") : QString());
        c.text = lines.join(u'\n') + u'\n';
        return c;
    }
}

// Every piece of `length` characters (Unicode scalars) of `text`.
QStringList piecesOf(const QString& text, int length)
{
    const QList<uint> scalars = text.toUcs4();
    QStringList pieces;
    for (qsizetype i = 0; i + length <= scalars.size(); ++i)
        pieces.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.data()) + i, length));
    return pieces;
}

void addPieces(const QString& form, int length, QSet<QString>& pieces)
{
    for (const QString& piece : piecesOf(form, length)) pieces.insert(piece);
}

}  // namespace

TEST(PlantedValues, ComeOutExactOrNotAtAllAndNothingKeptShowsThem)
{
    const char* seedText = std::getenv("VEMRA_PLANTED_SEED");
    const char* casesText = std::getenv("VEMRA_PLANTED_CASES");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 58u;
    const int caseCount = casesText ? std::atoi(casesText) : 3000;
    // A folder to keep the planted files in, to scan them again elsewhere.
    const char* keepText = std::getenv("VEMRA_PLANTED_KEEP");
    constexpr int batch = 150;
    Random r(seed);
    const std::vector<Carrier> cs = carriers();
    const std::vector<Neighbour> ns = neighbours();
    std::map<std::string, std::pair<int, int>> foundOf;  // carrier: found, planted
    std::map<std::string, int> neighboursPlanted;
    QStringList tokens;
    // A case's failures, by carrier: a few of each are shown.
    std::map<QString, QStringList> failures;
    for (int first = 0; first < caseCount; first += batch) {
        TempDir tree;
        const QString root = keepText ? QString::fromLocal8Bit(keepText) + QStringLiteral("/%1").arg(first / batch) : tree.path();
        std::vector<Case> cases;
        QStringList foundElsewhere;
        for (int k = first; k < std::min(caseCount, first + batch); ++k) {
            cases.push_back(makeCase(cs[size_t(k) % cs.size()], ns, r, tokens, foundElsewhere));
            const Case& c = cases.back();
            for (const Detection& d : Detectors::detect(c.text, c.file, false))
                if (d.value == c.values.front() && c.exact) foundElsewhere.append(d.value);
            const QString folder = root + QStringLiteral("/%1").arg(k);
            QDir().mkpath(folder);
            writeFile(folder + u'/' + c.file, c.text.toUtf8(), 0644);
        }
        // Each value found is found whole.
        for (size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            const int index = first + int(k);
            auto& [found, planted] = foundOf[c.name.toStdString()];
            ++planted;
            if (c.neighbour) ++neighboursPlanted[c.neighbour->name];
            for (const Detection& d : Detectors::detect(c.text, c.file, false)) {
                if (d.value == c.values.front()) ++found;
                const bool cutNeighbour = c.neighbour && c.neighbour->cut && c.neighbourValue.contains(d.value);
                if (!c.values.contains(d.value) && !cutNeighbour && c.exact)
                    failures[c.name].append("found \"" + oneLine(d.value) + "\" on line " + QString::number(d.line) + "\n" +
                                            reproduction(seed, index, c));
            }
        }
        // Nothing the scan keeps shows a piece of any value of the run: six
        // characters in a row of a carrier's value or a token, seven of a
        // neighbour's. What the files hold besides the values, as written and
        // as a suggested name writes it (in lower case): a piece of it
        // ("&quot;", "app_secret") shows nothing of a value.
        QStringList forms, neighbourForms;
        for (const Case& c : cases) forms += c.forms, neighbourForms += c.neighbourForms;
        QStringList allForms = forms + neighbourForms;
        allForms.removeDuplicates();
        std::sort(allForms.begin(), allForms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        QString syntax;
        for (const Case& c : cases) {
            QString rest = c.text;
            for (const QString& form : allForms)
                if (form.size() >= 4) rest.replace(form, "\n");
            syntax += rest + u'\n' + rest.toLower() + u'\n';
        }
        const auto piecesOfValues = [&](const QStringList& of, int length) {
            QSet<QString> pieces, syntaxPieces;
            for (const QString& form : of) addPieces(form, length, pieces);
            addPieces(syntax, length, syntaxPieces);
            return pieces.subtract(syntaxPieces);
        };
        const std::pair<int, QSet<QString>> checks[] = {{6, piecesOfValues(forms, 6)}, {7, piecesOfValues(neighbourForms, 7)}};
        Scanner scanner({root}, root, false);
        const ScanResult result = scanner.run();
        for (const ScanCandidate& s : result.candidates) {
            const int index = s.path().mid(root.size() + 1).section(u'/', 0, 0).toInt();
            // A suggested name holds the case's folder, no piece of a value ("access/4168/smtp_pass").
            QStringList kept{s.context(), s.masked(), QString(s.suggestedName()).replace(QStringLiteral("/%1/").arg(index), QStringLiteral("\n"))};
            for (auto it = s.labels().begin(); it != s.labels().end(); ++it) kept += QStringList{it.key(), it.value()};
            for (QString text : kept) {
                // A mask beside the text around it ("chars&quot;") is no piece of a value.
                static const QRegularExpression masks(QStringLiteral("\u2022{8} \\d+ chars|\u2022{3}"));
                text.replace(masks, QStringLiteral("\n"));
                for (const auto& [length, pieces] : checks) {
                    for (const QString& piece : piecesOf(text, length)) {
                        if (!pieces.contains(piece)) continue;
                        const Case& c = cases[size_t(index - first)];
                        const bool ofNeighbour = std::any_of(c.neighbourForms.begin(), c.neighbourForms.end(),
                                                             [&](const QString& f) { return f.contains(piece); });
                        failures[ofNeighbour ? "beside: " + QLatin1String(c.neighbour->name) : c.name].append(
                            "\"" + piece + "\" kept in \"" + oneLine(text) + "\"\n" + reproduction(seed, index, c));
                        break;
                    }
                }
            }
        }
    }
    for (const auto& [name, counts] : foundOf) std::printf("%-28s %4d of %4d found\n", name.c_str(), counts.first, counts.second);
    for (const auto& [name, count] : neighboursPlanted) std::printf("beside: %-28s %4d planted\n", name.c_str(), count);
    for (const auto& [name, list] : failures) {
        ADD_FAILURE() << list.size() << " failures of " << name;
        for (qsizetype k = 0; k < std::min<qsizetype>(list.size(), 3); ++k) std::printf("%s\n", qPrintable(list[k]));
    }
}

// --- Places by command and by name -------------------------------------------
// Secrets no rule finds, beside a finding, where only their place gives them
// away: what is fed to a command that reads its password on its standard
// input (a pipe, a here-string, a here-document), what follows a tool's
// password option, a value that a credential name encloses in structured
// text, and commands in shells' histories of every name. A value a rule finds
// comes out exact, and nothing kept shows seven characters of any of them.

namespace {

// What stands in such a place: words as people join them, a made password or a generated word.
QString placedValue(Random& r)
{
    const int roll = pick(r, 10);
    return roll < 6 ? wordsAlone(r) : roll < 8 ? madePassword(r) : randomWord(r);
}

// A file's text with its finding, and the forms the placed values take in it.
struct Placed {
    QString file;
    QStringList lines;
    QStringList forms;
};

// A shell word for `v`: as it is when plain, else in single quotes (a placed value holds none).
QString word(const QString& v, Random& r) { return shellQuoted(v, r); }

const std::vector<QString> historyNames{".bash_history", ".sh_history", ".history", ".zsh_history", ".zhistory", ".histfile"};

bool stampsCommands(const QString& file) { return file == ".zsh_history" || file == ".zhistory" || file == ".histfile"; }

// One of the names shells give their history, a zsh history's (its commands after their time stamps) or another's.
QString historyName(Random& r, bool stamped)
{
    for (;;)
        if (const QString& name = oneOf(r, historyNames); stampsCommands(name) == stamped) return name;
}

// Commands in a script, a note or a shell's history of any name, a zsh
// history's each after its time stamp, beside a token exported. Several
// lines a command (a here-document's) are not written where zsh joins them.
Placed commands(const QStringList& lines, const QStringList& forms, const QString& t, Random& r, bool oneLineEach = true)
{
    std::vector<QString> files{"deploy.sh", "notes.md", "notes.txt"};
    for (const QString& name : historyNames)
        if (oneLineEach || !stampsCommands(name)) files.push_back(name);
    Placed p{oneOf(r, files), lines, forms};
    p.lines.insert(chance(r, 50) ? 0 : p.lines.size(), "export GITHUB_TOKEN=" + t);
    if (stampsCommands(p.file))
        for (QString& line : p.lines) line = QStringLiteral(": %1:%2;").arg(1700000000 + pick(r, 90000000)).arg(pick(r, 9)) + line;
    return p;
}

Placed commandLine(const QString& line, const QStringList& forms, const QString& t, Random& r) { return commands({line}, forms, t, r); }

// Lines of a structured file around its finding's: the finding first or last.
Placed structured(const QString& file, const QStringList& lines, const QString& finding, const QStringList& forms, Random& r)
{
    Placed p{file, lines, forms};
    p.lines.insert(chance(r, 50) ? 0 : p.lines.size(), finding);
    return p;
}

struct PlaceProbe {
    const char* kind;
    const char* group;
    // The text for values `v` and `w` beside the token `t`.
    std::function<Placed(const QString& v, const QString& w, const QString& t, Random& r)> write;
};

std::vector<PlaceProbe> inputProbes()
{
    const char* group = "standard input";
    std::vector<PlaceProbe> p;
    p.push_back({"echo to sudo -S", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine(oneOf(r, std::vector<QString>{"echo " + q + " | sudo -S systemctl restart app", "echo -n " + q + "|sudo -S -k id",
                                                                      "cd /srv/app;echo " + q + " |sudo -S make install"}),
                                        {q}, t, r);
                 }});
    p.push_back({"printf to sudo -S", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     if (chance(r, 50)) return commandLine("printf '%s\\n' " + q + " | sudo -S apt-get -y upgrade", {q}, t, r);
                     return commandLine("printf \"" + v + "\\n\" | sudo -S -v", {v}, t, r);
                 }});
    p.push_back({"here-string through cat to sudo -S", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine("cat <<< " + q + " | sudo -S reboot", {q}, t, r);
                 }});
    p.push_back({"here-string to sudo -S", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine(chance(r, 50) ? "sudo -S systemctl restart app <<< " + q : "sudo -kS true <<<" + q, {q}, t, r);
                 }});
    p.push_back({"here-document to sudo -S", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     switch (pick(r, 3)) {
                     case 0: return commands({"sudo -S bash -c 'id' <<'EOF'", v, "EOF"}, {v}, t, r, false);
                     case 1: return commands({"cat <<EOF | sudo -S -v", v, "EOF"}, {v}, t, r, false);
                     default: return commands({"sudo -S -- sh -c whoami <<-END", '\t' + v, "\tEND"}, {v}, t, r, false);
                     }
                 }});
    p.push_back({"chpasswd", group, [](const QString& v, const QString& w, const QString& t, Random& r) {
                     switch (pick(r, 4)) {
                     case 0: return commandLine("echo 'alice:" + v + "' | chpasswd", {v}, t, r);
                     case 1: {
                         const QString q = word(v, r);
                         return commandLine("printf 'alice:%s\\n' " + q + " | sudo chpasswd", {q}, t, r);
                     }
                     case 2: return commandLine("chpasswd <<< 'bob:" + v + "'", {v}, t, r);
                     default: return commands({"sudo chpasswd <<EOF", "alice:" + v, "bob:" + w, "EOF"}, {v, w}, t, r, false);
                     }
                 }});
    p.push_back({"passwd --stdin", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine(chance(r, 50) ? "echo " + q + " | passwd --stdin alice" : "passwd --stdin alice <<< " + q, {q}, t, r);
                 }});
    p.push_back({"login --password-stdin", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine(oneOf(r, std::vector<QString>{"echo " + q + " | docker login -u ci --password-stdin registry.example.test",
                                                                      "podman login --password-stdin -u ci quay.io <<< " + q,
                                                                      "printf '%s' " + q + " | helm registry login --password-stdin -u ci registry.example.test"}),
                                        {q}, t, r);
                 }});
    p.push_back({"smbpasswd -s", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine(chance(r, 50) ? "(echo " + q + "; echo " + q + ") | smbpasswd -s -a alice"
                                                      : "printf '%s\\n%s\\n' " + q + ' ' + q + " | smbpasswd -s alice",
                                        {q}, t, r);
                 }});
    p.push_back({"htpasswd -i", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine(chance(r, 50) ? "echo " + q + " | htpasswd -i /etc/nginx/.htpasswd admin" : "htpasswd -ci .htpasswd admin <<< " + q,
                                        {q}, t, r);
                 }});
    p.push_back({"passphrase from standard input", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine(oneOf(r, std::vector<QString>{"echo " + q + " | gpg --batch --passphrase-fd 0 -d backup.tar.gpg > backup.tar",
                                                                      "echo " + q + " | openssl enc -d -aes-256-cbc -pbkdf2 -pass stdin -in db.enc -out db.sql",
                                                                      "echo -n " + q + " | cryptsetup luksOpen --key-file=- /dev/sdb1 data"}),
                                        {q}, t, r);
                 }});
    return p;
}

std::vector<PlaceProbe> optionProbes()
{
    const char* group = "tool option";
    std::vector<PlaceProbe> p;
    p.push_back({"ldappasswd -w and -s", group, [](const QString& v, const QString& w, const QString& t, Random& r) {
                     const QString a = word(v, r), b = word(w, r);
                     return commandLine("ldappasswd -x -H ldap://ldap.example.test -D cn=admin,dc=example,dc=test -w " + a + " -s " + b +
                                            " uid=alice,ou=people,dc=example,dc=test",
                                        {a, b}, t, r);
                 }});
    p.push_back({"net user", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = v.contains(u' ') ? '"' + v + '"' : v;
                     return commandLine(oneOf(r, std::vector<QString>{"net user alice " + q + " /add", "NET USER svc_backup " + q + " /domain",
                                                                      "net user Administrator " + q}),
                                        {q}, t, r);
                 }});
    p.push_back({"option named by a credential word", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString tool = oneOf(r, std::vector<QString>{"deploy-tool", "wp config create --dbname=wp --dbuser=wp",
                                                                        "gitlab-runner register --url https://git.example.test",
                                                                        "rclone config create nas sftp host nas.lan user ops", "./manage.py createuser"});
                     const QString option = oneOf(r, std::vector<QString>{"--new-password", "--passphrase", "--db-password", "--dbpass", "--admin-pass",
                                                                          "--client-secret", "--api-key", "--secret-key", "--access-key", "--auth-token",
                                                                          "--registration-token", "--dbPassword", "--sftp-pass", "--root-pwd",
                                                                          "--master-key", "-password"});
                     const QString q = word(v, r);
                     return commandLine(tool + ' ' + option + (chance(r, 50) ? "=" : " ") + q + " --verbose", {q}, t, r);
                 }});
    p.push_back({"openssl pass phrase", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r), pass = "pass:" + q;
                     switch (pick(r, 3)) {
                     case 0: return commandLine("openssl rsa -in key.pem -passin " + pass + " -out plain.pem", {pass}, t, r);
                     case 1: return commandLine("openssl pkcs12 -export -in c.pem -inkey k.pem -passout " + pass + " -out c.p12", {pass}, t, r);
                     default: return commandLine("openssl enc -aes-256-cbc -k " + q + " -in db.sql -out db.enc", {q}, t, r);
                     }
                 }});
    p.push_back({"ssh-keygen -P and -N", group, [](const QString& v, const QString& w, const QString& t, Random& r) {
                     const QString a = word(v, r), b = word(w, r);
                     if (chance(r, 50)) return commandLine("ssh-keygen -p -P " + a + " -N " + b + " -f ~/.ssh/id_ed25519", {a, b}, t, r);
                     return commandLine("ssh-keygen -t ed25519 -N " + a + " -f deploy_key", {a}, t, r);
                 }});
    p.push_back({"keytool store and key passwords", group, [](const QString& v, const QString& w, const QString& t, Random& r) {
                     const QString a = word(v, r), b = word(w, r);
                     if (chance(r, 50))
                         return commandLine("keytool -importkeystore -srckeystore a.p12 -srcstorepass " + a + " -destkeystore b.jks -deststorepass " + b,
                                            {a, b}, t, r);
                     return commandLine("keytool -genkeypair -alias app -keystore app.jks -storepass " + a + " -keypass " + b, {a, b}, t, r);
                 }});
    p.push_back({"broker and BMC clients' -P", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine(chance(r, 50) ? "mosquitto_pub -h mqtt.example.test -u ops -P " + q + " -t alerts -m up"
                                                      : "ipmitool -I lanplus -H bmc01.example.test -U admin -P " + q + " chassis status",
                                        {q}, t, r);
                 }});
    p.push_back({"password as a command's argument", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString q = word(v, r);
                     return commandLine(oneOf(r, std::vector<QString>{"rabbitmqctl add_user alice " + q, "rabbitmqctl change_password alice " + q,
                                                                      "mysqladmin -u root password " + q}),
                                        {q}, t, r);
                 }});
    return p;
}

std::vector<PlaceProbe> nameProbes()
{
    const char* group = "enclosing name";
    std::vector<PlaceProbe> p;
    const auto yamlFile = [](Random& r) { return oneOf(r, std::vector<QString>{"vault.yaml", "ci.yml", "config"}); };
    p.push_back({"YAML list under a credential key", group, [=](const QString& v, const QString& w, const QString& t, Random& r) {
                     const QString finding = "github_token: " + t;
                     switch (pick(r, 3)) {
                     case 0: return structured(yamlFile(r), {"db_passwords:", "  - " + v, "  - " + w}, finding, {v, w}, r);
                     case 1: return structured(yamlFile(r), {"passphrases:", "- " + v}, finding, {v}, r);
                     default: return structured(yamlFile(r), {"prod:", "  vault:", "    api_tokens:", "      - " + v}, finding, {v}, r);
                     }
                 }});
    p.push_back({"YAML mapping under a credential key", group, [=](const QString& v, const QString& w, const QString& t, Random& r) {
                     const QString finding = "github_token: " + t;
                     if (chance(r, 50)) return structured(yamlFile(r), {"credentials:", "  alice: " + v, "  bob: " + w}, finding, {v, w}, r);
                     return structured(yamlFile(r), {"mail:", "  secrets:", "    user: ops", "    smtp: \"" + v + '"'}, finding, {v}, r);
                 }});
    p.push_back({"YAML flow collection", group, [=](const QString& v, const QString& w, const QString& t, Random& r) {
                     const QString finding = "github_token: " + t;
                     switch (pick(r, 3)) {
                     case 0: return structured(yamlFile(r), {"passwords: [" + v + ", \"" + w + "\"]"}, finding, {v, w}, r);
                     case 1: return structured(yamlFile(r), {"tokens: {ci: " + v + ", deploy: '" + w + "'}"}, finding, {v, w}, r);
                     default: return structured(yamlFile(r), {"passwords: [", "  " + v + ',', "  " + w, "]"}, finding, {v, w}, r);
                     }
                 }});
    p.push_back({"YAML list of mappings", group, [=](const QString& v, const QString&, const QString& t, Random& r) {
                     return structured(yamlFile(r), {"passwords:", "  - site: shop", "    value: " + v}, "github_token: " + t, {v}, r);
                 }});
    p.push_back({"INI section", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString file = oneOf(r, std::vector<QString>{"app.ini", "server.conf", "settings", "credentials.cfg"});
                     const QString finding = "github_token = " + t;
                     switch (pick(r, 4)) {
                     case 0: return structured(file, {"[credentials]", "alice = " + v}, finding, {v}, r);
                     case 1: return structured(file, {"[secrets]", "smtp: " + v}, finding, {v}, r);
                     case 2: return structured(file, {"[database.passwords]", "primary = " + v}, finding, {v}, r);
                     default: return structured(file, {"[Credentials]", "name = " + v}, finding, {v}, r);
                     }
                 }});
    p.push_back({"JSON array under a credential key", group, [](const QString& v, const QString& w, const QString& t, Random& r) {
                     const QString a = jsonString(v), b = jsonString(w), file = oneOf(r, std::vector<QString>{"secrets.json", "export.json"});
                     const QString finding = "\"github_token\": \"" + t + '"';
                     switch (pick(r, 3)) {
                     case 0: return Placed{file, {"{" + finding + ", \"passphrases\": [\"" + a + "\", \"" + b + "\"]}"}, {a, b}};
                     case 1: return Placed{file, {"{", "  " + finding + ',', "  \"passphrases\": [", "    \"" + a + "\",", "    \"" + b + "\"", "  ]", "}"}, {a, b}};
                     default: return Placed{file, {"{\"vault\": {\"passwords\": [\"" + a + "\"]},", " " + finding + "}"}, {a}};
                     }
                 }});
    p.push_back({"JSON object under a credential key", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString a = jsonString(v), finding = "\"github_token\": \"" + t + '"';
                     if (chance(r, 50)) return Placed{"config.json", {"{\"username\": \"ops\",", " \"credentials\": {\"alice\": \"" + a + "\"},", " " + finding + "}"}, {a}};
                     return Placed{"export.json", {"{" + finding + ", \"passwords\": [{\"site\": \"shop\", \"value\": \"" + a + "\"}]}"}, {a}};
                 }});
    p.push_back({"TOML table", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString a = jsonString(v), finding = "github_token = \"" + t + '"';
                     switch (pick(r, 5)) {
                     case 0: return structured("config.toml", {"[secrets]", "api = \"" + a + '"'}, finding, {a}, r);
                     case 1: return structured("config.toml", {"[[credentials]]", "name = \"alice\"", "value = \"" + a + '"'}, finding, {a}, r);
                     case 2: return structured("config.toml", {"passwords = [", "  \"" + a + "\",", "]"}, finding, {a}, r);
                     case 3: return structured("config.toml", {"tokens = { ci = \"" + a + "\" }"}, finding, {a}, r);
                     default: return structured("Cargo.toml", {"[database.secrets]", "primary = \"" + a + '"'}, finding, {a}, r);
                     }
                 }});
    p.push_back({"XML element inside a credential element", group, [](const QString& v, const QString&, const QString& t, Random& r) {
                     const QString x = xmlEscaped(v, r), file = oneOf(r, std::vector<QString>{"settings.xml", "app.config"});
                     const QString finding = "<add key=\"GitHubToken\" value=\"" + t + "\" />";
                     switch (pick(r, 4)) {
                     case 0: return structured(file, {"<credentials>", "  <item>" + x + "</item>", "</credentials>"}, finding, {x}, r);
                     case 1: return structured(file, {"<secrets><entry key=\"db\">" + x + "</entry></secrets>"}, finding, {x}, r);
                     case 2: return structured(file, {"<config>", "  <passwords>", "    <value>" + x + "</value>", "  </passwords>", "</config>"}, finding, {x}, r);
                     default: return structured(file, {"<apiTokens>", "  <token-value>", "    " + x, "  </token-value>", "</apiTokens>"}, finding, {x}, r);
                     }
                 }});
    return p;
}

// A value the env rule finds in a shell's history of any name: read as the
// shell reads it, so exact.
PlaceProbe historyProbe()
{
    return {"history of any name, read as the shell", "history name", [](const QString&, const QString&, const QString&, Random& r) {
                const QString v = randomValue(r, shellWord + shellEscaped, false);
                const QString w = backslashed(v, shellEscaped);
                Placed p{oneOf(r, historyNames), {"ls -la", "export DB_PASSWORD=" + w + ";psql -h db", "git status"}, {v, w}};
                if (stampsCommands(p.file))
                    for (QString& line : p.lines) line = QStringLiteral(": %1:0;").arg(1700000000 + pick(r, 90000000)) + line;
                return p;
            }};
}

}  // namespace

TEST(PlantedValues, PlacesByCommandOrEnclosingNameHideTheirValues)
{
    const char* seedText = std::getenv("VEMRA_PLANTED_SEED");
    const char* casesText = std::getenv("VEMRA_PLANTED_CASES");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 58u;
    const int caseCount = (casesText ? std::atoi(casesText) : 3000) / 3;
    const char* keepText = std::getenv("VEMRA_PLANTED_KEEP");
    Random r(seed);
    std::vector<PlaceProbe> probes = inputProbes();
    for (const std::vector<PlaceProbe>& more : {optionProbes(), nameProbes(), std::vector<PlaceProbe>{historyProbe()}})
        probes.insert(probes.end(), more.begin(), more.end());
    TempDir tree;
    const QString root = keepText ? QString::fromLocal8Bit(keepText) + QStringLiteral("/places") : tree.path();
    struct Planted {
        size_t probe;
        Placed placed;
        QStringList values;
    };
    std::vector<Planted> cases;
    for (int k = 0; k < caseCount; ++k) {
        const size_t probe = size_t(k) % probes.size();
        const QString v = placedValue(r), w = placedValue(r), t = token(r);
        Planted c{probe, probes[probe].write(v, w, t, r), {t}};
        // The history probe makes its own value: the first of its forms.
        c.values += probes[probe].group == std::string_view("history name") ? QStringList{c.placed.forms.front()} : QStringList{v, w};
        const QString folder = root + u'/' + QString::number(k);
        QDir().mkpath(folder);
        writeFile(folder + u'/' + c.placed.file, (c.placed.lines.join(u'\n') + u'\n').toUtf8(), 0644);
        cases.push_back(std::move(c));
    }
    // Per kind: planted, shown, found inexact.
    std::map<std::string, std::array<int, 3>> counts;
    std::map<std::string, QStringList> failures;
    std::vector<bool> shown(cases.size(), false), inexact(cases.size(), false);
    for (size_t k = 0; k < cases.size(); ++k) {
        const Planted& c = cases[k];
        for (const Detection& d : Detectors::detect(c.placed.lines.join(u'\n') + u'\n', c.placed.file, false))
            if (!c.values.contains(d.value) && !inexact[k]) {
                inexact[k] = true;
                failures[probes[c.probe].kind].append("found \"" + oneLine(d.value) + "\" in " + c.placed.file + ": \"" +
                                                      oneLine(c.placed.lines.join(u'\n')) + '"');
            }
    }
    const ScanResult result = Scanner({root}, root, false).run();
    for (const ScanCandidate& s : result.candidates) {
        const size_t k = size_t(s.path().mid(root.size() + 1).section(u'/', 0, 0).toInt());
        const Planted& c = cases[k];
        if (shown[k]) continue;
        QSet<QString> pieces, syntax;
        QString rest = c.placed.lines.join(u'\n');
        QStringList forms = c.values + c.placed.forms;
        std::sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& form : forms) {
            addPieces(form, 7, pieces);
            if (form.size() >= 4) rest.replace(form, "\n");
        }
        addPieces(rest, 7, syntax);
        pieces.subtract(syntax);
        QStringList kept{s.context(), s.masked(), s.suggestedName()};
        for (auto it = s.labels().begin(); it != s.labels().end(); ++it) kept += QStringList{it.key(), it.value()};
        for (QString text : kept) {
            static const QRegularExpression masks(QStringLiteral("\u2022{8} \\d+ chars|\u2022{3}"));
            text.replace(masks, QStringLiteral("\n"));
            const QStringList here = piecesOf(text, 7);
            const auto piece = std::find_if(here.begin(), here.end(), [&](const QString& p) { return pieces.contains(p); });
            if (piece == here.end()) continue;
            shown[k] = true;
            failures[probes[c.probe].kind].append("\"" + *piece + "\" kept in \"" + oneLine(text) + "\" of " + c.placed.file + ": \"" +
                                                  oneLine(c.placed.lines.join(u'\n')) + '"');
            break;
        }
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        auto& [planted, shownCount, inexactCount] = counts[probes[cases[k].probe].kind];
        ++planted;
        shownCount += shown[k];
        inexactCount += inexact[k];
    }
    std::printf("seed %u\n", seed);
    for (const PlaceProbe& p : probes) {
        const auto& [planted, shownCount, inexactCount] = counts[p.kind];
        std::printf("%-16s %-42s %4d planted, %4d shown, %4d found inexact\n", p.group, p.kind, planted, shownCount, inexactCount);
    }
    for (const auto& [kind, list] : failures) {
        ADD_FAILURE() << list.size() << " failures of " << kind;
        for (qsizetype k = 0; k < std::min<qsizetype>(list.size(), 3); ++k) std::printf("%s\n", qPrintable(list[k]));
    }
}

// --- Labels of the finding's own item ------------------------------------------
// A finding in a shell's history or among an HTML page's list items, table
// rows and paragraphs, with other commands and items near it that name
// users, hosts and web addresses: none of those becomes its label or part of
// its name, and every label it keeps is one its lines show.

namespace {

// A name no file holds by chance.
QString mark(Random& r)
{
    const QString alphabet = QStringLiteral("abcdefghijkmnpqrstuvwxyz23456789");
    QString m;
    for (int k = 0; k < 6; ++k) m += alphabet[pick(r, int(alphabet.size()))];
    return m;
}

QString namingCommand(Random& r, const QString& m)
{
    return oneOf(r, std::vector<QString>{"ssh deploy-" + m + "@web-" + m + ".example.net uptime",
                                         "curl -s https://api-" + m + ".example.test/v1/status",
                                         "psql -h db-" + m + ".example.test -U app_" + m + " orders",
                                         "scp dump.sql ops-" + m + "@files-" + m + ".example.net:/tmp/",
                                         "git clone https://git-" + m + ".example.org/app.git",
                                         "mysql -h db-" + m + ".example.test -u report_" + m + " -e 'select 1'"});
}

QString namingItem(Random& r, const QString& m)
{
    return oneOf(r, std::vector<QString>{"Printer: http://printer-" + m + ".office.internal", "Wiki at https://wiki-" + m + ".example.org/start",
                                         "host: db-" + m + ".example.test", "user: ops-" + m,
                                         "Login as admin-" + m + "@router-" + m + ".lan", "Mail ann-" + m + "@example.org for access",
                                         "server srv-" + m + ".example.test"});
}

enum class Layout { listLines, listOneLine, tableRows, paragraphs, outsideItems, bashHistory, zshHistory };
const char* const layoutNames[] = {"list, item a line", "list on one line", "table rows", "paragraphs",
                                   "outside the items", "bash history", "zsh history"};

struct LabelCase {
    Layout layout;
    QString file, text, value;
    QStringList marks;  // the neighbours' names
};

LabelCase makeLabelCase(Random& r)
{
    LabelCase c;
    c.layout = Layout(pick(r, 7));
    const bool history = c.layout == Layout::bashHistory || c.layout == Layout::zshHistory;
    c.file = history ? historyName(r, c.layout == Layout::zshHistory) : "notes.html";
    // A password as markup and a shell word hold it unescaped, ending as no sentence does.
    c.value = randomValue(r, history ? QStringLiteral("@%+=:/_-") : QStringLiteral("#$%*+-/=@^_~"), false);
    // The finding's own item may name a place of its own.
    const QString own = mark(r);
    const bool named = chance(r, 40);
    QString finding;
    if (history) {
        const QString name = envNames[pick(r, int(envNames.size()))];
        finding = named ? name + '=' + c.value + " psql -h db-" + own + ".example.test -U app_" + own + " orders"
                        : oneOf(r, std::vector<QString>{"export " + name + '=' + c.value, name + '=' + c.value + " ./migrate.sh"});
    } else {
        finding = (named ? "Router https://router-" + own + ".lan password: " : "Office wifi password: ") + c.value;
    }
    QStringList before, after;
    const int neighbours = 1 + pick(r, 4);
    for (int k = 0; k < neighbours; ++k) {
        c.marks.append(mark(r));
        (k % 2 == 0 ? before : after).append(history ? namingCommand(r, c.marks.back()) : namingItem(r, c.marks.back()));
    }
    const QStringList all = before + QStringList{finding} + after;
    const auto wrapped = [&](const QString& open, const QString& close, const QStringList& texts) {
        QStringList out;
        for (const QString& t : texts) out.append(open + t + close);
        return out;
    };
    QStringList lines;
    switch (c.layout) {
    case Layout::listLines: lines = QStringList{"<ul>"} + wrapped("<li>", "</li>", all) + QStringList{"</ul>"}; break;
    case Layout::listOneLine: lines = QStringList{"<ul>" + wrapped(chance(r, 50) ? "<li>" : " <li>", "</li>", all).join(QString()) + "</ul>"}; break;
    case Layout::tableRows:
        lines = QStringList{"<table>"} + wrapped("<tr><td>", "</td></tr>", before) + QStringList{"<tr><td>office</td><td>" + finding + "</td></tr>"} +
                wrapped("<tr><td>", "</td></tr>", after) + QStringList{"</table>"};
        break;
    case Layout::paragraphs:
        lines = wrapped("<p>", "</p>", before);
        if (chance(r, 50)) lines += QStringList{"<p>The office:<br>", finding + "</p>"};
        else lines.append("<p>" + finding + "</p>");
        lines += wrapped("<p>", "</p>", after);
        break;
    case Layout::outsideItems:
        lines = QStringList{"<ul>"} + wrapped("<li>", "</li>", before) + QStringList{"</ul>", "<div>" + finding + "</div>", "<ul>"} +
                wrapped("<li>", "</li>", after) + QStringList{"</ul>"};
        break;
    case Layout::bashHistory: lines = all; break;
    case Layout::zshHistory:
        for (const QString& command : all) lines.append(QStringLiteral(": %1:0;").arg(1717171717 + lines.size() * 7) + command);
        break;
    }
    c.text = lines.join(u'\n') + u'\n';
    return c;
}

// Where a label stands in what the card shows: a web address by its host.
bool showsLabel(const QString& context, const QString& key, const QString& value)
{
    const QString shown = key == QLatin1String("url") ? Detectors::urlHost(value) : value;
    return !shown.isEmpty() && context.contains(shown, Qt::CaseInsensitive);
}

}  // namespace

TEST(PlantedValues, LabelsComeFromTheFindingsOwnItemOrCommand)
{
    const char* seedText = std::getenv("VEMRA_PLANTED_SEED");
    const char* casesText = std::getenv("VEMRA_PLANTED_CASES");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 58u;
    const int caseCount = (casesText ? std::atoi(casesText) : 3000) / 6;
    const char* keepText = std::getenv("VEMRA_PLANTED_KEEP");
    Random r(seed);
    TempDir tree;
    const QString root = keepText ? QString::fromLocal8Bit(keepText) + QStringLiteral("/labels") : tree.path();
    std::vector<LabelCase> cases;
    for (int k = 0; k < caseCount; ++k) {
        cases.push_back(makeLabelCase(r));
        const QString folder = root + u'/' + QString::number(k);
        QDir().mkpath(folder);
        writeFile(folder + u'/' + cases.back().file, cases.back().text.toUtf8(), 0644);
    }
    std::map<std::string, std::pair<int, int>> foundOf;  // layout: found, planted
    std::map<QString, QStringList> failures;
    const auto fail = [&](const LabelCase& c, int index, const QString& what) {
        failures[layoutNames[int(c.layout)]].append(
            QStringLiteral("%1\nseed %2 label case %3: file \"%4\" text \"%5\"").arg(what).arg(seed).arg(index).arg(c.file, oneLine(c.text)));
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const LabelCase& c = cases[k];
        ++foundOf[layoutNames[int(c.layout)]].second;
        for (const Detection& d : Detectors::detect(c.text, c.file, false)) {
            if (d.value == c.value) ++foundOf[layoutNames[int(c.layout)]].first;
            else fail(c, int(k), "found \"" + oneLine(d.value) + "\" on line " + QString::number(d.line));
        }
    }
    const ScanResult result = Scanner({root}, root, false).run();
    for (const ScanCandidate& s : result.candidates) {
        const int index = s.path().mid(root.size() + 1).section(u'/', 0, 0).toInt();
        const LabelCase& c = cases[size_t(index)];
        QStringList kept{s.context(), s.masked(), s.suggestedName()};
        for (auto it = s.labels().begin(); it != s.labels().end(); ++it) {
            kept += QStringList{it.key(), it.value()};
            const bool read = it.key() == QLatin1String("username") || it.key() == QLatin1String("host") || it.key() == QLatin1String("url");
            if (read && !showsLabel(s.context(), it.key(), it.value()))
                fail(c, index, "label " + it.key() + " \"" + it.value() + "\" not shown in \"" + oneLine(s.context()) + "\"");
        }
        for (const QString& m : c.marks) {
            for (auto it = s.labels().begin(); it != s.labels().end(); ++it)
                if (it.value().contains(m)) fail(c, index, "label " + it.key() + " \"" + it.value() + "\" from a neighbour");
            if (s.suggestedName().contains(m)) fail(c, index, "name \"" + s.suggestedName() + "\" from a neighbour");
        }
        for (const QString& text : kept)
            for (const QString& piece : piecesOf(c.value, 6))
                if (text.contains(piece)) {
                    fail(c, index, "\"" + piece + "\" kept in \"" + oneLine(text) + "\"");
                    break;
                }
    }
    for (const auto& [name, counts] : foundOf) std::printf("%-28s %4d of %4d found\n", name.c_str(), counts.first, counts.second);
    for (const auto& [name, list] : failures) {
        ADD_FAILURE() << list.size() << " failures of " << name;
        for (qsizetype k = 0; k < std::min<qsizetype>(list.size(), 3); ++k) std::printf("%s\n", qPrintable(list[k]));
    }
}

namespace {

// A value as an export's records hold them: one of the earlier ones now and
// then, as people use a password or token again, else `fresh`.
QString usedAgain(Random& r, QStringList& earlier, const QString& fresh)
{
    if (!earlier.isEmpty() && chance(r, 30)) return earlier[pick(r, int(earlier.size()))];
    earlier.append(fresh);
    return fresh;
}

}  // namespace

// --- One-line exports -------------------------------------------------------
// A JSON export on one line, of records holding a token that is found, a
// password under a key no rule reads and now and then a note with one that is
// found or a passphrase found in an earlier export, of growing size and
// written compact or spaced, tokens and notes' passwords used again in later
// records: each value comes
// out exact or not at all, nothing kept shows seven characters of any of
// them, and no line kept is longer than a long line's part shown with a
// finding, however far apart a value stands again. (How its time grows is
// for the benchmark: bench/scan-bench.sh.)
TEST(PlantedValues, OneLineExportsKeepNothingOfTheirSecrets)
{
    const char* seedText = std::getenv("VEMRA_PLANTED_SEED");
    const char* casesText = std::getenv("VEMRA_PLANTED_CASES");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 58u;
    const int files = std::max(1, (casesText ? std::atoi(casesText) : 3000) / 500);
    const char* keepText = std::getenv("VEMRA_PLANTED_KEEP");
    Random r(seed);
    TempDir tree;
    const QString root = keepText ? QString::fromLocal8Bit(keepText) + QStringLiteral("/exports") : tree.path();
    QStringList texts, phrases;
    std::vector<QStringList> valuesOf, formsOf;
    for (int k = 0; k < files; ++k) {
        const QStringList phrasesBefore = phrases;
        const int records = 8 << (k % 7);
        const bool compact = chance(r, 50);
        const QString comma = compact ? QStringLiteral(",") : QStringLiteral(", "), colon = compact ? QStringLiteral(":") : QStringLiteral(": ");
        const auto member = [&](const QString& key, const QString& value) { return '"' + key + '"' + colon + '"' + jsonString(value) + '"'; };
        QStringList values, items, written, tokensHere, notesHere;
        for (int i = 0; i < records; ++i) {
            const QString password = randomValue(r, all, true), t = usedAgain(r, tokensHere, token(r));
            QStringList fields{member("title", "Site " + QString::number(i)), member("username", "ops" + QString::number(i)),
                               member("password", password), member("token", t),
                               member("url", QStringLiteral("https://site%1.example.com/login").arg(i))};
            values += QStringList{password, t};
            if (chance(r, 30)) {
                QString note;
                // Prose: a mark after the word ends the sentence, not the password.
                do note = randomValue(r, plainWord, false);
                while (QStringView(u".,;:!?)]").contains(note.back()));
                note = usedAgain(r, notesHere, note);
                fields.append(member("notes", "rotated; password: " + note));
                values.append(note);
            } else if (chance(r, 20)) {
                const QString phrase = passphrase(r, false);
                fields.append(member("notes", "wifi password: \"" + phrase + '"'));
                values.append(phrase);
                phrases.append(phrase);
            }
            // A passphrase of an earlier export, where no rule finds it: a
            // cut between its words may leave a part of it at a line's end.
            if (k > 0 && !phrasesBefore.isEmpty() && chance(r, 20)) {
                written.append(phrasesBefore[pick(r, int(phrasesBefore.size()))]);
                fields.append(member("memo", "same as " + written.back() + " for now"));
            }
            items.append('{' + fields.join(comma) + '}');
        }
        const QString text = "{\"items\"" + colon + '[' + items.join(comma) + "]}\n";
        QStringList forms;
        for (const QString& v : values + written) forms += QStringList{v, jsonString(v)} + otherForms(v);
        forms.removeDuplicates();
        std::sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        texts.append(text);
        valuesOf.push_back(values);
        formsOf.push_back(forms);
        const QString folder = root + u'/' + QString::number(k);
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/export.json"), text.toUtf8(), 0644);
    }
    QStringList failures;
    const auto fail = [&](int k, const QString& what) {
        failures.append(QStringLiteral("%1\nseed %2 export %3 (%4 bytes)").arg(what).arg(seed).arg(k).arg(texts[k].size()));
    };
    for (int k = 0; k < files; ++k)
        for (const Detection& d : Detectors::detect(texts[k], QStringLiteral("export.json"), false))
            if (!valuesOf[size_t(k)].contains(d.value)) fail(k, "found \"" + oneLine(d.value) + "\"");
    // What the files hold besides the values: a piece of it shows nothing of one.
    QSet<QString> pieces, syntaxPieces;
    for (int k = 0; k < files; ++k) {
        QString rest = texts[k];
        for (const QString& form : formsOf[size_t(k)]) {
            if (form.size() >= 4) rest.replace(form, "\n");
            addPieces(form, 7, pieces);
        }
        addPieces(rest, 7, syntaxPieces);
    }
    pieces.subtract(syntaxPieces);
    const ScanResult result = Scanner({root}, root, false).run();
    for (const ScanCandidate& s : result.candidates) {
        const int k = s.path().mid(root.size() + 1).section(u'/', 0, 0).toInt();
        for (const QString& line : s.context().split(u'\n'))
            if (line.size() > qsizetype(contextWindow::wholeLine)) fail(k, QStringLiteral("a line of %1 characters kept").arg(line.size()));
        QStringList kept{s.context(), s.masked(), s.suggestedName()};
        for (auto it = s.labels().begin(); it != s.labels().end(); ++it) kept += QStringList{it.key(), it.value()};
        for (QString text : kept) {
            static const QRegularExpression masks(QStringLiteral("\u2022{8} \\d+ chars|\u2022{3}"));
            text.replace(masks, QStringLiteral("\n"));
            for (const QString& piece : piecesOf(text, 7))
                if (pieces.contains(piece)) {
                    fail(k, "\"" + piece + "\" kept in \"" + oneLine(text) + "\"");
                    break;
                }
        }
    }
    if (!failures.isEmpty()) ADD_FAILURE() << failures.size() << " failures in one-line exports";
    for (qsizetype k = 0; k < std::min<qsizetype>(failures.size(), 5); ++k) std::printf("%s\n", qPrintable(failures[k]));
}
