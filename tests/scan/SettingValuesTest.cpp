#include "core/scan/Detectors.h"
#include "core/scan/Scanner.h"

#include "ScanPrint.h"
#include "TokenPieces.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>

using namespace vemra;
using namespace vemra::test;

// Values after a setting's name, generated in the notations settings are
// written in: whatever a value's first character, whatever a setting that
// speaks of a secret holds beside the secret itself, and values of several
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

// The candidates of a scan of `cases`, each in a folder of its own (under
// VEMRA_PLANTED_KEEP when set, to scan them again elsewhere), by case.
std::vector<std::vector<ScanCandidate>> scanned(const std::vector<Case>& cases, const QString& set)
{
    TempDir tree;
    const char* keep = std::getenv("VEMRA_PLANTED_KEEP");
    const QString root = keep ? QString::fromLocal8Bit(keep) + u'/' + set : tree.path();
    for (size_t k = 0; k < cases.size(); ++k) {
        QDir().mkpath(root + u'/' + QString::number(k));
        writeFile(root + u'/' + QString::number(k) + u'/' + cases[k].file, cases[k].text.toUtf8(), 0644);
    }
    std::vector<std::vector<ScanCandidate>> of(cases.size());
    for (const ScanCandidate& s : Scanner({root}, root, false).run().candidates)
        of[size_t(s.path().mid(root.size() + 1).section(u'/', 0, 0).toInt())].push_back(s);
    return of;
}

