#include "core/scan/Detectors.h"
#include "core/scan/Scanner.h"

#include "ScanPrint.h"
#include "TokenPieces.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <functional>
#include <map>
#include <random>

using namespace vemra;
using namespace vemra::test;

// Values after a setting's name, generated in the notations settings are
// written in: whatever a value's first character, and values of several
// words or in a table's cell. A seed of VEMRA_PLANTED_SEED draws other cases.
namespace {

using Random = std::mt19937;

int pick(Random& r, int n) { return int(r() % uint32_t(n)); }
template <class T>
const T& oneOf(Random& r, const std::vector<T>& v)
{
    return v[size_t(pick(r, int(v.size())))];
}

unsigned seed()
{
    const char* text = std::getenv("VEMRA_PLANTED_SEED");
    return text ? unsigned(std::strtoul(text, nullptr, 10)) : 58u;
}

// Letters in both cases and digits: a secret by any measure.
QString randomRest(Random& r)
{
    const QString letters = QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ"), digits = QStringLiteral("23456789");
    QString v;
    for (int k = 0, n = 10 + pick(r, 8); k < n; ++k) v += k % 4 == 1 ? digits[pick(r, int(digits.size()))] : letters[pick(r, int(letters.size()))];
    return v;
}

QString oneLine(QString text) { return text.replace(u'\n', QLatin1String("\\n")); }

struct Case {
    QString file, text;
    QStringList values;  // planted, each to come out exact where it comes out
};

// Every piece of six characters of `value` that no candidate of a scan of
// `cases` (each in a folder of its own) may keep: the nets hide a value
// whether a rule found it or not.
QStringList keptPieces(const std::vector<Case>& cases)
{
    TempDir tree;
    for (size_t k = 0; k < cases.size(); ++k) {
        QDir().mkpath(tree.file(QString::number(k)));
        writeFile(tree.file(QString::number(k) + u'/' + cases[k].file), cases[k].text.toUtf8(), 0644);
    }
    QStringList failures;
    for (const ScanCandidate& s : Scanner({tree.path()}, tree.path(), false).run().candidates) {
        const size_t k = size_t(s.path().mid(tree.path().size() + 1).section(u'/', 0, 0).toInt());
        QStringList kept{s.context(), s.masked(), s.suggestedName()};
        for (auto it = s.labels().begin(); it != s.labels().end(); ++it) kept += it.value();
        for (const QString& value : cases[k].values)
            for (qsizetype at = 0; at + 6 <= value.size(); ++at)
                for (const QString& text : kept)
                    if (text.contains(value.mid(at, 6)))
                        failures.append("\"" + value.mid(at, 6) + "\" kept in \"" + oneLine(text) + "\" of " + cases[k].file + ": \"" +
                                        oneLine(cases[k].text) + '"');
    }
    return failures;
}

void report(const QStringList& failures, unsigned seedUsed)
{
    if (failures.isEmpty()) return;
    ADD_FAILURE() << failures.size() << " failures with seed " << seedUsed;
    for (qsizetype k = 0; k < std::min<qsizetype>(failures.size(), 8); ++k) std::printf("%s\n", qPrintable(failures[k]));
}

const std::vector<QString> envNames{"DB_PASSWORD", "API_KEY",       "ACCESS_TOKEN",  "CLIENT_SECRET",
                                    "SMTP_PASS",   "REDIS_PWD",     "APP_SECRET_KEY", "MYSQL_ROOT_PASSWORD"};
const std::vector<QString> labelNames{"password",   "passphrase", "db_password",       "smtpPassword", "mail.smtp.password",
                                      "secret_key", "api_key",    "client_secret",     "access_token", "ldap_bind_password",
                                      "password_db"};

}  // namespace

// --- A value's first character ------------------------------------------------
// After a name's "=" with no blank the value runs to its end whatever its
// first character: a shell and a ".env" reader keep a "#" there, and YAML
// opens a comment only after a blank. Only what the notation itself reads
// there (a quote, an escape, the shell's expansions and operators) may leave
// it out or cut it; nothing else is ever taken.
TEST(SettingValues, AnyFirstCharacterBeginsTheValueAfterANamesSign)
{
    struct Form {
        const char* name;
        QString file;
        std::function<QString(const QString& name, const QString& value)> write;
        const std::vector<QString>& names;
        QString read;  // first characters the notation reads for itself
    };
    const auto assigned = [](const QString& name, const QString& value) { return name + '=' + value; };
    const std::vector<Form> forms{
        {".env", ".env", [](const QString& n, const QString& v) { return n + '=' + v; }, envNames, "\"'"},
        {".env, single quotes", ".env", [](const QString& n, const QString& v) { return n + "='" + v + '\''; }, envNames, "'"},
        {".env, double quotes", "app.env", [](const QString& n, const QString& v) { return n + "=\"" + v + '"'; }, envNames, "\"$`\\"},
        {"compose list", "docker-compose.yml",
         [](const QString& n, const QString& v) { return "services:\n  app:\n    environment:\n      - " + n + '=' + v; }, envNames, "\"'"},
        {"shell script", "deploy.sh", [](const QString& n, const QString& v) { return "export " + n + '=' + v; }, envNames, "\"'\\$`;&|<>()"},
        {".properties", "app.properties", assigned, labelNames, "\\"},
        {".properties, env name", "app.properties", assigned, envNames, "\\"},
        {"INI", "app.ini", [&](const QString& n, const QString& v) { return "[app]\n" + n + '=' + v; }, labelNames, "\"'"},
        {"notes", "notes.txt", assigned, labelNames, "\"'"},
    };
    const unsigned s = seed();
    Random r(s);
    std::vector<Case> cases;
    QStringList failures;
    std::map<std::string, std::pair<int, int>> foundOf;  // form: found, planted
    for (const Form& form : forms) {
        for (char32_t c = 0x21; c < 0x7f; ++c) {
            for (int twice = 0; twice < 2; ++twice) {
                // (A digit next: no escape's letter after a backslash, "\t".)
                const QString rest = QString::number(2 + pick(r, 8)) + randomRest(r), value = QString::fromUcs4(&c, 1) + rest;
                Case k{form.file, form.write(oneOf(r, form.names), value), {value}};
                // A finding beside it, so that its line is kept as context.
                if (twice == 1) {
                    k.text += "\nGITHUB_TOKEN=" + githubToken();
                    k.values.append(githubToken());
                }
                const bool read = form.read.contains(QChar(c));
                auto& [found, planted] = foundOf[form.name];
                ++planted;
                bool exact = false;
                for (const Detection& d : Detectors::detect(k.text, k.file, false)) {
                    exact |= d.value == value;
                    if (!k.values.contains(d.value) && !(read && d.value == rest))
                        failures.append("found \"" + d.value + "\" in " + k.file + ": \"" + oneLine(k.text) + '"');
                }
                found += exact;
                if (!exact && !read) failures.append("missed \"" + value + "\" in " + k.file + ": \"" + oneLine(k.text) + '"');
                cases.push_back(std::move(k));
            }
        }
    }
    failures += keptPieces(cases);
    for (const auto& [name, counts] : foundOf) std::printf("%-24s %4d of %4d found whole\n", name.c_str(), counts.first, counts.second);
    report(failures, s);
}

// --- Values whole ------------------------------------------------------------
// A password of plain words after a name in YAML or ".properties" is the
// whole value, up to a comment; a value in a CSV or TSV cell ends at its
// separator, or, quoted, where its quotes close.
TEST(SettingValues, PlainWordsAreTheWholeValueAndACellEndsAtItsSeparator)
{
    const std::vector<QString> words{"unless", "ennui", "teenager", "dispirit", "lark", "gate", "wren", "dale", "moor", "quartz", "velvet"};
    const std::vector<QString> names{"mysql_root_password", "smtpPassword", "db.password", "secret_key", "password", "ldap_bind_password"};
    const unsigned s = seed();
    Random r(s);
    std::vector<Case> cases;
    QStringList failures;
    const auto expect = [&](Case c, const QString& value) {
        QStringList found;
        for (const Detection& d : Detectors::detect(c.text, c.file, false)) found.append(d.value);
        if (found != QStringList{value}) failures.append("found [" + found.join(", ") + "], not \"" + value + "\", in " + c.file + ": \"" + oneLine(c.text) + '"');
        cases.push_back(std::move(c));
    };
    for (int k = 0; k < 300; ++k) {
        QStringList phrase;
        for (int n = 2 + pick(r, 4); n > 0; --n) phrase.append(oneOf(r, words));
        const QString v = phrase.join(u' '), name = oneOf(r, names);
        const QString comment = pick(r, 2) ? QStringLiteral(" # rotated") : QString();
        switch (k % 4) {
        case 0: expect({"values.yaml", "mysql:\n  host: db.example.test\n  " + name + ": " + v + comment + '\n', {v}}, v); break;
        case 1: expect({"compose.yaml", "services:\n  db:\n    environment:\n      - " + name + ": " + v + '\n', {v}}, v); break;
        case 2: expect({"app.properties", name + oneOf(r, std::vector<QString>{"=", ": ", " = "}) + v + '\n', {v}}, v); break;
        default: expect({"app.properties", name.toUpper().replace(u'.', u'_') + '=' + v + '\n', {v}}, v); break;
        }
    }
    for (int k = 0; k < 300; ++k) {
        const QString separator = oneOf(r, std::vector<QString>{",", ";", "\t"});
        const QString file = separator == QLatin1String("\t") ? QStringLiteral("export.tsv") : QStringLiteral("export.csv");
        const QString value = randomRest(r), other = randomRest(r);
        const QStringList header{"site", "user", "note", "remark"};
        QStringList row{"site" + QString::number(k), "ops", "password=" + value, "rotated"};
        // A quoted cell holds the separator: the value runs to its closing quote.
        QString expected = value;
        if (separator != QLatin1String("\t") && k % 3 == 0) {
            expected = value + separator + other;
            row[2] = "\"password=" + expected + '"';
        }
        expect({file, header.join(separator) + '\n' + row.join(separator) + separator + "gamma" + separator + "delta\n", {expected}}, expected);
    }
    failures += keptPieces(cases);
    report(failures, s);
}