// Every piece of six characters of `value` that no candidate of `cases` may
// keep: the nets hide a value whether a rule found it or not.
QStringList keptPieces(const std::vector<Case>& cases, const std::vector<std::vector<ScanCandidate>>& candidates)
{
    QStringList failures;
    for (size_t k = 0; k < cases.size(); ++k)
        for (const ScanCandidate& s : candidates[k]) {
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

QStringList keptPieces(const std::vector<Case>& cases, const QString& set) { return keptPieces(cases, scanned(cases, set)); }

void report(const QStringList& failures, unsigned seedUsed)
{
    if (failures.isEmpty()) return;
    ADD_FAILURE() << failures.size() << " failures with seed " << seedUsed;
    for (qsizetype k = 0; k < std::min<qsizetype>(failures.size(), 40); ++k) std::printf("%s\n", qPrintable(failures[k]));
}

// A name for each word the rules know, plain and joined.
const std::vector<QString> envNames{"DB_PASSWORD", "API_KEY",   "ACCESS_TOKEN",  "CLIENT_SECRET",      "SMTP_PASS",  "REDIS_PWD",
                                    "FTP_PASSWD",  "DATABASE_DSN", "GCP_CREDENTIALS", "MYSQL_ROOT_PASSWORD", "PASSWORD_DB", "SECRET"};
const std::vector<QString> labelNames{"password",     "passphrase",  "db_password", "smtpPassword",  "mail.smtp.password", "secret_key",
                                      "api_key",      "apikey",      "client_secret", "access_token", "ldap_bind_password", "password_db",
                                      "passwd",       "pwd",         "wachtwoord",  "private_key",   "secret",             "auth_token"};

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
        for (size_t n = 0; n < form.names.size(); ++n) {
            const QString& name = form.names[n];
            for (char32_t c = 0x21; c < 0x7f; ++c) {
                // (A digit next: no escape's letter after a backslash, "\t".)
                const QString rest = QString::number(2 + pick(r, 8)) + randomRest(r), value = QString::fromUcs4(&c, 1) + rest;
                Case k{form.file, form.write(name, value), {value}};
                // For every other one a finding beside it, so that its line is kept as context.
                if ((c + name.size()) % 2 == 1) {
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
                // The nets are tried on one name for each character, in turn.
                if (c % form.names.size() == n) cases.push_back(std::move(k));
            }
        }
    }
    failures += keptPieces(cases, "first-characters");
    for (const auto& [name, counts] : foundOf) std::printf("%-24s %4d of %4d found whole\n", name.c_str(), counts.first, counts.second);
    report(failures, s);
}

// --- What a setting's value tells of it -----------------------------------------
// A setting named for something about a secret holds a count, a time, a
// path, a choice among names, a template or a reference, none of them the
// secret; a template's field or a reference is none under any name. A
// secret under the same name beside it is found, exact.
TEST(SettingValues, WhatASettingTellsOfItsSecretIsNoValue)
{
    struct Kind {
        const char* name;
        std::vector<QString> names;  // in snake case; the forms join them otherwise
        std::function<QString(Random&)> value;
        bool yamlOnly = false;
        bool quotedInYaml = false;  // where it would be a flow mapping
    };
    const std::vector<QString> words{"vault", "kubernetes", "file", "ldap", "bcrypt", "argon2id", "scram-sha-256", "aes-256-gcm", "SHA256", "md5"};
    const std::vector<Kind> kinds{
        {"count", {"password_hash_rounds", "password_max_attempts", "passphrase_retry_count", "secret_history", "api_key_limit"},
         [](Random& r) { return QString::number(1 + pick(r, 999999)); }},
        {"time", {"password_lockout_duration", "x_secret_ttl", "secret_expiry", "access_token_lifetime", "api_key_expires_at"},
         [](Random& r) {
             const int n = 1 + pick(r, 90);
             return oneOf(r, std::vector<QString>{QString::number(n) + "m", QString::number(n) + "h", "PT" + QString::number(n) + "H",
                                                 QStringLiteral("2025-%1-01T00:00:00Z").arg(1 + n % 12, 2, 10, QChar('0')),
                                                 QString::number(n * 60)});
         }},
        {"path", {"smtp_sasl_password_maps", "client_secret_file", "api_key_dir", "secret_location", "db_password"},
         [](Random& r) {
             return oneOf(r, std::vector<QString>{"hash:/etc/postfix/sasl_passwd", "/run/secrets/app_db", "~/.config/app/token", "/etc/app/secret.key",
                                                 "lmdb:/etc/postfix/relay_passwords"});
         }},
        {"choice", {"secret_backend", "password_encryption", "secret_store", "secret_provider", "password_encoding"},
         [&](Random& r) { return oneOf(r, words); }},
        {"template", {"secret_name", "seed_phrase_secret", "db_password", "user_token_secret_version", "api_key"},
         [](Random& r) { return oneOf(r, std::vector<QString>{"{__relative_name__}", "{password}", "{env:DB_PASSWORD}"}); }, false, true},
        {"reference", {"client_secret_uri", "api_key_header", "secret_version", "password_ref"},
         [](Random& r) {
             return oneOf(r, std::vector<QString>{"https://auth.example.test/oauth/token", "X-Api-Key", "projects/app/secrets/db/versions/3",
                                                 "GOOGLE_APPLICATION_CREDENTIALS"});
         }},
        {"YAML reference", {"secret_key_ref", "db_password", "api_token", "password"},
         [](Random& r) { return oneOf(r, std::vector<QString>{"{name: app-api, key: token}", "*default_password", "!Ref ApiToken", "[a, b]"}); },
         true},
    };
    // A name's parts joined as files join them (a label word of two words
    // keeps its "_" among dots: "api_key.limit").
    const auto joined = [](const QString& snake, int style) {
        QStringList parts = snake.split(u'_');
        if (style == 1) {
            QString dotted = parts.join(u'.');
            for (const char* word : {"api.key", "access.token", "client.secret"}) dotted.replace(QLatin1String(word), QString(QLatin1String(word)).replace(u'.', u'_'));
            return dotted;
        }
        if (style == 2) {
            for (qsizetype k = 1; k < parts.size(); ++k) parts[k][0] = parts[k][0].toUpper();
            return parts.join(QString());
        }
        if (style == 3) return snake.toUpper();
        return snake;
    };
    struct File {
        QString file;
        std::function<QString(const QString& name, const QString& value)> write;
        int style;  // of the name: -1 any
    };
    const std::vector<File> files{
        {"values.yaml", [](const QString& n, const QString& v) { return "app:\n  " + n + ": " + v; }, -1},
        {"app.properties", [](const QString& n, const QString& v) { return n + '=' + v; }, -1},
        {"app.conf", [](const QString& n, const QString& v) { return n + " = " + v; }, 0},
        {".env", [](const QString& n, const QString& v) { return n + '=' + v; }, 3},
        {"notes.txt", [](const QString& n, const QString& v) { return n + ": " + v; }, -1},
        {"notes.txt", [](const QString& n, const QString& v) { return "# " + n + " = " + v; }, 0},
        {"settings.py", [](const QString& n, const QString& v) { return n + " = " + v; }, 3},
    };
    const unsigned s = seed();
    Random r(s);
    std::vector<Case> cases;
    QStringList failures;
    for (const Kind& kind : kinds) {
        for (int k = 0; k < 120; ++k) {
            const File& file = kind.yamlOnly ? files.front() : oneOf(r, files);
            const QString name = joined(oneOf(r, kind.names), file.style >= 0 ? file.style : pick(r, 3));
            QString value = kind.value(r);
            if (kind.quotedInYaml && file.file == QLatin1String("values.yaml")) value = '\'' + value + '\'';
            // Program text quotes what is no number.
            if (file.file == QLatin1String("settings.py") && !value.front().isDigit() && !value.startsWith(u'\'') && !value.startsWith(u'"'))
                value = '\'' + value + '\'';
            const QString secret = randomRest(r) + "-" + randomRest(r);
            const QString quoted = file.file == QLatin1String("settings.py") ? '"' + secret + '"' : secret;
            Case c{file.file, file.write(name, value) + '\n' + file.write(name, quoted) + '\n', {secret}};
            QStringList found;
            for (const Detection& d : Detectors::detect(c.text, c.file, false)) found.append(d.value);
            if (found != QStringList{secret})
                failures.append(QStringLiteral("%1: found [%2] in %3: \"%4\"").arg(kind.name, found.join(", "), c.file, oneLine(c.text)));
            cases.push_back(std::move(c));
        }
    }
    failures += keptPieces(cases, "settings-about-secrets");
    report(failures, s);
}

// Values that only look like what a setting tells: a braced value whose
// "}}" follows a short first part, a "%d" among a password's marks, a word
// that begins like a lookup table's path, plain words under a name whose
// value is the secret.
TEST(SettingValues, SecretsShapedLikeTemplatesOrPathsAreFound)
{
    const struct {
        QString file, text, value;
    } cases[] = {
        {"dsn.txt", "Driver={ODBC Driver 18};Server=db.example.test;Uid=app;Pwd={R1}}IN5O\\M_l};Encrypt=yes", "R1}IN5O\\M_l"},
        {"application.yml", QString::fromUtf8("clientSecret_prod: 7132<%d\u04162x"), QString::fromUtf8("7132<%d\u04162x")},
        {".history", "export REDIS_PWD=kn:/+/F_8FGen/1-631O", "kn:/+/F_8FGen/1-631O"},
        {"app.conf", "password_db = files:/Hx7Rt2/kQ9mZ4", "files:/Hx7Rt2/kQ9mZ4"},
    };
    for (const auto& c : cases) {
        QStringList found;
        for (const Detection& d : Detectors::detect(c.text, c.file, false)) found.append(d.value);
        EXPECT_EQ(found, QStringList{c.value}) << c.file << ": " << c.text;
    }
    // Under a name whose value is the secret, parts after its credential
    // word saying whose it is, a password of plain words is one.
    const std::vector<std::pair<QString, std::function<QString(const QString&)>>> forms{
        {".env", [](const QString& v) { return "DB_PASSWORD_PROD=" + v; }},
        {".env", [](const QString& v) { return "API_KEY_STAGING=" + v; }},
        {".zshrc", [](const QString& v) { return "export SMTP_PASSWORD_PROD=" + v; }},
        {"app.env", [](const QString& v) { return "PASSWORD_DB=" + v; }},
    };
    for (const auto& [file, write] : forms)
        for (const QString value : {"correct-horse-battery", "CD-ROM", "hunter-2-hunter"}) {
            QStringList found;
            for (const Detection& d : Detectors::detect(write(value), file, false)) found.append(d.value);
            EXPECT_EQ(found, QStringList{value}) << file << ": " << write(value);
        }
}

// --- Values whole ------------------------------------------------------------
// A password of plain words after a name in YAML or ".properties" is the
// whole value, up to a comment, or in YAML to what ends a flow mapping's
// value or a key that the line goes on with; a value in a CSV or TSV cell
// ends at its separator, or, quoted, where its quotes close.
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
    // As written: a key YAML would refuse after the value, a flow mapping, a
    // quote doubled in a cell, and a value of its own that ends in ":".
    const struct {
        QString file, text, value;
    } written[] = {
        {"values.yaml", "password: Rb7Kx2Qm9Lw4, user: ops", "Rb7Kx2Qm9Lw4"},
        {"values.yaml", "db: {user: svc, password: copper violet anchor}", "copper violet anchor"},
        {"export.csv", "site,note\nmail,\"password=Tq8vR\"\"mW3zLk\"", "Tq8vR\"mW3zLk"},
        {"compose.yaml", "      password: Lo73f-w7t6^w-k+yx:", "Lo73f-w7t6^w-k+yx:"},
    };
    for (const auto& w : written) expect({w.file, w.text, {w.value}}, w.value);
    for (int k = 0; k < 300; ++k) {
        QStringList phrase;
        for (int n = 2 + pick(r, 4); n > 0; --n) phrase.append(oneOf(r, words));
        const QString v = phrase.join(u' '), name = oneOf(r, names);
        const QString comment = pick(r, 2) ? QStringLiteral(" # rotated") : QString();
        // A flow mapping's value ends at its "," or "}"; a line of settings
        // that YAML refuses ("password: x, user: ops") ends it before the next key.
        const QString after = oneOf(r, std::vector<QString>{"}", ", port: 5432}", " }"});
        switch (k % 6) {
        case 0: expect({"values.yaml", "mysql:\n  host: db.example.test\n  " + name + ": " + v + comment + '\n', {v}}, v); break;
        case 1: expect({"compose.yaml", "services:\n  db:\n    environment:\n      - " + name + ": " + v + '\n', {v}}, v); break;
        case 2: expect({"app.properties", name + oneOf(r, std::vector<QString>{"=", ": ", " = "}) + v + '\n', {v}}, v); break;
        case 3: expect({"values.yaml", "db: {user: svc, " + name + ": " + v + after + comment + '\n', {v}}, v); break;
        case 4: expect({"values.yaml", "  " + name + ": " + v + oneOf(r, std::vector<QString>{", user: ops", " user: ops", ",user: ops"}) + '\n', {v}}, v); break;
        default: expect({"app.properties", name.toUpper().replace(u'.', u'_') + '=' + v + '\n', {v}}, v); break;
        }
    }
    for (int k = 0; k < 300; ++k) {
        const QString separator = oneOf(r, std::vector<QString>{",", ";", "\t"});
        const QString file = separator == QLatin1String("\t") ? QStringLiteral("export.tsv") : QStringLiteral("export.csv");
        const QString value = randomRest(r), other = randomRest(r);
        const QStringList header{"site", "user", "note", "remark"};
        QStringList row{"site" + QString::number(k), "ops", "password=" + value, "rotated"};
        // A quoted cell holds the separator and a quote doubled: the value
        // runs to its lone closing quote, the doubled one one quote of it.
        QString expected = value;
        if (separator != QLatin1String("\t") && k % 3 == 0) {
            const qsizetype cut = 2 + pick(r, int(value.size()) - 3);
            const QString joined = k % 2 ? separator : QStringLiteral("\"");
            expected = value.left(cut) + joined + value.mid(cut) + separator + other;
            row[2] = "\"password=" + QString(expected).replace(u'"', QLatin1String("\"\"")) + '"';
        }
        expect({file, header.join(separator) + '\n' + row.join(separator) + separator + "gamma" + separator + "delta\n", {expected}}, expected);
    }
    failures += keptPieces(cases, "whole-values");
    report(failures, s);
}

// --- Every shape under every kind of name -----------------------------------------
// Real values of every shape (words joined by each mark, braces, digits and
// dots, a host's, a path's and a number's shapes, hexadecimal bytes, every
// first character) under every kind of name (bare; parts after its credential
// word that say whose or which it is; parts about the secret, or a bound
// before it) in every notation the rules read, through the scanner on files.
// Under a bare name or one that says whose, a value of any shape is the
// secret, found whole; under a name about the secret what is plainly such a
// setting's value (a count, a host, a name, a template) gives nothing. What a
// notation reads for itself (a quote, an escape, a blank that ends a word)
// is its own, and so is what configuration reads as a setting's named value
// or a list whatever the name.
TEST(SettingValues, EveryShapeUnderEveryKindOfName)
{
    enum Kind { bare, whose, about };
    struct Value {
        QString text;
        bool setting = false;    // plainly what a setting about a secret holds
        bool named = false;      // lower-case words joined as configuration names its choices
        bool list = false;       // words joined by ",": a list after a label
        bool structure = false;  // a YAML flow collection's opening, no secret's shape
    };
    const unsigned s = seed();
    Random r(s);
    std::vector<Value> values;
    for (char32_t c = 0x20; c < 0x7f; ++c) {
        if (QChar(c).isLetterOrNumber()) continue;
        const QString mark = QString(QChar(c)), word = oneOf(r, std::vector<QString>{"sorrel", "quiver", "lantern", "harbor", "cobalt"});
        // Lower-case words joined by a mark counts, times, paths, hosts and
        // names are written with, or by blanks, are a choice among names.
        Value words{"harbor" + mark + "violet" + mark + "cement", QStringLiteral("-_.:/\\@+,= ").contains(mark)};
        words.named = QStringLiteral("-_:").contains(mark);
        words.list = mark == u",";
        values.push_back(words);
        values.push_back({"Lantern42" + mark + "Quiver"});
        values.push_back({randomRest(r) + mark + word});
    }
    Value field{"{Cobalt}dune", true};
    field.structure = true;
    values.insert(values.end(), {{"Grape{2025}"}, field, {"Tq8{vR}mW3zLk"}, {"3141.5926.5358", true}, {"48151623429", true},
                                 {"mail7.harbor-violet.net", true}, {"/Hx7Rt2kQ9mZ4"}, {"Xk2/fQ9m/Lp4w"}, {"deadbeef0c4a7f21"},
                                 {"0c4a7f21deadbeef"}});
    for (char32_t c = 0x21; c < 0x7f; ++c) values.push_back({QString::fromUcs4(&c, 1) + QString::number(2 + pick(r, 8)) + randomRest(r)});

    // Names as parts: a base, then parts after it or a bound before it.
    const std::vector<QStringList> bases{{"db", "password"}, {"api", "key"}, {"smtp", "password"}, {"client", "secret"}, {"vault", "secret"}};
    const std::vector<QStringList> parts[]{{QStringList{}},
                                           {{"prod"}, {"old"}, {"2"}, {"ci"}, {"staging"}, {"backup"}, {"admin"}},
                                           {{"file"}, {"ttl"}, {"hash"}, {"url"}, {"host"}, {"set"}, {"reset"}, {"max"}}};
    struct Notation {
        const char* name;
        QString file;
        bool capitals;  // names in capitals joined by "_"; else in lower case joined by `joint`
        QChar joint;
        QString head, before, sign;  // the file's head; before each setting, and between its name and value
        QString reads;               // marks the notation reads for itself, wherever they stand
        QString opens;               // first characters it reads
        bool configuration = false;  // where examples name their choices ("bearer_token")
        bool labels = false;         // read by the label rules, not the variables' rule
        bool yaml = false;
    };
    const QString quotes = QStringLiteral("\"'"), spaced = QStringLiteral(" \"'");
    const std::vector<Notation> notations{
        {".env", ".env", true, '_', "", "", "=", spaced, quotes},
        {"shell", "deploy.sh", true, '_', "#!/bin/sh\n", "export ", "=", " \"'$`\\;&|<>()", quotes, true},
        {"compose list", "docker-compose.yml", true, '_', "services:\n  app:\n    environment:\n", "      - ", "=", spaced, quotes, true, false, true},
        {"compose map", "compose.yaml", true, '_', "services:\n  app:\n    environment:\n", "      ", ": ", "", quotes, true, true, true},
        {"YAML", "values.yaml", false, '_', "app:\n", "  ", ": ", "", quotes, true, true, true},
        {".properties", "app.properties", false, '.', "", "", "=", "\\", "", true, true},
        {"INI", "app.ini", false, '_', "[app]\n", "", " = ", "", quotes, true, true},
        {"notes", "notes.txt", false, '_', "", "", ": ", spaced, quotes, false, true},
    };
    std::vector<Case> cases;
    std::vector<QStringList> expected;
    std::vector<QString> described;
    std::map<std::string, std::array<int, 3>> tried;
    for (const Notation& notation : notations) {
        for (size_t v = 0; v < values.size(); ++v) {
            const Value& value = values[v];
            if (notation.opens.contains(value.text.front()) ||
                std::any_of(notation.reads.begin(), notation.reads.end(), [&](QChar c) { return value.text.contains(c); }))
                continue;
            const bool anyName = !(notation.configuration && value.named) && !(notation.labels && value.list) &&
                                 !(notation.yaml && notation.labels && value.structure);
            for (const Kind kind : {bare, whose, about}) {
                const size_t turn = v + size_t(kind);
                const QStringList& more = parts[kind][turn % parts[kind].size()];
                QStringList name = bases[turn % bases.size()];
                if (more == QStringList{"max"}) name = more + name;
                else name += more;
                QString joined = name.join(notation.joint);
                // A label word of two words keeps its "_" among dots ("api_key.prod").
                joined.replace(QLatin1String("api.key"), QLatin1String("api_key"));
                if (notation.capitals) joined = joined.toUpper();
                const QString token = githubToken();
                QStringList planted{token};
                if (anyName && (kind != about || !value.setting)) planted.prepend(value.text);
                Case c{notation.file,
                       notation.head + notation.before + joined + notation.sign + value.text + '\n' + notation.before +
                           (notation.capitals ? "GITHUB_TOKEN" : "github_token") + notation.sign + token + '\n',
                       planted};
                planted.sort();
                expected.push_back(planted);
                described.push_back(QStringLiteral("%1 in %2").arg(joined, notation.name));
                ++tried[notation.name][kind];
                cases.push_back(std::move(c));
            }
        }
    }
    // Each file's candidates, read again as the importer reads them: the
    // finding on the candidate's line, of its kind.
    const std::vector<std::vector<ScanCandidate>> candidates = scanned(cases, "every-shape");
    QStringList failures = keptPieces(cases, candidates);
    for (size_t k = 0; k < cases.size(); ++k) {
        QStringList found;
        const std::vector<Detection> detections = Detectors::detect(cases[k].text, cases[k].file, false);
        for (const ScanCandidate& candidate : candidates[k]) {
            QString value = QStringLiteral("(no finding on line %1)").arg(candidate.line().value_or(0));
            for (const Detection& d : detections)
                if (candidate.line() == d.line && candidate.kind() == d.kind) value = d.value;
            found.append(value);
        }
        found.sort();
        if (found != expected[k])
            failures.append("found [" + found.join(", ") + "], not [" + expected[k].join(", ") + "], for " + described[k] + ": \"" +
                            oneLine(cases[k].text) + '"');
    }
    for (const auto& [name, counts] : tried)
        std::printf("%-14s cases: bare %4d, whose %4d, about %4d\n", name.c_str(), counts[bare], counts[whose], counts[about]);
    report(failures, s);
}
