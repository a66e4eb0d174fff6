#include "core/scan/Detectors.h"
#include "core/scan/Scanner.h"
#include "core/scan/nets/FoundPieces.h"
#include "core/scan/nets/PasswordPlaces.h"
#include "core/scan/text/Avx2.h"
#include "core/scan/text/CodeFiles.h"
#include "core/scan/text/LineSummary.h"

#include "TokenPieces.h"
#include "ScanPrint.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace vemra;
using namespace vemra::test;

namespace {

// "kind line lineCount value" for each detection, in order.
QStringList summary(const std::vector<Detection>& ds)
{
    QStringList out;
    for (const Detection& d : ds)
        out.append(QStringLiteral("%1 %2 %3 %4").arg(candidateKind::rawValue(d.kind)).arg(d.line).arg(d.lineCount).arg(d.value));
    return out;
}

QStringList detected(const QString& text, const QString& file = "notes.txt", bool fromImage = false)
{
    return summary(Detectors::detect(text, file, fromImage));
}

// Line `line` (1-based) of `text` as a candidate's context shows it.
QString shown(const QString& text, const QString& file, int line = 1)
{
    const QByteArray utf8 = text.toUtf8();
    const Detectors::Lines lines = Detectors::splitLines(std::string_view(utf8.data(), size_t(utf8.size())));
    const passwordPlaces::NamedPlaces places([&](int k) { return lines[size_t(k - 1)]; }, int(lines.size()),
                                             passwordPlaces::holdsSeparatedValues(file.toStdString()),
                                             passwordPlaces::nestingOf(file, codeFiles::readsAsCode(file, utf8.toStdString())));
    return FoundPieces(Detectors::detect(text, file, false), file)
        .masked(line, lines[size_t(line - 1)], false, places.of(line, lines[size_t(line - 1)]));
}

const QString bullets(8, QChar(0x2022));

}  // namespace

TEST(Detectors, OneOfEveryKindInOneText)
{
    const QString text = QStringList{
        "[default]",                                           // 1
        "aws_access_key_id = " + awsKeyID(),                  // 2
        "aws_secret_access_key = " + awsSecretKey(),          // 3
        "",                                                    // 4
        "export API_TOKEN=\"abcd1234efgh\"",                  // 5
        "ci uses " + githubToken() + " daily",                // 6
        "db: postgres://app:S3cr3tPw@db.example.com/app",      // 7
        "Password:",                                           // 8
        "",                                                    // 9
        "Tr0ub4dor&3x",                                        // 10
        "Backup codes:",                                       // 11
        "1. 4821-9930",                                        // 12
        "2. 7734-0042",                                        // 13
        "",                                                    // 14
        "3. 1298-5521",                                        // 15
        "4. 6617-3385",                                        // 16
        "5. 9043-2276",                                        // 17
    }.join("\n");
    EXPECT_EQ(detected(text), (QStringList{
                                  "awsAccessKey 2 1 " + awsSecretKey(),
                                  "envPair 5 1 abcd1234efgh",
                                  "apiToken 6 1 " + githubToken(),
                                  "password 7 1 S3cr3tPw",
                                  "password 10 1 Tr0ub4dor&3x",
                                  "recoveryCodes 12 5 4821-9930\n7734-0042\n1298-5521\n6617-3385\n9043-2276",
                              }));
    const auto ds = Detectors::detect(text, "notes.txt", false);
    EXPECT_EQ(ds[0].labels.value("key_id"), awsKeyID());
    EXPECT_EQ(ds[1].labels.value("key"), "API_TOKEN");
    EXPECT_EQ(ds[3].labels.value("username"), "app");
    EXPECT_EQ(ds[3].labels.value("host"), "db.example.com");
    EXPECT_EQ(ds[4].labels.value("key"), "password");
}

TEST(Detectors, EveryKnownTokenShape)
{
    const QString tokens[] = {githubToken(), githubFineToken(), slackToken(), stripeToken(), openaiToken(),
                              gitlabToken(), googleKey(),       sendgridKey(), ageIdentity()};
    for (const QString& t : tokens) EXPECT_EQ(detected("the build reads " + t + " at start"), QStringList{"apiToken 1 1 " + t});
    // One character short of each shape's minimum is no known token.
    EXPECT_EQ(detected("x " + QString(githubToken()).left(33) + " y"), QStringList{});
    EXPECT_EQ(detected("x " + QString(stripeToken()).left(23) + " y"), QStringList{});
}

TEST(Detectors, LineRules)
{
    struct Case {
        QString text;
        QStringList expected;
    } cases[] = {
        // Access key id with a run two lines below; the run's line gives nothing more.
        {awsKeyID() + "\nnote\n" + awsSecretKey(), {"awsAccessKey 1 1 " + awsSecretKey()}},
        // No run within three lines: the env rule takes the key id.
        {"AWS_ACCESS_KEY_ID=" + awsKeyID() + "\na\nb\nc\nd\n" + awsSecretKey(), {"envPair 1 1 " + awsKeyID()}},
        // 41 characters are no secret for the access-key rule.
        {awsKeyID() + " " + awsSecretKey() + "A", {}},
        // "=" joins the run: KEY=value never pairs (two env pairs instead).
        {"AWS_ACCESS_KEY_ID=" + awsKeyID() + "\nAWS_SECRET_ACCESS_KEY=" + awsSecretKey(),
         {"envPair 1 1 " + awsKeyID(), "envPair 2 1 " + awsSecretKey()}},
        {"export DB_PASSWORD='hunter22'", {"envPair 1 1 hunter22"}},
        // The env-style rule is upper-case; a lower-case name is a label's.
        {"export db_password='hunter22'", {"password 1 1 hunter22"}},
        {"GITHUB_TOKEN=" + githubToken(), {"envPair 1 1 " + githubToken()}},
        {"api_key: abcd", {"apiToken 1 1 abcd"}},
        {"my secret: abc", {}},
        {"login: short7", {}},
        {"login: onlyletters", {}},
        {"root: Adm1n!2024", {"password 1 1 Adm1n!2024"}},
        {"auth = Zz9-Zz9-Zz", {"apiToken 1 1 Zz9-Zz9-Zz"}},
        {"", {}},
        {"The password must be at least 8 characters.", {}},
        {"if (token == null) return;", {}},
        {"See https://example.com/docs or mail ops@example.com.", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(detected(c.text), c.expected) << c.text;
}

TEST(Detectors, LabelThenValueAndRecoveryBlocks)
{
    struct Case {
        QString text;
        QStringList expected;
    } cases[] = {
        {"Password:\n\nTr0ub4dor&3x", {"password 3 1 Tr0ub4dor&3x"}},
        {"Password:\nshort\nTr0ub4dor&3x", {}},
        {"Password:", {}},
        {"- API key:\n- abcdefghijklmnop", {"apiToken 2 1 abcdefghijklmnop"}},
        {"public:\nanything-twelve", {"password 2 1 anything-twelve"}},
        {"wachtwoord\n  Geheim!99  ", {"password 2 1 Geheim!99"}},
        {"Password:\nexport API_TOKEN=abcd1234", {"envPair 2 1 abcd1234"}},
        {"a1b2c3d4\ne5f6g7h8\n\ni9j0k1l2\nm3n4o5p6\nq7r8s9t0", {"recoveryCodes 1 5 a1b2c3d4\ne5f6g7h8\ni9j0k1l2\nm3n4o5p6\nq7r8s9t0"}},
        {"a1b2c3d4\ne5f6g7h8\ni9j0k1l2\nm3n4o5p6", {}},
        {"abcdefgh\nbcdefghi\ncdefghij\ndefghijk\nef1ghijk\nfg2hijkl", {}},
        {"abcdefgh\nbcdefghi\ncdefghij\nde3fghij\nef1ghijk\nfg2hijkl",
         {"recoveryCodes 1 6 abcdefgh\nbcdefghi\ncdefghij\nde3fghij\nef1ghijk\nfg2hijkl"}},
        {"123 456\n234 567\n345-678\n456 789\n567 890", {"recoveryCodes 1 5 123 456\n234 567\n345-678\n456 789\n567 890"}},
    };
    for (const auto& c : cases) EXPECT_EQ(detected(c.text), c.expected) << c.text;
}

TEST(Detectors, BareSecretFiles)
{
    struct Case {
        QString text, file;
        bool fromImage;
        QStringList expected;
    } cases[] = {
        {"q8ZpL2vX7mN4\n", "api-token.txt", false, {"apiToken 1 1 q8ZpL2vX7mN4"}},
        {"q8ZpL2vX7mN4\n", "github-2fa.txt", false, {"recoveryCodes 1 1 q8ZpL2vX7mN4"}},
        {"q8ZpL2vX7mN4", "notes", false, {"password 1 1 q8ZpL2vX7mN4"}},
        // A file of password hashes holds no password.
        {"roger:$6$clQ4Ocu312S0qWgl$Cv2wUxgEN73c6C6jlBkswqR4AkHsvDLWvtEXZZ8NpsBLgP1WAo/qA+\n", "pwfile", false, {}},
        {"q8ZpL2vX", "scan.png", true, {"password 1 1 q8ZpL2vX"}},
        {"q8ZpL2vX", "scan.txt", false, {}},
        {"https://example.com/x", "link.txt", false, {}},
        {"q8ZpL2vX7mN4\nq8ZpL2vX7mN5\nq8ZpL2vX7mN6\nq8ZpL2vX7mN7", "keys.txt", false, {}},
        // A token's parts are no dotted name.
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJVadQssw5c\n", "token.txt", false,
         {"apiToken 1 1 eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJVadQssw5c"}},
        // Ordinary one- to three-line project files are no secrets.
        {"__pycache__/\n*.egg-info/\nnode_modules", ".gitignore", false, {}},
        {"**/node_modules\n.git\nDockerfile.*", ".dockerignore", false, {}},
        {"Django==4.2.7\nrequests>=2.31.0\npsycopg2-binary~=2.9", "requirements.txt", false, {}},
        {"docs.example.org\n", "CNAME", false, {}},
        {"include(Compiler/GNU)\n__compiler_gnu(C)\n", "GNU-C.cmake", false, {}},
        {"v20.12.0-rc.1\n", "VERSION", false, {}},
        {"src/vemra/main.cpp\n", "sources.txt", false, {}},
        // An upper-case value is the env pair's, never the line as a bare secret.
        {"API_KEY=ABCDEFGHJKLMNPQR\n", ".env", false, {"envPair 1 1 ABCDEFGHJKLMNPQR"}},
        {"API_KEY=OTHER_CONSTANT_NAME\n", "settings.py", false, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(detected(c.text, c.file, c.fromImage), c.expected) << c.text;
    EXPECT_EQ(Detectors::detect(QString("q8ZpL2vX7mN4"), "My-Token.txt", false).at(0).labels, (Labels{{"key", "My-Token.txt"}}));
}

TEST(Detectors, LineEndsDoNotChangeFindings)
{
    const QString lf = "user: bob\npassword: Tr0ub4dor&3x\nhost: example.org\n";
    QString crlf = lf;
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(Detectors::detect(crlf, "a", false), Detectors::detect(lf, "a", false));
    // A lone CR is no line break: the line is still one line.
    EXPECT_EQ(detected("note\rpassword: Tr0ub4dor&3x"), QStringList{"password 1 1 Tr0ub4dor&3x"});
}

TEST(Detectors, ContextLabels)
{
    auto labels = [](const QString& text, int line = 0) {
        const QByteArray utf8 = text.toUtf8();
        return Detectors::contextLabels(line, Detectors::splitLines(std::string_view(utf8.data(), size_t(utf8.size()))), 4);
    };
    EXPECT_EQ(labels("username: name"), Labels{});
    EXPECT_EQ(labels("user: alice\nhost: db.example.org"), (Labels{{"username", "alice"}, {"host", "db.example.org"}}));
    EXPECT_EQ(labels("url: https://a.example\nserver 10.0.0.7"), (Labels{{"url", "https://a.example"}, {"host", "10.0.0.7"}}));
    EXPECT_EQ(labels("Username\n- carol"), (Labels{{"username", "carol"}}));
    EXPECT_EQ(labels("Username\nPassword"), Labels{});
    EXPECT_EQ(labels("ssh deploy@build.example.net"), (Labels{{"username", "deploy"}, {"host", "build.example.net"}}));
    EXPECT_EQ(labels("x\ny\nz\nw\nv\nmail me@example.org", 0), Labels{});
}

TEST(Detectors, LabelsNeverCarryTheSecret)
{
    // "login:" is both a user label and a weak credential label.
    auto ds = Detectors::detect(QString("login: S3cretPass!9"), "n.txt", false);
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0].value, "S3cretPass!9");
    EXPECT_FALSE(ds[0].labels.contains("username"));

    // A URL with a password near another finding keeps its user and host only.
    ds = Detectors::detect(QString("see https://bob:Pw9secret@example.org/x\napi_key: abcdefgh12345"), "n.txt", false);
    ASSERT_EQ(ds.size(), 2u);
    for (const Detection& d : ds)
        for (const QString& v : d.labels) EXPECT_FALSE(v.contains("Pw9secret")) << v;
    // The URL is its own finding's, without the password, and no one else's.
    EXPECT_EQ(ds[0].labels.value("url"), "https://bob@example.org/x");
    EXPECT_FALSE(ds[1].labels.contains("url"));
}

TEST(Detectors, NoLabelIsReadFromAFoundValueOrAURLsUserInformation)
{
    struct Case {
        QString text;
        std::vector<Labels> labels;  // of each finding, in order
    };
    const Labels database{{"username", "shop"}, {"host", "db.example.test"}, {"database", "shop"}, {"key", "postgres"}};
    const Case cases[] = {
        // The address rules would read "Qz7wLp9@db.example.test" out of the password.
        {"DATABASE_URL=postgres://shop:x!Qz7wLp9@db.example.test/shop\nSECRET_KEY=Hv8kT2mW9qR4zL6n", {database, {{"key", "SECRET_KEY"}}}},
        {"SECRET_KEY=Hv8kT2mW9qR4zL6n\nDATABASE_URL=postgres://shop:x!Qz7wLp9@db.example.test/shop", {{{"key", "SECRET_KEY"}}, database}},
        // A password holding an address names nobody, for itself or a finding beside it.
        {"password: Zq!bob@corp.example.org\napi_key: Hv8kT2mW9qR4", {{{"key", "password"}}, {{"key", "api_key"}}}},
        // A URL's user is no one's user name; the URL itself is kept.
        {"clone https://deploy@git.example.org/repo.git\npassword: Tr0ub4dor&3x",
         {{{"url", "https://deploy@git.example.org/repo.git"}, {"key", "password"}}}},
        // The same line without a password or URL in the way still names both.
        {"ssh deploy@git.example.org\npassword: Tr0ub4dor&3x", {{{"username", "deploy"}, {"host", "git.example.org"}, {"key", "password"}}}},
        // A host or URL is the name alone, without the code or markup around it.
        {"db = psycopg2.connect(host=\"pg.example.test\")\npassword: Tr0ub4dor&3x", {{{"host", "pg.example.test"}, {"key", "password"}}}},
        {"see `https://wiki.example.org/db` for it\npassword: Tr0ub4dor&3x", {{{"url", "https://wiki.example.org/db"}, {"key", "password"}}}},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\npassword: Tr0ub4dor&3x",
         {{{"key", "password"}}}},
        // A key label is the label's words, not the end of what stands before it.
        {"login ops@corp.example password: Tr0ub4dor&3x", {{{"username", "ops"}, {"host", "corp.example"}, {"key", "password"}}}},
        {"user: bob password: Tr0ub4dor&3x", {{{"username", "bob"}, {"key", "password"}}}},
        // A query string's pair stands alone, percent-decoded; a URL whose query holds a found value, in any
        // notation, keeps its address alone.
        {"GET https://app.example.test/login?email=ops%40corp.example&password=Mq7%26Lk9%21&ssl=1",
         {{{"username", "ops@corp.example"}, {"url", "https://app.example.test/login"}, {"key", "password"}}}},
        // A password that is also the user's or the host's name leaves the name where it stands.
        {"site: https://nova.example.org/login\nuser: nova@example.org\npassword: nova",
         {{{"url", "https://nova.example.org/login"}, {"username", "nova@example.org"}, {"key", "password"}}}},
        // A raw "#" in a URL's password is part of it: the address is the host after the last "@".
        {"DATABASE_URL=postgres://shop:Tz@q9#x7@db.example.test/shop", {database}},
        // A URL holding another finding's password is that finding's, host and all.
        {"mirror: https://bob:Pw9secret@git.example.org/x.git\npassword: Tr0ub4dor&3x\nhost ci.example.org",
         {{{"username", "bob"}, {"host", "git.example.org"}, {"url", "https://bob@git.example.org/x.git"}},
          {{"key", "password"}, {"host", "ci.example.org"}}}},
    };
    for (const Case& c : cases) {
        std::vector<Labels> labels;
        for (const Detection& d : Detectors::detect(c.text, ".env", false)) labels.push_back(d.labels);
        EXPECT_EQ(labels, c.labels) << c.text;
    }
}

TEST(Detectors, LabelsComeFromTheFindingsOwnGroupOfSettings)
{
    struct Case {
        QString file, text;
        std::vector<Labels> labels;  // of each finding, in order
    };
    const Labels smtp{{"host", "smtp.example.internal"}, {"username", "mailer"}, {"key", "password"}};
    const Case cases[] = {
        // A properties prefix: each password keeps its own group's place and user.
        {"application.properties",
         "spring.datasource.url=jdbc:postgresql://db.internal:5432/billing\nspring.datasource.username=billing\n"
         "spring.datasource.password=Bx7!rQ2zLp9w\nmail.smtp.host=smtp.example.internal\nmail.smtp.username=mailer\n"
         "mail.smtp.password=Mq4#tY8vNc2e",
         {{{"url", "jdbc:postgresql://db.internal:5432/billing"}, {"username", "billing"}, {"key", "spring.datasource.password"}},
          {{"host", "smtp.example.internal"}, {"username", "mailer"}, {"key", "mail.smtp.password"}}}},
        // A deeper prefix takes what its parent group says.
        {"app.properties", "db.host=db.internal\ndb.pool.password=Bx7!rQ2zLp9w\nmail.user=mailer",
         {{{"host", "db.internal"}, {"key", "db.pool.password"}}}},
        // INI sections; a section without a user takes none from another.
        {"settings.ini",
         "[mail]\nhost = smtp.example.internal\nuser = mailer\npassword = Mq4#tY8vNc2e\n[database]\nhost = db.internal\n"
         "password = Bx7!rQ2zLp9w",
         {smtp, {{"host", "db.internal"}, {"key", "password"}}}},
        // YAML parents and list items; a group's URL is its place, over a parent's host.
        {"config.yml",
         "mail:\n  host: smtp.example.internal\n  user: mailer\n  password: Mq4#tY8vNc2e\nhost: gateway.example.org\ndatabase:\n"
         "  url: https://db.example.test/admin\n  password: Bx7!rQ2zLp9w",
         {smtp, {{"url", "https://db.example.test/admin"}, {"key", "password"}}}},
        {"servers.yaml",
         "servers:\n  - host: a.example.com\n    user: alice\n    password: Mq4#tY8vNc2e\n  - host: b.example.com\n"
         "    password: Bx7!rQ2zLp9w",
         {{{"host", "a.example.com"}, {"username", "alice"}, {"key", "password"}}, {{"host", "b.example.com"}, {"key", "password"}}}},
        // A finding outside any group still reads the lines around it; a URL beside it is its place.
        {"app.properties", "url=https://app.example.org\npassword=Bx7!rQ2zLp9w\nmail.smtp.host=smtp.example.internal\nmail.user=mailer",
         {{{"url", "https://app.example.org"}, {"username", "mailer"}, {"key", "password"}}}},
    };
    for (const Case& c : cases) {
        std::vector<Labels> labels;
        for (const Detection& d : Detectors::detect(c.text, c.file, false)) labels.push_back(d.labels);
        EXPECT_EQ(labels, c.labels) << c.text;
    }
}

TEST(Detectors, UnicodeCaseFoldingReachesTheRules)
{
    // KELVIN SIGN folds to "k": the non-ASCII line must still reach the weak label rule.
    EXPECT_EQ(detected(QString::fromUtf8("\u212Aey: Abcdefg1")), QStringList{"apiToken 1 1 Abcdefg1"});
    EXPECT_EQ(detected(QString::fromUtf8("caf\u00e9 password: Gr\u00fcn3Tee!")), QStringList{QString::fromUtf8("password 1 1 Gr\u00fcn3Tee!")});
    // Non-breaking spaces are white space to the patterns.
    EXPECT_EQ(detected(QString::fromUtf8("password:\u00a0Tr0ub4dor")), QStringList{"password 1 1 Tr0ub4dor"});
}

TEST(Detectors, WholeFileKindByNameAndContent)
{
    using Detectors::wholeFileKindByContent;
    using Detectors::wholeFileKindByName;
    EXPECT_EQ(wholeFileKindByName("db.KDBX", 10).kind, CandidateKind::keepassDatabase);
    EXPECT_EQ(wholeFileKindByName("cert.p12", 10).kind, CandidateKind::certificateBundle);
    EXPECT_EQ(wholeFileKindByName("client_secret_123.json", 999999).kind, CandidateKind::oauthClient);
    EXPECT_TRUE(wholeFileKindByName("other.json", 70000).settled);
    EXPECT_FALSE(wholeFileKindByName("other.json", 70000).kind);
    EXPECT_FALSE(wholeFileKindByName("notes.txt", 64000).settled);
    EXPECT_EQ(wholeFileKindByContent("k.txt", std::string_view("-----BEGIN OPENSSH PRIVATE KEY-----")), CandidateKind::privateKey);
    EXPECT_EQ(wholeFileKindByContent("k.ppk", std::string_view("x")), CandidateKind::privateKey);
    EXPECT_FALSE(wholeFileKindByContent("k.ppk", std::nullopt));
    EXPECT_EQ(wholeFileKindByContent("o.json", std::string_view(R"({"installed":{"client_secret":"x"}})")), CandidateKind::oauthClient);
    const std::string lateKey = std::string(4096, 'a') + "PRIVATE KEY";
    EXPECT_FALSE(wholeFileKindByContent("late.txt", lateKey));
}

TEST(Detectors, ShortcutsNeverChangeFindings)
{
    // Random texts built from the pieces the rules look for, detected with
    // and without the per-line shortcuts.
    const QStringList labels{"password", "Passwort", "PASS", "pwd", "api key", "API_KEY", "apikey", "access token", "token",
                             "secret", "client-secret", "private key", "key", "credentials", "auth", "root", "admin", "login",
                             "user", "username", "e-mail", "host", "server", "url", "db", "wachtwoord", "pin", "recovery code",
                             QString::fromUtf8("\u212Aey"), QString::fromUtf8("\u017Fecret"), "export", "AWS_SECRET_ACCESS_KEY",
                             "DB_PASSWORD", "my_token", "SENTRY_DSN", "GH_TOKEN_2", "APP_CREDENTIALS", "MY_PWD", "KEYS", "Token_X",
                             "Backup codes", "x", "- ", "* ", "12.", "3)", QString::fromUtf8("\u2022")};
    const QStringList signs{":", "=", " : ", " = ", ":\t", "", " ", "\t", QString::fromUtf8("\u00a0:"), "==", "://"};
    const QStringList values{"Tr0ub4dor&3x", "abcd", "abc", "hunter22", "'quoted1!'", "\"Dq9-x\"", awsKeyID(), awsSecretKey(),
                             githubToken(), stripeToken(), "https://u:p4ss@h.example.com/x", "postgres://a:b@c", "ops@example.com",
                             "10.0.0.1", "4821-9930", "abcdefgh12", QString::fromUtf8("\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc123"),
                             QString::fromUtf8("\u00a0Zz9!"), "-", "1.", "q8ZpL2vX7mN4rT", "deploy@build.example.net", "",
                             QString::fromUtf8("\u0663\u0664\u0665-\u0666\u0667\u0668"), "\v", "\f", " ", "\t"};
    std::mt19937 random(20260101);
    auto pick = [&](const QStringList& list) { return list[int(random() % unsigned(list.size()))]; };
    int texts = 0, findings = 0;
    for (int t = 0; t < 4000; ++t) {
        QStringList lines;
        const int count = 1 + int(random() % 9);
        for (int l = 0; l < count; ++l) {
            QString line;
            const int parts = int(random() % 4);
            for (int p = 0; p <= parts; ++p) {
                switch (random() % 4) {
                case 0: line += pick(labels) + pick(signs) + pick(values); break;
                case 1: line += pick(values); break;
                case 2: line += pick(labels); break;
                default: line += pick(signs); break;
                }
                if (random() % 2) line += ' ';
            }
            if (random() % 5 == 0) line += "\r";
            lines.append(line);
        }
        if (random() % 5 == 0) {
            // A block of code-like lines, some numbered, some with a space inside.
            const QStringList codes{"Ab12 Cd34", "4821-9930", "abcdefgh", "123 456", "x9y8z7w6", "ab cd", "12. Ab12 Cd34",
                                    "3) 4821-9930", "  77 abcd1234  ", QString::fromUtf8("\u0663\u0664\u0665 \u0666\u0667\u0668"), ""};
            const int n = 4 + int(random() % 4);
            for (int k = 0; k < n; ++k) lines.insert(int(random() % unsigned(lines.size() + 1)), pick(codes));
        }
        const QString text = lines.join(random() % 7 == 0 ? "\r\n" : "\n");
        const QString name = random() % 3 == 0 ? "api-token.txt" : random() % 2 ? "notes.txt" : "tool.py";
        const bool fromImage = random() % 4 == 0;
        Detectors::setShortcutsForTesting(true);
        const auto fast = Detectors::detect(text, name, fromImage);
        Detectors::setShortcutsForTesting(false);
        const auto plain = Detectors::detect(text, name, fromImage);
        Detectors::setShortcutsForTesting(true);
        ASSERT_EQ(summary(fast), summary(plain)) << text;
        ASSERT_TRUE(fast == plain) << text;
        ++texts;
        findings += int(fast.size());
    }
    EXPECT_GT(findings, texts / 2);  // the corpus does reach the rules
}

TEST(Detectors, FindingsAtEveryOffsetOfTheText)
{
    // The pass over the text works on fixed-size blocks and a short last
    // one: every finding must survive wherever its line starts and ends.
    const QString snippets[] = {
        "aws_access_key_id = " + awsKeyID() + "\naws_secret_access_key = " + awsSecretKey(),
        "ci uses " + githubToken() + " daily",
        "identity " + ageIdentity(),
        "export API_TOKEN=abcd1234efgh",
        "db: postgres://app:S3cr3tPw@db.example.com/app",
        "password = Tr0ub4dor&3x",
        "login: Zq8!kLm2pQ",
        "Password:\n\nTr0ub4dor&3x",
        "wachtwoord\n  Geheim!99  ",
        "a1b2c3d4\ne5f6g7h8\n\ni9j0k1l2\nm3n4o5p6\nq7r8s9t0",
        QString::fromUtf8("caf\u00e9 password: Gr\u00fcn3Tee!"),
        QString::fromUtf8("\u212Aey: Abcdefg1"),
    };
    // Prose, a run of token bytes, and text with two-byte characters.
    const QString fillers[] = {"ab cd ef gh ij kl mn op qr st uv wx yz ", "x_y.z-", QString::fromUtf8("gr\u00fc\u00dfe ")};
    for (const QString& snippet : snippets) {
        const std::vector<Detection> alone = Detectors::detect(snippet, "notes.txt", false);
        ASSERT_FALSE(alone.empty()) << snippet;
        for (const QString& unit : fillers) {
            for (int before = 0; before <= 66; ++before) {
                for (const int after : {-1, 0, 1, 17, 33}) {
                    // `before` bytes of filler on a line of their own ahead of
                    // the snippet; `after` bytes on a line after it (-1: none).
                    const QString head = before == 0 ? QString() : QString::fromUtf8(run(unit, before - 1).toUtf8().left(before - 1)) + "\n";
                    const QString tail = after < 0 ? QString() : "\n" + run(unit, after);
                    const QString text = head + snippet + tail;
                    const std::vector<Detection> found = Detectors::detect(text, "notes.txt", false);
                    ASSERT_EQ(found.size(), alone.size()) << text;
                    for (size_t k = 0; k < found.size(); ++k) {
                        EXPECT_EQ(found[k].kind, alone[k].kind) << text;
                        EXPECT_EQ(found[k].line, alone[k].line + (before ? 1 : 0)) << text;
                        EXPECT_EQ(found[k].lineCount, alone[k].lineCount) << text;
                        EXPECT_EQ(found[k].value, alone[k].value) << text;
                    }
                }
            }
        }
    }
}

TEST(Detectors, QuotedValuesAreTheWholeQuotedText)
{
    struct Case {
        QString line;
        QStringList found;
    };
    const Case cases[] = {
        {R"(password: "correct horse battery staple")", {"password 1 1 correct horse battery staple"}},
        {R"(password = 'correct horse battery staple')", {"password 1 1 correct horse battery staple"}},
        {R"(api key: "a b c d")", {"apiToken 1 1 a b c d"}},
        // Unclosed: only the first word.
        {R"(password: "correct horse battery staple)", {"password 1 1 correct"}},
        {R"(export API_KEY="a b c d")", {"envPair 1 1 a b c d"}},
        {R"(DB_PASSWORD='hash#tag value')", {"envPair 1 1 hash#tag value"}},
        // Spaces alone are no value; a quote of another kind inside is kept.
        {R"(password: "    ")", {}},
        {R"(password: "it's a secret")", {"password 1 1 it's a secret"}},
    };
    for (const Case& c : cases) EXPECT_EQ(detected(c.line), c.found) << c.line;

    // The mask and the context cover the whole value.
    const auto ds = Detectors::detect(QStringLiteral("user: al\npassword: \"correct horse battery staple\"\n"), "notes.txt", false);
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0].value, "correct horse battery staple");
}

TEST(Detectors, AnEngineLimitIsNoMatch)
{
    // Catastrophic backtracking: PCRE2 gives up rather than answering.
    const Regex nested("(a+)+$");
    EXPECT_FALSE(nested.match("aaaa!"));
    EXPECT_THROW(nested.match(std::string(60, 'a') + "!"), RegexLimitError);
}

TEST(Detectors, ValuesAreWholeAndNoMore)
{
    const QString commit = run("3f1c9e", 40);  // a commit hash: hexadecimal
    const QString otherRun = run("Qm7+", 40);
    struct Case {
        QString text, file;
        QStringList found;
    };
    const Case cases[] = {
        // The access key's secret is the run labelled as a secret, never a hash above it.
        {"commit " + commit + "\naws_access_key_id = " + awsKeyID() + "\naws_secret_access_key = " + awsSecretKey(), "notes.txt",
         {"awsAccessKey 2 1 " + awsSecretKey()}},
        {"blob " + otherRun + "\n" + awsKeyID() + "\nsecret: " + awsSecretKey(), "notes.txt", {"awsAccessKey 2 1 " + awsSecretKey()}},
        {"commit " + commit + "\n" + awsKeyID() + "\nsee the wiki", "notes.txt", {}},
        // "#" starts a comment only after white space; glued to the sign it is the value's.
        {"SECRET_KEY=ab#cd", "app.env", {"envPair 1 1 ab#cd"}},
        {"SECRET_KEY=abcd1234 # rotated in May", "app.env", {"envPair 1 1 abcd1234"}},
        {"SECRET_KEY= #abcdefgh\n# see the wiki", "app.env", {}},
        {"SECRET_KEY=#abcdefgh\n# see the wiki", "app.env", {"envPair 1 1 #abcdefgh"}},
        // In "key=value;key=value" a value ends at its ";".
        {"Server=db.example.test;Database=app;User Id=app;Password=S3cr3t!x;", "app.config", {"password 1 1 S3cr3t!x"}},
        {"conn = \"Host=db.example.test;Password=correct horse;Port=5432\"", "app.py", {"password 1 1 correct horse"}},
        {"Password=;Server=db.example.test\n# see the wiki", "app.config", {}},
        // A ";" that ends no setting stays in the value; one that ends the word ends a statement.
        {"password: Tr0ub;4dor", "notes.txt", {"password 1 1 Tr0ub;4dor"}},
        {"export DB_PASSWORD=Tr0ub;4dor; ./run", "notes.txt", {"envPair 1 1 Tr0ub;4dor"}},
        // A password file: the last field, the host and the user as labels.
        {"db.example.test:5432:app:appuser:S3cr3tPw", ".pgpass", {"password 1 1 S3cr3tPw"}},
        {"*:*:*:bob:pa\\:ss\\\\word99", ".pgpass", {"password 1 1 pa:ss\\word99"}},
        // A URL's password is percent-decoded, unless it is no well-formed encoding.
        {"url = mysql://root:Pw%40ss%2F99@10.0.0.5/crm", "app.ini", {"password 1 1 Pw@ss/99"}},
        {"url = postgres://app:Pw%zz99x@db.example.test/app", "app.ini", {"password 1 1 Pw%zz99x"}},
        {"DATABASE_URL=postgres://app:Tz@q9#x7@db.example.test:5432/orders", ".env", {"password 1 1 Tz@q9#x7"}},
        // In a query string "&" ends a value, which is percent-encoded.
        {"url = jdbc:mysql://db:3306/app?user=app&password=Lark-Gate-77&useSSL=false", "app.conf", {"password 1 1 Lark-Gate-77"}},
        {"curl -d \"user=app&password=Lark%20Gate+77%21\" https://example.test", "notes.txt", {"password 1 1 Lark Gate 77!"}},
        // After a strong label the value runs to the line's end or a comment.
        {"passphrase: correct horse battery staple  ", "notes.txt", {"password 1 1 correct horse battery staple"}},
        {"wifi password: sunflower field # since March", "notes.txt", {"password 1 1 sunflower field"}},
        {"api_key: abcd#1234", "notes.txt", {"apiToken 1 1 abcd#1234"}},
        // Outside program text the value is what the line holds, whatever shape code would give it.
        {"password: summer.fun", "notes.txt", {"password 1 1 summer.fun"}},
        {"password: Tr0ub4dor)", "notes.txt", {"password 1 1 Tr0ub4dor)"}},
        {"password: Tr0ub4dor,", "notes.txt", {"password 1 1 Tr0ub4dor,"}},
        {"password: abcd(x)efgh", "notes.txt", {"password 1 1 abcd(x)efgh"}},
        {"SECRET_KEY=k3j(x!9f#y2=q+wz)u8r%b^v@3w-e_t*l", ".env", {"envPair 1 1 k3j(x!9f#y2=q+wz)u8r%b^v@3w-e_t*l"}},
        {"DB_PASSWORD=$UPERSECRET99", ".env", {"envPair 1 1 $UPERSECRET99"}},
        {"DB_PASSWORD=CORRECTHORSE", ".env", {"envPair 1 1 CORRECTHORSE"}},
        {"token = Error", "notes.txt", {"apiToken 1 1 Error"}},
        {"Password:\nsummer.fun", "notes.txt", {"password 2 1 summer.fun"}},
        {"password: password", "notes.txt", {"password 1 1 password"}},
        {"password: 'password'", "notes.txt", {"password 1 1 password"}},
        // A remark after the value is not part of it.
        {"password: Tr0ub4dor, changed in May", "notes.txt", {"password 1 1 Tr0ub4dor"}},
        {"(router password: Tr0ub4dor)", "notes.txt", {"password 1 1 Tr0ub4dor"}},
        {"[router password: Tr0ub4dor]", "notes.txt", {"password 1 1 Tr0ub4dor"}},
        {"password: hunter22 for the router", "notes.txt", {"password 1 1 hunter22"}},
        {"| db | password: S3cr3t!x | ops |", "notes.md", {"password 1 1 S3cr3t!x"}},
        {"guest wifi password: bright owl 42 (changes monthly)", "notes.txt", {"password 1 1 bright owl 42"}},
        {"| wifi | passphrase: correct horse battery | ops |", "notes.md", {"password 1 1 correct horse battery"}},
        {"gpg passphrase: correct horse battery staple - since May", "notes.txt", {"password 1 1 correct horse battery staple"}},
        {"passphrase: correct horse, battery staple", "notes.txt", {"password 1 1 correct horse"}},
        {QString::fromUtf8("passphrase: correct horse \u2013 the old one"), "notes.txt", {"password 1 1 correct horse"}},
        // In program text the same shapes are expressions.
        {"password = summer.fun", "app.py", {}},
        {"token = Error", "lexer.py", {}},
        {"token = Keyword.Type", "lexer.py", {}},
        {"$password = $pass;", "Net.pm", {}},
        {"password: 'password'", "config.js", {}},
        {"password = hunter22", "deploy.sh", {"password 1 1 hunter22"}},
        {"password = \"summer.fun\"", "app.py", {"password 1 1 summer.fun"}},
    };
    for (const Case& c : cases) EXPECT_EQ(detected(c.text, c.file), c.found) << c.text;

    auto labelsOf = [](const QString& text, const QString& file) { return Detectors::detect(text, file, false).at(0).labels; };
    EXPECT_EQ(labelsOf("Server=db.example.test;Database=app;Username=app;Password=S3cr3t!x;", "app.config"),
              (Labels{{"host", "db.example.test"}, {"username", "app"}, {"key", "password"}}));
    EXPECT_EQ(labelsOf("db.example.test:5432:app:appuser:S3cr3tPw", ".pgpass"),
              (Labels{{"host", "db.example.test"}, {"database", "app"}, {"username", "appuser"}, {"key", "postgresql"}}));
    EXPECT_EQ(labelsOf("*:*:*:bob:S3cr3tPw", ".pgpass"), (Labels{{"username", "bob"}, {"key", "postgresql"}}));
}

TEST(Detectors, LabelLinesInCodeAndDocumentsGiveNothing)
{
    const QString none;
    struct Case {
        QString file, text, found;  // findings one a line
    };
    const QString capitalsToken = QStringLiteral("gh") + QStringLiteral("p_") + run("QZXW", 30) + "246810";
    const Case cases[] = {
        // What a label line is for: a note's label above its value.
        {"notes.txt", "GitHub:\nq8ZpL2vX7mN4rT", "password 2 1 q8ZpL2vX7mN4rT"},
        {"notes.txt", "Password:\n\nTr0ub4dor&3x", "password 3 1 Tr0ub4dor&3x"},
        {"notes.txt", "Password:\ncorrecthorsebatterystaple", "password 2 1 correcthorsebatterystaple"},
        {"notes.txt", "API key:\nabcdefghijklmnop", "apiToken 2 1 abcdefghijklmnop"},
        // Code after a label without a credential word, in code or in a document.
        {"util.py", "else:\n    x=compute(1)", none},
        {"notes.txt", "try:\n    import_module(name)", none},
        {"moment.js", "monthsShort:\n    'jan._feb._mar'.split('_'),", none},
        {"time.py", "def seconds(self):\n    \"\"\"Seconds2\"\"\"", none},
        {"README", "@function:\n *   FT_Get_Char_Index", none},
        {"ptr.h", "public:\n      shared_from_this()", none},
        {"README.md", "Example:\n```console", none},
        {"README.Debian.plugins", "lua:\n * liblua5.3-0", none},
        {"CREDITS.txt", "Additional thanks to:\n\n    Internet2", none},
        {"Help.rst", "available in variables:\n\n* :variable:`CMAKE_MAJOR_VERSION`", none},
        // Code whose label holds a credential word.
        {"tree.py", "if self._root_done:\n    self._write(x1)", none},
        {"cache.py", "elif key not in self._keys:\n    self._keys.append(key)", none},
        {"parser.py", "            KeyToken, ValueToken, BlockEndToken):\n        self.states.append(self.parse_entry)", none},
        {"auth.py", "password:\n    self.lookup(user)", none},
        // The whole label is looked at, however long; a label that is code is no label at all.
        {"certs.py", "elif key_file_name.endswith('.pem') and not os.path.exists(key_file_name_in_dir):\n    certs/server.pem", none},
        {"stat.py", "def fstatat():\n    Xk9$mP2qL7z", none},
        {"notes.txt", "def fstatat():\nXk9$mP2qL7z", "password 2 1 Xk9$mP2qL7z"},
        {".zsh_history", "GitHub:\nq8ZpL2vX7mN4rT", "password 2 1 q8ZpL2vX7mN4rT"},
        // Elsewhere a label line holds a credential word, not as letters of another word: in configuration and markup a
        // label introduces an example.
        {"appendix.html", "Final results:\n-Xk9$mP2qL7z", none},
        {"opendkim", "# Change to a socket with\n# postfix in a chroot:\n#RUNDIR=/var/spool/postfix/run/opendkim", none},
        {"app.conf", "Root password:\nXk9$mP2qL7z", "password 2 1 Xk9$mP2qL7z"},
        // After a label without a credential word: one secret, not a list or a sentence's end.
        {"notes.txt", "Examples:\n0s:23.554048s,24s:29.528064s", none},
        {"notes.txt", "Reverse Depends:\n  libreadlineg2,libreadline2", none},
        {"notes.txt", "Standards:\nPOSIX.1-2008.", none},
        {"notes.txt", "Password:\nTr0ub,4dor&3x.", "password 2 1 Tr0ub,4dor&3x."},
        // Paths, versions, web addresses, another label.
        {"copyright", "Files:\n src/funcs1.c", none},
        {"copyright", "Files:\n debian/patches", none},
        {"CHANGELOG.md", "added:\n  - v20.12.0", none},
        {"CHANGELOG.md", "changes:\n  - version:", none},
        {"README", "Homepage:\nhttps://example.org/project2", none},
        {"notes.txt", "Password:\nhttps://example.org/reset-password", none},
        {"notes.txt", "Password:\nwww.example.org", none},
        {"README", "Source:\nwww.example.org/Download2", none},
        {"README", "Pinned:\nDjango==4.2.7", none},
        // Expressions in code where a literal would stand.
        {"lexer.py", "self.token = nextchar", none},
        {"ec.c", "ctx->key = EC_KEY_new(NID_x)", none},
        {"Credentials.pm", "$CPAN::Credentials::VERSION = $CPAN::Credentials::VERSION = \"1.96\";", none},
        {"Safe.pm", "set $Root::pkg::foo = 1", none},
        {"mailer.rb", "password = \"#{prefix}-Secret9\"", none},
        {"db.py", "password = None", none},
        {"hash.py", "password = password + salt", none},
        {"map.c", "key = keys[i];", none},
        {"tree.py", "root = max(roots)", none},
        {"ids.js", "const key = `${name}:${id}`", none},
        {"cvs.sh", "root=$CVSROOT", none},
        {"errors.h", "GPG_ERR_NO_KEY = 221,", none},
        {"inspect.py", "VAR_KEYWORD = _VAR_KEYWORD", none},
        {"zipfile.py", "def read(self, name, pwd=None):", none},
        // A literal in code is still found.
        {"app.py", "password = hunter22", "password 1 1 hunter22"},
        {"settings.py", "DB_PASSWORD = \"hunter22\"", "envPair 1 1 hunter22"},
        // A known token is a literal even where its letters spell a name, and an assignment keeps its own.
        {"deploy.sh", "export GITHUB_TOKEN=" + capitalsToken, "envPair 1 1 " + capitalsToken},
        {"deploy.sh", "cd /srv && env GITHUB_TOKEN=" + capitalsToken + " DEPLOY_PASSWORD=Hx9!kLm2 ./push",
         QStringList{"envPair 1 1 " + capitalsToken, "envPair 1 1 Hx9!kLm2"}.join("\n")},
        // Scripts and headers without an extension read as code by their first line.
        {"deploy", "#!/bin/sh\ntoken=$GITHUB_TOKEN_FILE", none},
        {"vector", "// <vector> -*- C++ -*-\nkey = keys[i];", none},
        // Other languages by their names, or by their lines when the name tells nothing.
        {"avl.pp", "function F(const Root: PAVLNode; Key: APTR): Boolean;", none},
        {"video.inc", "LORES_KEY = $00000000;", none},
        {"fpmake", "unit video;\n\ninterface\n\nprocedure Init;\n\nconst\n  LORES_KEY = $00000000;\n\nimplementation\n\nend.", none},
        {"_vemra_keys", "emulate -L zsh\nsetopt extendedglob\nlocal -a args\nlocal key=$1\nif [[ -n $key ]]; then\n  token=$REPLY\nfi", none},
        {"vault", "local M = {}\nlocal function lookup(key)\n  return M[key]\nend\nM.token = os.getenv(\"VAULT_TOKEN\")\nreturn M", none},
        {"types.ts", "interface Bag {\n  [key: string]: any;\n}", none},
        // Comments and string literals of code are no label lines; the same text in a note is.
        {"foo.el", ";;; Code:\n\n;;;###autoload", none},
        {"foo.el", "(defun foo-mode ()\n  \"Major mode for foo.\nKey bindings:\n\\\\{foo-mode-map}\"\n  (interactive))", none},
        {"supp.tex", "%D Very reduced:\n\n  {\\scratchtoks{#1}\\expanded{#2}}", none},
        {"tool.py", "def f():\n    \"\"\"\n    Password:\n    Xk9$mP2qL7z\n    \"\"\"", none},
        {"notes.txt", "    Password:\n    Xk9$mP2qL7z", "password 2 1 Xk9$mP2qL7z"},
        {"main.c", "/*\n * Password:\n * Xk9$mP2qL7z\n */", none},
        // Strings built as the program runs, names of code, a constant's declaration.
        {"Gen.php", "$key = \"class;$class\";", none},
        {"deploy.sh", "password=\"${DB_PASS}-suffix\"\ntoken=\"$TOKEN_FILE.x\"", none},
        {"Gen.php", "    public const IMPLEMENTS_KEYWORD = 'implements';", none},
        {"format.ml", "  pp_enqueue state { size = Size.zero; token = Pp_end; length = 0 };", none},
        {"amsmath.sty", "  \\ifx\\@let@token=\\else\\ifx\\@let@token+\\else", none},
        {"Vault.php", "$b64 = '// APP_SECRET='.base64_encode($data).\"\\n\";", none},
        {"routes.xml", "<default key=\"_controller\">error_controller::preview</default>", none},
        // An escaped "$" expands nothing; a language that expands none keeps it.
        {"deploy.sh", R"(password="Hm4\$x-yz9")", "password 1 1 Hm4$x-yz9"},
        {"app.py", "password = \"Pa$word-99\"", "password 1 1 Pa$word-99"},
        // Prose in a note is not code for a few words that code uses.
        {"notes", "done\nthen the router\npassword = Hx9!kLm2", "password 3 1 Hx9!kLm2"},
    };
    // A line of prose after each, so that no short text is taken as a file
    // holding only its secret.
    for (const Case& c : cases)
        EXPECT_EQ(detected(c.text + "\n\nsee the wiki for more", c.file), c.found.isEmpty() ? QStringList{} : c.found.split(u'\n'))
            << c.file << ": " << c.text;
}

TEST(Detectors, ManualPageSourceIsMarkup)
{
    // roff: "\" starts an escape, and a line starting with "." or "'" is a
    // request to the formatter. What a page holds is an example.
    const QString none;
    struct Case {
        QString text, inPage;
        std::optional<QString> inNote;  // the same text in a note, where that shows the rule is the page's
    };
    const Case cases[] = {
        // A value written with escapes, or in a word that is.
        {"\\-\\-password=hunter22", none, "password 1 1 hunter22"},
        {"$ tool \\-\\-user=bob \\-\\-password=\"secure1\"", none, "password 1 1 secure1"},
        {"Password: \\fBhunter22\\fR", none, "password 1 1 \\fBhunter22\\fR"},
        {"\\fB\\-\\-root\\-password=\\fR\\fIPASSWORD\\fR", none, {}},
        {"Example:\n\\-\\-worker\\-pool\\-spec=replica\\-count=1,machine\\-type=n1", none, {}},
        // Program text in an example block.
        {".nf\nkey = ftok(argv[1], 'x');\n.fi", none, {}},
        {".nf\n    pwd = getpwnam(argv[1]);\n.fi", none, {}},
        // A request is neither a label nor a value.
        {".BR fstatat ():\nPOSIX.1-2008.", none, {}},
        {".IR loff_t :\nLinux-specific.", none, {}},
        {"Default:\n.UNINDENT", none, {}},
        // Plain text in a page is still read as it stands.
        {".nf\n    pass = p4ssw0rd\n.fi", "password 3 1 p4ssw0rd", "password 2 1 p4ssw0rd"},
    };
    const QString openings[] = {".TH TOOL 1 2024-03-01", ".\\\" Copyright 2024", "'\\\" t", ".Dd March 1, 2024"};
    int k = 0;
    for (const Case& c : cases) {
        // A line of prose after each, so that no short text is taken as a
        // file holding only its secret.
        const QString text = c.text + "\n\nsee the wiki for more";
        const QString opening = openings[k++ % std::size(openings)];
        EXPECT_EQ(detected(opening + "\n" + text, "tool.1"), c.inPage.isEmpty() ? QStringList{} : QStringList{c.inPage})
            << opening << "\n" << c.text;
        if (c.inNote) {
            EXPECT_EQ(detected(text, "notes.txt"), c.inNote->isEmpty() ? QStringList{} : QStringList{*c.inNote}) << c.text;
        }
    }
    // The opening decides, not the name: a page under any name, a note starting with a dot.
    EXPECT_EQ(detected(".TH TOOL 1\n\\-\\-password=hunter22\n\nsee the wiki", "README"), QStringList{});
    EXPECT_EQ(detected(".THE END\n\\-\\-password=hunter22\n\nsee the wiki", "notes.txt"), QStringList{"password 2 1 hunter22"});
}

TEST(Detectors, EscapesOfTheFileStandForTheirText)
{
    struct Case {
        QString file, text;
        QStringList found;
        QString shownFirst;  // the first finding's line as its context shows it
    };
    const Case cases[] = {
        // Backslash escapes in double quotes: .env, shell, notes.
        {".env", R"(SECRET_KEY="Vx8\"mid\\tail-Qr52")", {R"(envPair 1 1 Vx8"mid\tail-Qr52)"}, "SECRET_KEY=\"" + bullets + " 17 chars\""},
        {".env", "A_TOKEN=\"pq\\\"rs-tu71\"\nB_TOKEN=\"Zz7-Yy6-Xx5\"", {"envPair 1 1 pq\"rs-tu71", "envPair 2 1 Zz7-Yy6-Xx5"},
         "A_TOKEN=\"" + bullets + " 10 chars\""},
        {"deploy.sh", R"(export DB_PASSWORD="Hm4\"\$x\\yz")", {R"(envPair 1 1 Hm4"$x\yz)"}, "export DB_PASSWORD=\"" + bullets + " 9 chars\""},
        {"notes.txt", R"(password: "Fen\"Crow-Dale-38")", {R"(password 1 1 Fen"Crow-Dale-38)"}, "password: \"" + bullets + " 16 chars\""},
        // YAML: its escapes in double quotes, a doubled quote in single quotes.
        {"db.yaml", R"(  password: "Mire\"Oak\x21Fjord-62")", {R"(password 1 1 Mire"Oak!Fjord-62)"}, "  password: \"" + bullets + " 17 chars\""},
        {"db.yaml", "  password: 'Cove''s-Reef-19'", {"password 1 1 Cove's-Reef-19"}, "  password: '" + bullets + " 14 chars'"},
        // Entities in XML; JSON string escapes, and the string's end is no part of a value.
        {"Web.config", R"(<add connectionString="Server=db;Database=app;Password=Heath&amp;Moor83;" />)", {"password 1 1 Heath&Moor83"},
         "<add connectionString=\"Server=db;Database=app;Password=" + bullets + " 12 chars;\" />"},
        {"Web.config", R"(<add connectionString="Server=db;Database=app;Password=Ab&quot;cd&#38;77;" />)", {"password 1 1 Ab\"cd&77"},
         "<add connectionString=\"Server=db;Database=app;Password=" + bullets + " 8 chars;\" />"},
        {"appsettings.json", R"(  "Main": "Server=db;Database=app;Password=Birch\\Glen44;",)", {R"(password 1 1 Birch\Glen44)"},
         "  \"Main\": \"Server=db;Database=app;Password=" + bullets + " 12 chars;\","},
        {"appsettings.json", R"(  "Main": "Server=db;Database=app;Password=Birch44Glen")", {"password 1 1 Birch44Glen"},
         "  \"Main\": \"Server=db;Database=app;Password=" + bullets + " 11 chars\""},
        {"appsettings.json", R"(  "note": "password: Gl\u0065n-Tarn-58")", {"password 1 1 Glen-Tarn-58"},
         "  \"note\": \"password: " + bullets + " 12 chars\""},
        {"app.py", R"(conn = "Host=db;Database=app;Password=correct horse")", {"password 1 1 correct horse"},
         "conn = \"Host=db;Database=app;Password=" + bullets + " 13 chars\""},
        // PowerShell's backtick, Java properties' backslash, Terraform's \u escapes.
        {"deploy.ps1", "$Password = \"Dray`$Wold-29\"", {"password 1 1 Dray$Wold-29"}, "$Password = \"" + bullets + " 12 chars\""},
        {"deploy.ps1", "$Password = 'Dray''s-Wold-29'", {"password 1 1 Dray's-Wold-29"}, "$Password = '" + bullets + " 14 chars'"},
        {"app.properties", R"(db.password=Ab\:cd\=ef\\gh\u00e9 "x")", {QString::fromUtf8("password 1 1 Ab:cd=ef\\gh\u00e9 \"x\"")},
         "db.password=" + bullets + " 16 chars"},
        {"main.tf", R"(  password = "Tf\u00e9-Pass-42")", {QString::fromUtf8("password 1 1 Tf\u00e9-Pass-42")}, "  password = \"" + bullets + " 11 chars\""},
        // JSON strings read as the text they hold: a line break splits it, embedded code's quotes bound a value.
        {"chat.json", R"(  "text": "the box\npassword: Lark-Gate-77\nthanks")", {"password 1 1 Lark-Gate-77"},
         R"(  "text": "the box\npassword: )" + bullets + R"( 12 chars\nthanks")"},
        {"analysis.ipynb", R"(    "db = connect(host=\"pg\", password=\"Lark-Gate-77\")\n",)", {"password 1 1 Lark-Gate-77"},
         R"(    "db = connect(host=\"pg\", password=\")" + bullets + R"( 12 chars\")\n",)"},
        // A string of several lines is read as lines of its own: a label above its value, an assignment at a line's start.
        {"chat.json", R"(  {"role": "user", "text": "Password:\nFen-Moor-Tarn-41\n"},)", {"password 1 1 Fen-Moor-Tarn-41"},
         R"(  {"role": "user", "text": "Password:\n)" + bullets + R"( 16 chars\n"},)"},
        {"analysis.ipynb", R"x({"cells": [{"source": ["DB_PASSWORD=Tarn-Moor-31\n", "run()"]}]})x", {"envPair 1 1 Tarn-Moor-31"},
         R"({"cells": [{"source": ["DB_PASSWORD=)" + bullets + R"x( 12 chars\n", "run()"]}]})x"},
        // A connection string's quoted value, its quote doubled.
        {"Web.config", R"(<add connectionString="Server=db;Database=app;Password=&quot;Ab&quot;&quot;c;d&quot;;" />)", {"password 1 1 Ab\"c;d"},
         "<add connectionString=\"Server=db;Database=app;Password=&quot;" + bullets + " 6 chars&quot;;\" />"},
        // A raw "@" in a URL's password: the user information ends at the last one.
        {"notes.txt", "git clone https://ops:Wren@Ridge-24@git.example.org/x.git", {"password 1 1 Wren@Ridge-24"},
         "git clone https://ops:" + bullets + " 13 chars@git.example.org/x.git"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detected(c.text, c.file), c.found) << c.file << ": " << c.text;
        EXPECT_EQ(shown(c.text, c.file), c.shownFirst) << c.file << ": " << c.text;
    }
    const auto url = Detectors::detect(QString("git clone https://ops:Wren@Ridge-24@git.example.org/x.git"), "notes.txt", false);
    EXPECT_EQ(url.at(0).labels,
              (Labels{{"username", "ops"}, {"host", "git.example.org"}, {"url", "https://ops@git.example.org/x.git"}}));
    EXPECT_EQ(Detectors::maskURLPasswords("https://ops:Wren@Ridge-24@git.example.org/x"), "https://ops:" + bullets + " 13 chars@git.example.org/x");
}

TEST(Detectors, EveryCredentialOnALineIsFoundWithItsOwnLabels)
{
    struct Case {
        QString text;
        QStringList found;
        QStringList keys;  // the "key" label of each finding
        QString shownLine;
    };
    const Case cases[] = {
        {"old password: Tr0ub4dor&3x new password: Vq3!mZ8rTp2w", {"password 1 1 Tr0ub4dor&3x", "password 1 1 Vq3!mZ8rTp2w"},
         {"old password", "new password"}, "old password: " + bullets + " 12 chars new password: " + bullets + " 12 chars"},
        {"password: Hd7bQ2eR9tAf token: " + githubToken(), {"apiToken 1 1 " + githubToken(), "password 1 1 Hd7bQ2eR9tAf"},
         {"", "password"}, "password: " + bullets + " 12 chars token: ghp_\u2026aB3d"},
        {"user=app password=Xy7!abcd api_key=Zq8mN3pL", {"password 1 1 Xy7!abcd", "apiToken 1 1 Zq8mN3pL"}, {"password", "api_key"},
         "user=app password=" + bullets + " 8 chars api_key=" + bullets + " 8 chars"},
        {"db: postgres://app:S3cr3tPw@db.example.com/app password: Tr0ub4dor&3x", {"password 1 1 S3cr3tPw", "password 1 1 Tr0ub4dor&3x"},
         {"postgres", "password"}, "db: postgres://app:" + bullets + " 8 chars@db.example.com/app password: " + bullets + " 12 chars"},
        // One value is one finding, whichever rules take it, however often the line holds it.
        {"password: Tr0ub4dor&3x (again: password: Tr0ub4dor&3x)", {"password 1 1 Tr0ub4dor&3x"}, {"password"},
         "password: " + bullets + " 12 chars \u2022\u2022\u2022 password: " + bullets + " 12 chars)"},
        {"GITHUB_TOKEN=" + githubToken(), {"envPair 1 1 " + githubToken()}, {"GITHUB_TOKEN"}, "GITHUB_TOKEN=ghp_\u2026aB3d"},
        {"token: " + githubToken(), {"apiToken 1 1 " + githubToken()}, {""}, "token: ghp_\u2026aB3d"},
        {R"(password="Xq\"Secret-1z" token="Xq\"Secret-1z")", {R"(password 1 1 Xq"Secret-1z)"}, {"password"},
         "password=\"" + bullets + " 12 chars\" token=\"" + bullets + " 12 chars\""},
        // No label holds a piece of another value on the line.
        {"key: Kd8/Quiet-Horse password: Tr0ub4dor&3x", {"password 1 1 Tr0ub4dor&3x", "apiToken 1 1 Kd8/Quiet-Horse"}, {"password", "key"},
         "key: " + bullets + " 15 chars password: " + bullets + " 12 chars"},
        // Every assignment on a line, and every pair of a list, query string or form body, stands alone.
        {"export GITHUB_TOKEN=" + githubToken() + " DEPLOY_PASSWORD=Vq3!mZ8rTp2w", {"envPair 1 1 " + githubToken(), "envPair 1 1 Vq3!mZ8rTp2w"},
         {"GITHUB_TOKEN", "DEPLOY_PASSWORD"}, "export GITHUB_TOKEN=ghp_\u2026aB3d DEPLOY_PASSWORD=" + bullets + " 12 chars"},
        {"DB_USER=svc; DB_PASS=Hx9!kLm2; ./run", {"envPair 1 1 Hx9!kLm2"}, {"DB_PASS"}, "DB_USER=svc; DB_PASS=" + bullets + " 8 chars; ./run"},
        {"Password=Tr0ub4dor&3x;ApiKey=Zq8mN3pLx7;", {"password 1 1 Tr0ub4dor&3x", "apiToken 1 1 Zq8mN3pLx7"}, {"password", "apikey"},
         "Password=" + bullets + " 12 chars;ApiKey=" + bullets + " 10 chars;"},
        {"POST /login password=Wren-Dale-58&token=9f8e7d6c5b4a39281706&remember=1",
         {"password 1 1 Wren-Dale-58", "apiToken 1 1 9f8e7d6c5b4a39281706"}, {"password", "token"},
         "POST /login password=" + bullets + " 12 chars&token=9f8e\u20261706&remember=1"},
        // An access key's lines hold other credentials too.
        {"aws_access_key_id " + awsKeyID() + " password: Tr0ub4dor&3x\naws_secret_access_key " + awsSecretKey() + " token: Vq3!mZ8rTp2w",
         {"awsAccessKey 1 1 " + awsSecretKey(), "password 1 1 Tr0ub4dor&3x", "apiToken 2 1 Vq3!mZ8rTp2w"}, {"", "password", "token"},
         "aws_access_key_id " + awsKeyID() + " password: " + bullets + " 12 chars"},
    };
    for (const Case& c : cases) {
        const auto ds = Detectors::detect(c.text, "notes.txt", false);
        EXPECT_EQ(summary(ds), c.found) << c.text;
        QStringList keys;
        for (const Detection& d : ds) keys.append(d.labels.value("key"));
        EXPECT_EQ(keys, c.keys) << c.text;
        EXPECT_EQ(shown(c.text, "notes.txt"), c.shownLine) << c.text;
    }
}

TEST(Detectors, APrivateKeyInsideOtherTextIsItsBlockAlone)
{
    const QString key = pemKey();
    QString inJS = "const key =\n";
    for (const QString& line : key.chopped(1).split('\n')) inJS += "  \"" + line + "\\n\" +\n";
    inJS += "  \"\";\n";
    const QString oneLine = QString(key).replace("\n", "\\n");
    struct Case {
        QString file, text;
        int line, lineCount;
    };
    const Case cases[] = {
        {"runbook.md", "# Keys\n\n```\n" + key + "```\n\nThen restart.", 4, 23},
        {"deploy.py", "import os\n\nKEY = \"\"\"" + key.chopped(1) + "\"\"\"\n", 3, 23},
        {"key.js", inJS, 2, 23},
        {"ci.yaml", "deploy:\n  key: \"" + oneLine + "\"\n", 2, 1},
        {"notes.txt", "> " + key.chopped(1).replace("\n", "\n> ") + "\n", 1, 23},
    };
    for (const Case& c : cases) {
        const auto ds = Detectors::detect(c.text, c.file, false);
        ASSERT_EQ(ds.size(), 1u) << c.file;
        EXPECT_EQ(ds[0].kind, CandidateKind::privateKey) << c.file;
        EXPECT_EQ(ds[0].line, c.line) << c.file;
        EXPECT_EQ(ds[0].lineCount, c.lineCount) << c.file;
        EXPECT_EQ(ds[0].value, key) << c.file;
        EXPECT_EQ(ds[0].rendering(), QString::number(key.toUtf8().size()) + " bytes");
        // No line of the key is shown.
        const QByteArray utf8 = c.text.toUtf8();
        const Detectors::Lines lines = Detectors::splitLines(std::string_view(utf8.data(), size_t(utf8.size())));
        const FoundPieces pieces(ds);
        for (int k = c.line; k < c.line + c.lineCount; ++k)
            for (const QString& part : key.split('\n', Qt::SkipEmptyParts))
                EXPECT_FALSE(pieces.masked(k, lines[size_t(k - 1)]).contains(part)) << c.file << " line " << k;
    }
    // An example without its body is no key; a key beside a password is a finding of its own.
    EXPECT_EQ(detected("-----BEGIN RSA PRIVATE KEY-----\nMIIE...\n-----END RSA PRIVATE KEY-----\n\nsee the wiki"), QStringList{});
    EXPECT_EQ(detected(key + "password: Tr0ub4dor&3x\n").size(), 2);
    const QString besideOneLine = "DEPLOY_KEY=\"" + oneLine + "\" password=Tr0ub4dor&3x";
    EXPECT_EQ(detected(besideOneLine, ".env").size(), 2);
    EXPECT_FALSE(shown(besideOneLine, ".env").contains("Tr0ub4dor"));

    using Detectors::wholeFileKindByContent;
    const auto bytes = [](const QString& text) { return text.toStdString(); };
    EXPECT_EQ(wholeFileKindByContent("id_rsa", bytes(key)), CandidateKind::privateKey);
    EXPECT_EQ(wholeFileKindByContent("key.pem", bytes("Bag Attributes\n    localKeyID: 01 02\nsubject=/CN=x\n\n" + pemKey("EC"))),
              CandidateKind::privateKey);
    EXPECT_EQ(wholeFileKindByContent("account.json", bytes("{\"private_key\": \"" + oneLine + "\", \"client_email\": \"a@b\"}")),
              CandidateKind::privateKey);
    EXPECT_FALSE(wholeFileKindByContent("runbook.md", bytes("# Keys\n\n```\n" + key + "```\n")));
    EXPECT_FALSE(wholeFileKindByContent("pem.h", bytes("#define PEM_STRING_PKCS8INF \"PRIVATE KEY\"\n")));
}

// The pass over the text has a road for AVX2 and one for SSE2 alone: both
// give the same lines and the same summaries, for texts of every byte class
// the pass tells apart, at every length around its blocks. (On a processor
// without AVX2 both runs take the same road.)
TEST(Detectors, BothPassesOverTheTextAgree)
{
    const std::string alphabet = "aZ09_-.:=/ \t\r\n)(;\"'@#\xc3\xa9\x80\v";
    std::mt19937 random(20261214);
    lineSummary::Lines fastLines, plainLines;
    std::vector<lineSummary::LineInfo> fastInfos, plainInfos;
    for (int t = 0; t < 20000; ++t) {
        std::string text(random() % 200, ' ');
        // Mostly one class at a time, so runs of token bytes and label words get long.
        for (char& c : text) c = random() % 3 ? "abcdXYZ019_-.pass"[random() % 17] : alphabet[random() % alphabet.size()];
        lineSummary::summarise(text, fastLines, fastInfos);
        avx2::allow(false);
        lineSummary::summarise(text, plainLines, plainInfos);
        avx2::allow(true);
        ASSERT_EQ(fastLines, plainLines) << text;
        ASSERT_TRUE(fastInfos == plainInfos) << text;
    }
}

// Where a rule once cut a value in the wrong place, or found nothing beside a
// finding: the value ends where its syntax ends, and what no rule took is
// still hidden in what a candidate shows.
TEST(Detectors, ValuesEndWhereTheirSyntaxEndsAndTheRestIsHidden)
{
    const QString token = githubToken();
    const QString b = bullets;
    QString encoded;
    for (char c : token.toUtf8()) encoded += QStringLiteral("%%1").arg(int(static_cast<unsigned char>(c)), 2, 16, QChar('0')).toUpper();
    struct Case {
        QString file, text;
        QStringList found;
        int line = 0;  // the line `shown` is, when given
        QString shown;
    };
    const Case cases[] = {
        // A shell's word ends at white space, whatever settings stand before it.
        // (What "echo" gives "sudo -S" is a password wherever it stands.)
        {"run.sh", "A=1; B=2; DB_PASSWORD=Lark-Gate-77 ./migrate.sh\necho Lark-Gate-77 | sudo -S true", {"envPair 1 1 Lark-Gate-77"}, 2,
         "echo \u2022\u2022\u2022 | sudo -S true"},
        // "&name=" ends a value only in a query string or form body.
        {"wifi.txt", "wifi password: Salt&Pepper=22", {"password 1 1 Salt&Pepper=22"}},
        {".env", "DB_PASSWORD=Lark&Gate=77", {"envPair 1 1 Lark&Gate=77"}},
        {"notes.txt", "password: R&D=Fun-2024", {"password 1 1 R&D=Fun-2024"}},
        {"notes.txt", "curl -d 'password=Wren-Dale-58&remember=1' https://example.test/login", {"password 1 1 Wren-Dale-58"}},
        // Markdown's inline code holds the value.
        {"servers.md", "- root password: `Wren@Dock#31`", {"password 1 1 Wren@Dock#31"}, 1, "- root password: `" + b + " 12 chars`"},
        // A properties line ending in a backslash goes on in the next.
        {"app.properties", "api.token=" + token.left(20) + "\\\n    " + token.mid(20), {"apiToken 1 1 " + token}, 2, "    ghp_\u2026aB3d"},
        // PowerShell's backtick before an ordinary character; its environment variables.
        {"deploy.ps1", "$token = \"gh`p_" + token.mid(4) + "\"", {"apiToken 1 1 " + token}},
        {"profile.ps1", "$env:GITHUB_TOKEN = \"" + token + "\"", {"envPair 1 1 " + token}},
        // "\xHH" in Python and JavaScript, "\u" in Python's single quotes, Terraform's "$${".
        {"app.py", R"(password = '\xe9t\u00e9-Lark-9')", {QString::fromUtf8("password 1 1 \u00e9t\u00e9-Lark-9")}},
        {"config.js", R"(  password: "Caf\xe9-Lark-9",)", {QString::fromUtf8("password 1 1 Caf\u00e9-Lark-9")}},
        {"main.tf", R"(  password = "Tf$${x}-Pass-42")", {"password 1 1 Tf${x}-Pass-42"}},
        // Octal escapes: a character in Python, bytes in C, Ruby and Perl (as UTF-8 when they make it).
        {"app.py", "password = \"Kiln\\041Tern-55\"\ntoken = 'caf\\303\\251-Lark-9x'",
         {"password 1 1 Kiln!Tern-55", QString::fromUtf8("apiToken 2 1 caf\u00c3\u00a9-Lark-9x")}},
        {"main.c", R"(static const char *password = "caf\303\251\41Lark-9";)", {QString::fromUtf8("password 1 1 caf\u00e9!Lark-9")}},
        {"deploy.rb", "password = \"Kiln\\41Tern-55\"\nsecret = 'Kiln\\41Tern-55'", {"password 1 1 Kiln!Tern-55", "apiToken 2 1 Kiln\\41Tern-55"}},
        // A weak value that is also a name is hidden where it stands as a value, not where the name stands.
        {"notes.txt", "wp user create --name=nova --pass=\"nova\" --email=nova@example.org", {"password 1 1 nova"}, 1,
         "wp user create --name=nova --pass=\"" + b + " 4 chars\" --email=nova@example.org"},
        // A value cut short leaves nothing of the rest in sight.
        {"wifi.txt", "wifi password: Sunny Day, Happy Cat 7", {"password 1 1 Sunny Day"}, 1, "wifi password: " + b + " 9 chars\u2022\u2022\u2022"},
        // A token in a query string, whatever the parameter's name.
        {"hooks.yaml", "callback: https://hooks.example.test/notify?t=" + encoded + "&v=2", {"apiToken 1 1 " + token}},
        // A password file, entry by entry.
        {".pgpass", "# hostname:port:database:username:password\ndb1.example.test:5432:orders:app:Xq7-Lark-29\n*:*:*:report:Yt8-Dale-31\n"
                    "db3.example.test:5432:*:ops:Zu9-Moor-42\ndb4.example.test:5432:audit:ro:Wv6-Tarn-53",
         {"password 2 1 Xq7-Lark-29", "password 3 1 Yt8-Dale-31", "password 4 1 Zu9-Moor-42", "password 5 1 Wv6-Tarn-53"}},
        // A template's reference, a placeholder and a YAML key's sequence are no secrets.
        {"vars.yml", "password: \"{{ vault_db_password }}\"\napi_key: <your_own_value>\ntoken: ${CI_TOKEN}", {}},
        {"compose.yaml", "services:\n  app:\n    depends_on:\n      - db-primary\n    networks:\n      - backend-net", {}},
        // What follows a credential word is hidden beside a finding, found or not.
        {"settings.py", "db_password = \"Lark-Gate-77\"\nGITHUB_TOKEN = \"" + token + "\"", {"password 1 1 Lark-Gate-77", "envPair 2 1 " + token}, 1,
         "db_password = \"" + b + " 12 chars\""},
        {"aws.cfg", "aws_secret = Lark-Gate-77\ntoken: " + token, {"apiToken 1 1 Lark-Gate-77", "apiToken 2 1 " + token}, 1,
         "aws_secret = " + b + " 12 chars"},
        {"settings.json", "  \"password\": \"Lark-Gate-77\",\n  \"token\": \"" + token + "\"", {"apiToken 2 1 " + token}, 1,
         "  \"password\": \"\u2022\u2022\u2022\","},
        {"Web.config", "<add key=\"password\" value=\"Lark-Gate-77\" />\n<add key=\"token\" value=\"" + token + "\" />", {"apiToken 2 1 " + token}, 1,
         "<add key=\"password\" value=\"\u2022\u2022\u2022\" />"},
        // An unquoted shell word ends at an unquoted ";", "&", "|", "<" or ">", and "\\x" in it is x, in scripts and histories.
        {"run.sh", "PGPASSWORD=Fir-Lake-20;psql -h db -U app", {"envPair 1 1 Fir-Lake-20"}},
        {"send.sh", "SMTP_PASSWORD=Oak\\&Reed88 ./send", {"envPair 1 1 Oak&Reed88"}, 1, "SMTP_PASSWORD=" + b + " 10 chars ./send"},
        {".bash_history", "export GITHUB_TOKEN=" + token + ";git push", {"envPair 1 1 " + token}},
        {".zsh_history", ": 1700000000:0;DB_PASSWORD=Fir-Lake-20|tee /tmp/x", {"envPair 1 1 Fir-Lake-20"}},
        {".mysql_history", "API_TOKEN=Fir-Lake-20>/dev/null", {"envPair 1 1 Fir-Lake-20"}},
        {".bash_history", "export GITHUB_TOKEN=" + token + " && git push origin main", {"envPair 1 1 " + token}, 1,
         "export GITHUB_TOKEN=ghp_\u2026" + token.right(4) + " && git push origin main"},
        {".zsh_history", ": 1733811230:0;SMTP_PASSWORD=Kiln-Tern-55 ./send", {"envPair 1 1 Kiln-Tern-55"}, 1,
         ": 1733811230:0;SMTP_PASSWORD=" + b + " 12 chars ./send"},
        // An assignment glued to what ends or opens a command is one too.
        {".bash_history", "cd ~&&RESTIC_PASSWORD=Tern\\ Gale\\ 55 restic snapshots", {"envPair 1 1 Tern Gale 55"}},
        {".bash_history", "cd ~||RESTIC_PASSWORD=Tern-Gale-55 restic snapshots\n(RESTIC_PASSWORD=Kiln-Moor-56 restic check)",
         {"envPair 1 1 Tern-Gale-55", "envPair 2 1 Kiln-Moor-56"}},
        // A shell word is all its parts, quoted or not.
        {".bash_history", "PGPASSWORD='qwcki'\\''ppBPVdm9Af' psql -h db\nexport API_TOKEN='Kiln'\"'\"'Tern\"\\\\\"55'",
         {"envPair 1 1 qwcki'ppBPVdm9Af", "envPair 2 1 Kiln'Tern\"\\\\\"55"}, 1, "PGPASSWORD='" + b + " 16 chars' psql -h db"},
        {"notes.txt", "mysql --password 'D'\\''OMqm=.]eIGR\\' -h db", {}, 1, "mysql --password '\u2022\u2022\u2022' -h db"},
        {"deploy.sh", "DB_PASSWORD=Fir\\$Lake20 ./migrate\nDB_PASSWORD=$OTHER ./migrate", {"envPair 1 1 Fir$Lake20"}},
        // A shell line ending in a backslash goes on in the next; string literals one after another are one.
        {"deploy.sh", "export API_TOKEN=" + token.left(20) + "\\\n" + token.mid(20) + " ./deploy", {"envPair 1 1 " + token}},
        {"app.py", "db = connect(host=h, password=\"Fir-Lake\"\n                      '-20')", {"password 1 1 Fir-Lake-20"}, 2,
         "                      '" + b + " 11 chars')"},
        {"config.js", "const password = 'Fir-' + \"Lake-20\";", {"password 1 1 Fir-Lake-20"}},
        {"config.js", "const password = 'Fir-Lake' +\n  '-20';", {"password 1 1 Fir-Lake-20"}},
        // In HTML and XML a value ends at a tag; an escaped "<" is text.
        {"wifi.html", "<li>office wifi password: Moss-Gate-31</li>", {"password 1 1 Moss-Gate-31"}},
        {"notes.xml", "<p>password: Moss&lt;Gate-31</p>", {"password 1 1 Moss<Gate-31"}},
        // A connection string's braced value runs to its closing brace, "}}" being "}".
        {"app.config", "Server=db;password={Ash;ton}}Pier-8};encrypt=true", {"password 1 1 Ash;ton}Pier-8"}},
        {"odbc.txt", "Driver={ODBC Driver 18};Uid=app;Pwd={Ash;ton-8};", {"password 1 1 Ash;ton-8"}},
        {"app.config", "Server=db;Password = {Ash;Harbor-Quill-66} ;Encrypt=true", {"password 1 1 Ash;Harbor-Quill-66"}, 1,
         "Server=db;Password = \u2022\u2022\u2022" + b + " 19 chars\u2022\u2022\u2022"},
        // Pairs joined by "&" are a form body wherever they stand.
        {"auth.log", "POST body: client_secret=Ash-Pier-88&grant_type=client_credentials&scope=api", {"apiToken 1 1 Ash-Pier-88"}},
        {"report.html", "<pre>client_secret=Ash-Pier-88&amp;grant_type=client_credentials</pre>", {"apiToken 1 1 Ash-Pier-88"}},
        // In INI, ".conf" and batch files a setting's value runs to the line's end.
        {"app.ini", "password = Umber Crest Wold 57 ; old", {"password 1 1 Umber Crest Wold 57"}},
        {"server.conf", "password = Umber Crest Wold 57 # since May", {"password 1 1 Umber Crest Wold 57"}},
        {"deploy.bat", "set DB_PASSWORD=Umber Crest 57\nmongosh --password=Tern-Gale-39 --host mysql01.lan",
         {"envPair 1 1 Umber Crest 57", "password 2 1 Tern-Gale-39"}},
        // Markdown's code span in two backticks holds a backtick.
        {"notes.md", "root password: `` Wren`Dock#31 ``", {"password 1 1 Wren`Dock#31"}},
        // and escapes nothing: a backslash in it is a backslash.
        {"notes.md", "root password: `` f7s{\"8L55\\\"7jn ``", {"password 1 1 f7s{\"8L55\\\"7jn"}},
        // Octal escapes and "+" for a space are readings of a value too.
        {"notes.txt", "password: Fir-Lake-20\nprintf '\\106\\151\\162-Lake-20'", {"password 1 1 Fir-Lake-20"}, 2, "printf '" + b + " 11 chars'"},
        {"notes.txt", "wifi password: Umber Crest 57\nGET /?q=Umber+Crest+57&x=1", {"password 1 1 Umber Crest 57"}, 2, "GET /?q=" + b + " 14 chars&x=1"},
        // A template's code and an expansion are no secrets, nor is a URL's form written out.
        {"openrc.erb", "export OS_PASSWORD='<%= @password.gsub(/'/){ %q(\\') } %>'\nexport OS_TOKEN=<%= @token %>", {}},
        {"radius.conf", "password = \"%{sql:SELECT pw FROM radcheck}\"\nsecret = %{%{Stripped-User-Name}:-%{User-Name}}", {}},
        {"exim.conf", "client_secret = ${extract{2}{:}{${lookup{$host}lsearch{/etc/exim4/passwd}}}}", {}},
        {"README.md", "rabbit://user:pass@host:5672/ or amqp://guest:Password@HostName/", {}},
        {"zaqar.conf", "# use the form \"redis://[:password]@host[:port]\"\nuri: rediss://default:REDACTED@db.example.test:25061", {}},
        // In a dotfile of one's own such a password is in use, unless its host is a placeholder too.
        {".env", "DATABASE_URL=postgres://app:secret@db.example.test:5432/app\nCACHE_URL=redis://cache:cache@cache.example.test:6379\n"
                 "BROKER_URL=amqp://guest:Password@HostName/",
         {"password 1 1 secret", "password 2 1 cache"}},
        // Nor is a default that names itself in configuration or code, a path, a mask, a fingerprint or a setting's name.
        {"init_spec.rb", ":connection => 'mysql+pymysql://nova:nova@localhost/nova'\n:transport_url => 'rabbit://guest:a_big_secret@mq:5672'", {}},
        {"clients.conf", "secret = testing123\n#\tpassword = mypass\nprivate_key = $dir/ca.key\nMAIN_TLS_PRIVATEKEY = CONFDIR/exim.key", {}},
        {"notes.txt", "password: testing123", {"password 1 1 testing123"}},
        {"bacula-dir.conf", "Password = \"XXX_DIRPASSWORD_XXX\"\ndb_url = \"mysql://HOMER_DB_USER:HOMER_DB_PASSWORD@127.0.0.1/homer\"", {}},
        // A capital past the first word is a password's.
        {"app.conf", "DB_PASSWORD=Password2024\nSMTP_PASSWORD=secret-Vale-88\nAPI_PASSWORD=MySecretPass-2024",
         {"envPair 1 1 Password2024", "envPair 2 1 secret-Vale-88", "envPair 3 1 MySecretPass-2024"}},
        {".env", "DB_PASSWORD=testing123", {"envPair 1 1 testing123"}},
        {".my.cnf", "[client]\npassword = Compass-Rose-19", {"password 2 1 Compass-Rose-19"}},
        {".env.production", "DATABASE_URL=postgres://app:app@db.example.test/app", {"password 1 1 app"}},
        {"lighttpd.conf", "server.document-root = \"/var/www/html\"\n$queue_directory:d:root:-:755:uc\nnode transition-key=\"14:94:7:3bec3a94\"", {}},
        {"client.crt", "X509v3 Subject Key Identifier:\n    59:33:B9:2E:63:D1:17:A8:9F:BD\nX509v3 Basic Constraints:\n    CA:FALSE", {}},
        {"Chrooting.txt", "For example, use:\n---%<--------------------\napi_key = '000000000000'\npassword = ********", {}},
        {"Makefile", "DH_KEY_SIZE = 2048", {}},
        {"bootstrap.sh", "openssl pkcs12 -passin pass:`grep output_password server.cnf`", {}},
        {"dhcp", "key = \"host-%{DHCP-Client-Hardware-Address}\"\nspf = pass:softfail:neutral\nntlm auth = mschapv2-and-ntlmv2-only", {}},
        // A tool's option that asks for the password, pipes or names a user, prose and a form's field hide nothing.
        {"backup.sh", "7z x -p backup.7z && unzip -p docs.zip notes.txt | sudo -u ops tee /srv/notes", {}, 1,
         "7z x -p backup.7z && unzip -p docs.zip notes.txt | sudo -u ops tee /srv/notes"},
        {"notes.md", "Users are identified by their e-mail; net use Z: /delete; htpasswd -c .htpasswd admin", {}, 1,
         "Users are identified by their e-mail; net use Z: /delete; htpasswd -c .htpasswd admin"},
        {"login.html", "<label><input type=\"checkbox\" name=\"remember_token\"> Remember me</label>", {}, 1,
         "<label><input type=\"checkbox\" name=\"remember_token\"> Remember me</label>"},
        // An access key's id names the key, in a heading of any case.
        {"keys.csv", "user,Access key ID,Password (old)\nops,ops-laptop,Lark Gate Wren", {}, 2, "ops,ops-laptop,\u2022\u2022\u2022"},
        // "<…>" and "%(…)s" are placeholders, also where a list's next setting follows them; a value that only starts
        // with such marks is a value.
        {"nova.conf",
         "connection = mysql+pymysql://%(user)s:%(password)s@%(host)s/nova\nauth = \"user=<user>,password=<password>,project=<project>\"\n"
         "args = \"password=%(password)s token=%(token)s\"\nurl = \"http://%s:%s\\@%s:%d/status\"",
         {}},
        {"notes.txt", "password: <Kiln>-Tern-44\ntoken: %sTern-Kiln-45", {"password 1 1 <Kiln>-Tern-44", "apiToken 2 1 %sTern-Kiln-45"}},
        // A password's crypt hash is what a server checks a password against, no password to import.
        {"rspamd.conf", "password = \"$2a$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy\"", {}},
        {"users.yaml", "password: $6$rounds=5000$saltsalt$Jf8hH3Yk1tq0mWbQ2zPpL0oI9uUyT6rE5wQ4aS3dF2gH1jK0lZ9xC8vB7nM6.\n"
                       "secret: \"{SHA512-CRYPT}$5$abcdefgh$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn0123\"", {}},
        {"notes.txt", "Password:\n$y$j9T$F5Jx5fExrKuPp53xLKQ..1$X3DX6M94c7o.9agCG9G317fhZg9SqC.5i5rd.RhAtQ7", {}},
        {"root.hash", "$6$saltsalt$Jf8hH3Yk1tq0mWbQ2zPpL0oI9uUyT6rE5wQ4aS3dF2gH1jK0lZ9xC8vB7nM6.", {}},
        {"notes.txt", "password: $ecret$Hunter22", {"password 1 1 $ecret$Hunter22"}},
        // A credential word inside a longer name of parts joined by ":" names a permission.
        {"policy.yaml", "#\"os_compute_api:os-server-password:show\": \"rule:admin_or_owner\"\n\"secret:decrypt\": \"rule:admin\"\n"
                        "# in favor of \"os_compute_api:os-server-\n# password:delete\" has been",
         {}},
        {"notes.txt", "password:Hunter-Gale-22\nwifi \"password:Kiln-Tern-44\"", {"password 1 1 Hunter-Gale-22", "password 2 1 Kiln-Tern-44"}},
        // Marks that only look like a pattern's: a class closed that was never opened.
        {"deploy.pl", "my $password = \"9e1\\\\. &t]*S?5o?a\";", {"password 1 1 9e1\\. &t]*S?5o?a"}},
        // A command's output, a variable, a build's substitution, a pattern and a name that describes a setting hold no
        // password; nor does a known default, a URL's password made of its user's name or written in another language.
        {"deploy.conf",
         "db_password = $(cat /run/secrets/db)\napi_token = `vault read -field=token secret/app`\nsmtp_password = $SMTP_PASSWORD\n"
         "dbpw = @DB_PASS@\nsecret = @dir-password@\nKPASSWDD_DESC=\"Kerberos password changing daemon\"\n"
         "password_regex = ^(?:user|admin)\\s+\\d+.*$\npassword = 12345\nauth_pass = qwerty\n"
         "sql_url = mysql://kamailio:kamailiorw@localhost/kamailio\nurl = mysql://ser:heslo@localhost/ser",
         {}},
        // A setting commented out in configuration is an example: only a secret's shape is taken from it.
        {"prosody.conf", "# password = Harbor Quill\n; secret = swordfish\n# password = Xk7mQ2vR9tZp", {"password 3 1 Xk7mQ2vR9tZp"}},
        {"backup.sh", "mysqldump --password=\"$3\" app", {}},
        {"notes.txt", "password: $K;x9!Lq2", {"password 1 1 $K;x9!Lq2"}},
        {"upgrade.txt", "# PASSWORD=<password, \"\" for blank>", {}},
        // A shell's quote in single quotes is the shell's, in a list of settings too; a quote ends a list that is
        // a string's; a weak word's sign glued to what follows begins a word.
        {"deploy.sh", "X=1; AWS_SECRET='8'\\''g3='\\''Fe#P&II3tD'", {"envPair 1 1 8'g3='Fe#P&II3tD"}},
        {"export.json", "[{\"notes\": \"x;Ab=1\"}, {\"password\": \"u(%;Bw=EH6)\", \"notes\": \"rotated; password: 65*m6+;YS=u\"}]",
         {"password 1 1 65*m6+;YS=u"}},
        {"servers.md", "tool --key :A:MeSM;Uq;ih\nroot :n.bh<F#x?}\\\nroot =ycqrNo9TLl+wlZvUOlm", {}},
        // A value found is hidden whole where a command's place would part it.
        {"deploy.sh", "env LANG=C DB_PASSWORD='Xq^| ( 9^Z&'\necho Xq^| ( 9^Z& | sudo -S -v", {"envPair 1 1 Xq^| ( 9^Z&"}, 2,
         "echo \u2022\u2022\u2022 | sudo -S -v"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detected(c.text, c.file), c.found) << c.file << ": " << c.text;
        if (c.line > 0) {
            EXPECT_EQ(shown(c.text, c.file, c.line), c.shown) << c.file << ": " << c.text;
        }
    }
}

// Beside a finding, what a command reads its password from and what a
// credential name encloses is hidden, whatever it looks like; a nearer name
// that is none, a name that says what its value is and what no such command
// reads stay in sight.
TEST(Detectors, PlacesByCommandAndByEnclosingNameAreHidden)
{
    const QString b = QString(3, QChar(0x2022));
    struct Case {
        QString file, text;
        int line;
        QString shown;
    };
    const Case cases[] = {
        // What is fed to a command that reads its password on its standard input, in every command of a line.
        {".zsh_history", ": 1733811230:0;echo Lark Gate Wren | sudo -S systemctl restart app", 1,
         ": 1733811230:0;echo " + b + " | sudo -S systemctl restart app"},
        {"deploy.sh", "cd /srv;echo Lark-Gate|sudo -kS make install", 1, "cd /srv;echo " + b + "|sudo -kS make install"},
        {"deploy.sh", "printf '%s\\n' 'Lark Gate' | sudo -S apt-get update", 1, "printf '%s\\n' '" + b + "' | sudo -S apt-get update"},
        {"notes.md", "printf 'Lark Gate\\n' | sudo -S -v", 1, "printf '" + b + "\\n' | sudo -S -v"},
        {"notes.md", "cat <<< 'Lark Gate' | sudo -S reboot", 1, "cat <<< '" + b + "' | sudo -S reboot"},
        {".bash_history", "sudo -S true <<<Lark-Gate-Wren", 1, "sudo -S true <<<" + b},
        {"deploy.sh", "cat <<'EOF' | sudo -S -v\nLark Gate Wren\nEOF", 2, b},
        {"ci.yml", "run: |\n  sudo -S -v <<-END\n  Lark Gate Wren\n  END\n  make", 3, "  " + b},
        {"setup.sh", "chpasswd <<EOF\nalice:Lark Gate\nbob:Moor-Tarn\nEOF", 3, "bob:" + b},
        {"notes.txt", "echo 'alice:Lark Gate' | chpasswd", 1, "echo 'alice:" + b + "' | chpasswd"},
        {".histfile", ": 1733811230:0;printf 'root:%s\\n' Wren-Dale | sudo chpasswd", 1,
         ": 1733811230:0;printf 'root:%s\\n' " + b + " | sudo chpasswd"},
        {"deploy.sh", "passwd --stdin alice <<< \"Lark Gate\"", 1, "passwd --stdin alice <<< \"" + b + "\""},
        {"notes.md", "(echo Lark Gate; echo Lark Gate) | smbpasswd -s -a alice", 1, "(echo " + b + "; echo " + b + ") | smbpasswd -s -a alice"},
        {"ci.sh", "echo Lark-Gate | docker login -u ci --password-stdin registry.example.test", 1,
         "echo " + b + " | docker login -u ci --password-stdin registry.example.test"},
        {"backup.sh", "echo Lark-Gate | gpg --batch --passphrase-fd 0 -d db.gpg > db.sql", 1,
         "echo " + b + " | gpg --batch --passphrase-fd 0 -d db.gpg > db.sql"},
        {"backup.sh", "echo Lark-Gate | openssl enc -d -aes-256-cbc -pass stdin -in db.enc", 1,
         "echo " + b + " | openssl enc -d -aes-256-cbc -pass stdin -in db.enc"},
        // What was typed after "echo" where a shell would part it.
        {"notes.txt", "echo ab;cd(ef)& | sudo -S -v", 1, "echo " + b + " | sudo -S -v"},
        // What no command reads as its password.
        {"notes.md", "echo Lark-Gate | sudo tee /etc/motd && echo hello | grep sudo", 1, "echo Lark-Gate | sudo tee /etc/motd && echo hello | grep sudo"},
        {"deploy.sh", "cat <<EOF | sudo -u ops tee /etc/motd\nWelcome Lark\nEOF", 2, "Welcome Lark"},
        {"notes.txt", "gpg --passphrase-file ~/.pw -d x.gpg && docker login --password-stdin registry.example.test", 1,
         "gpg --passphrase-file ~/.pw -d x.gpg && docker login --password-stdin registry.example.test"},
        // A tool's password option: any named by a credential word, and those its tool documents.
        {"notes.txt", "ldappasswd -x -D cn=admin,dc=example,dc=test -w Lark-Gate -s 'Moor Tarn' uid=alice", 1,
         "ldappasswd -x -D cn=admin,dc=example,dc=test -w " + b + " -s '" + b + "' uid=alice"},
        {"notes.txt", "net user alice Lark-Gate /add && net user bob /delete", 1, "net user alice " + b + " /add && net user bob /delete"},
        {"deploy.sh", "wp config create --dbname=wp --dbpass=Lark-Gate --dbhost=db", 1, "wp config create --dbname=wp --dbpass=" + b + " --dbhost=db"},
        {"deploy.sh", "tool --secret-key Lark-Gate --dbPassword Moor-Tarn --sort=name", 1, "tool --secret-key " + b + " --dbPassword " + b + " --sort=name"},
        {"keys.sh", "openssl enc -aes-256-cbc -k Lark-Gate -in db.sql -kfile /dev/null", 1, "openssl enc -aes-256-cbc -k " + b + " -in db.sql -kfile /dev/null"},
        {"keys.sh", "ssh-keygen -p -P Lark-Gate -N 'Moor Tarn' -f id_ed25519", 1, "ssh-keygen -p -P " + b + " -N '" + b + "' -f id_ed25519"},
        {"notes.txt", "rabbitmqctl add_user alice Lark-Gate; mysqladmin -u root password Moor-Tarn", 1,
         "rabbitmqctl add_user alice " + b + "; mysqladmin -u root password " + b},
        // The nearest enclosing name, in YAML, INI, TOML, JSON and XML.
        {"vault.yaml", "db_passwords:\n  - Lark Gate\n  - Moor Tarn", 3, "  - " + b},
        {"vault.yaml", "passphrases:\n- Lark Gate", 2, "- " + b},
        {"vault.yaml", "prod:\n  secrets:\n    user: ops\n    smtp: Lark Gate\n  host: db.example.test", 4, "    smtp: " + b},
        {"vault.yaml", "prod:\n  secrets:\n    user: ops\n    smtp: Lark Gate\n  host: db.example.test", 3, "    user: ops"},
        {"vault.yaml", "secrets:\n  db:\n    port: 5432\n  ci: Lark Gate", 3, "    port: 5432"},
        {"vault.yaml", "secrets:\n  db:\n    port: 5432\n  ci: Lark Gate", 4, "  ci: " + b},
        {"app.ini", "[credentials]\nname = Lark Gate\nuser = ops\n[server]\nname = web01", 2, "name = " + b},
        {"app.ini", "[credentials]\nname = Lark Gate\nuser = ops\n[server]\nname = web01", 3, "user = ops"},
        {"app.ini", "[credentials]\nname = Lark Gate\nuser = ops\n[server]\nname = web01", 5, "name = web01"},
        {"config.toml", "[database.passwords]\nprimary = \"Lark Gate\"", 2, "primary = \"" + b + "\""},
        {"config.toml", "passwords = [\n  \"Lark Gate\",\n]\ntokens = { ci = \"Moor\" }", 2, "  \"" + b + "\","},
        {"config.toml", "passwords = [\n  \"Lark Gate\",\n]\n[secrets]\nci = { name = \"ci\", value = \"Moor\" }", 5,
         "ci = { name = \"ci\", value = \"Moor\" }"},
        {"config.json", "{\"passphrases\":\n  [\"Lark Gate\", \"Moor\"], \"name\": \"app\"}", 2, "  [\"" + b + "\", \"" + b + "\"], \"name\": \"app\"}"},
        {"config.json", "{\"credentials\": {\n  \"alice\": \"Lark Gate\", \"username\": \"ops\", \"db\": {\"port\": 5432}}}", 2,
         "  \"alice\": \"" + b + "\", \"username\": \"ops\", \"db\": {\"port\": 5432}}}"},
        {"export.json", "{\n  \"vault\": {\n    \"api_tokens\": [\n      \"Lark Gate\"\n    ]\n  }\n}", 4, "      \"" + b + "\""},
        {"settings.xml", "<credentials>\n  <item>Lark Gate</item>\n  <user>ops</user>\n</credentials>", 2, "  <item>" + b + "</item>"},
        {"settings.xml", "<credentials>\n  <item>Lark Gate</item>\n  <user>ops</user>\n</credentials>", 3, "  <user>ops</user>"},
        {"settings.xml", "<apiTokens>\n  <token-value>\n    Lark Gate\n  </token-value>\n</apiTokens>", 3, "    " + b},
        {"settings.xml", "<secrets><db><host>db.example.test</host></db></secrets>", 1, "<secrets><db><host>db.example.test</host></db></secrets>"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.text, c.file, c.line), c.shown) << c.file << ": " << c.text;

    // A password option's value is one word, a passphrase's too.
    EXPECT_EQ(detected("deploy-tool --passphrase=Lark-Sunny-70 --verbose"), QStringList{"password 1 1 Lark-Sunny-70"});

    // A shell's history by any name is read as the shell does, each command its own.
    for (const QString file : {".zhistory", ".histfile", ".history", ".sh_history"}) {
        const QString text = "psql -h db-other.example.test -U other\nexport DB_PASSWORD=Oak\\&Reed88;psql\nls";
        EXPECT_EQ(detected(text, file), QStringList{"envPair 2 1 Oak&Reed88"}) << file;
        for (const Detection& d : Detectors::detect(text, file, false))
            EXPECT_FALSE(d.labels.contains("host") || d.labels.contains("username")) << file << ": " << d.labels.value("host").toStdString();
    }
    // A project's history of changes is no shell's.
    EXPECT_FALSE(codeFiles::isHistory("HISTORY"));
    EXPECT_FALSE(codeFiles::isHistory("history.txt"));
}

// Setting names in any join, assignments in a note's code spans, documents
// of one line, known defaults and placeholders in one's own dotfiles, and a
// group of settings as its password's own item.
TEST(Detectors, NamesCodeSpansOneLineDocumentsDefaultsAndGroupsOfSettings)
{
    const QString b = bullets;
    struct Case {
        QString file, text;
        QStringList found;
        Labels labels;    // of the first finding, when given
        QString context;  // what its candidate shows, when given
    };
    const Case cases[] = {
        // In notes a code span ends the assignment it holds as a line's end would.
        {"setup.md", "Run `export DB_PASSWORD='Lark Gate 77'` first.", {"envPair 1 1 Lark Gate 77"}},
        {"setup.md", "- `DB_PASSWORD=Lark-Gate-77 ./migrate.sh` once", {"envPair 1 1 Lark-Gate-77"}},
        {"notes.txt", "Then `export API_TOKEN=Lark-Gate-77`.\nSet `password=Wren-Dale-58` and `db_password: Tarn-Moor-31`",
         {"envPair 1 1 Lark-Gate-77", "password 2 1 Wren-Dale-58", "password 2 1 Tarn-Moor-31"}},
        // Elsewhere backquotes run a command, whose output is no value.
        {"deploy.sh", "DB_PASSWORD=`cat /run/secrets/db`\nAPI_TOKEN=$(vault read -field=token secret/app)", {}},
        {".bash_history", "export DB_PASSWORD=\"$(pass show db)\"\nx=`DB_PASSWORD=$(cat pw) psql`", {}},
        {"deploy.conf", "api_token = `vault read -field=token secret/app`", {}},
        // A label word joined to a setting's other parts by "_" or "." or as a hump, in any case.
        {"servers.txt", "db_password = Xk9-Lark-Gate\nsmtp_password: Xk9-Wren-Dale\ndbPassword: Xk9-Tarn-Moor\nsecret_key = Xk9-Salt-Cove",
         {"password 1 1 Xk9-Lark-Gate", "password 2 1 Xk9-Wren-Dale", "password 3 1 Xk9-Tarn-Moor", "apiToken 4 1 Xk9-Salt-Cove"},
         {{"key", "db_password"}}},
        {"mail.properties", "mail.smtp.password=Xk9-Lark-Gate\npassword_db = Xk9-Wren-Dale",
         {"password 1 1 Xk9-Lark-Gate", "password 2 1 Xk9-Wren-Dale"}},
        // An INI line's own setting runs to its end, ";" and all.
        {"relay.ini", "aws_secret = Xk9;Lark=Gate-7", {"apiToken 1 1 Xk9;Lark=Gate-7"}},
        {"relay.yml", "SMTP_Password: Xk9-Lark-Gate\nldapBindPASSWORD: Xk9-Wren-Dale\nSMTPPassword: Xk9-Tarn-Moor",
         {"password 1 1 Xk9-Lark-Gate", "password 2 1 Xk9-Wren-Dale", "password 3 1 Xk9-Tarn-Moor"}},
        // A word that only begins with a label word is none; code's fields and calls stay code; an
        // upper-case assignment is the env-style rule's, a remark after its sign and a key's length no value.
        {"notes.txt", "passwords: Xk9-Lark-Gate\ntokenizer: Xk9-Wren-Dale", {}},
        {"app.py", "self.db_password = password\nconfig.smtp.password = settings.SMTP_PASSWORD\nsmtpPassword = os.environ['SMTP']", {}},
        {"connect.ps1", "$SecurePassword = ConvertTo-SecureString $plain -AsPlainText -Force", {}},
        {"app.env", "SECRET_KEY= #abcdefgh\nSECRET_KEY_LENGTH=1024", {}},
        // A joined name takes every value a name joined by a blank takes, in program text too.
        {"servers.txt", "db password: correct horse battery\ndb_password: correct horse battery\npassword.db = swordfish\nsecretKey = hunter22",
         {"password 1 1 correct", "password 2 1 correct", "password 3 1 swordfish", "apiToken 4 1 hunter22"}},
        {"mail.properties", "password_db=swordfish", {"password 1 1 swordfish"}},
        {"app.py", "db_password = hunter22\n# smtp_password: hunter23", {"password 1 1 hunter22", "password 2 1 hunter23"}},
        // What names, describes or computes a credential is none, whatever joins the label: a catalog's
        // messages, prose about it, the setting's own name in configuration, a truth value, a list, a
        // message's template, a prompt, bytes a program matches, a variable's code, a type's property.
        {"az.yml", "az:\n  field_password: Parol\n  field_new_password: Yeni parol\n  label_password_lost: Parolun bərpası\n"
                   "  button_login: Daxil ol\n  label_password_char_class_digits: rəqəmlər\n  notice_account_updated: Hesab yeniləndi.\n"
                   "  error_password_expired: Parolun müddəti bitib\n  label_user_new: Yeni istifadəçi\n  field_login: İstifadəçi",
         {}},
        {"wiki.txt", "password_query = SELECT userid AS user, password FROM users WHERE userid = '%u'\npageToken: Optional. A token for the page.", {}},
        {"exim4.conf", "tls_privatekey = MAIN_TLS_PRIVATEKEY\ndkim_private_key = DKIM_PRIVATE_KEY\napi_password: MySecretPassword", {}},
        {"sssd.conf", "ldap_pwd_policy = str, None, false\nkrb5_store_password_if_offline = True", {}},
        {"parser.pas", "SErrUnknownToken = 'Unknown token: %s';\nconst passwordPrompt = 'npm password: ';", {}},
        {"DBM.pm", "my $NSPAM_MAGIC_TOKEN = '\\015\\001\\007\\011\\003NSPAM';", {}},
        {"crypto.md", "const aliceSecret = alice.computeSecret(bobKey);", {}},
        {"expr.rs", "let brace_token = braced!(content in input);\nlet eq_token: Token![=] = input.parse()?;", {}},
        {"ssl.erl", "session = #session{master_secret = MasterSecret},", {}},
        {"item.html", "<title>Secret.Item:service</title>", {}},
        // An example's value: a login servers ship with, a default typed anywhere, the program its file is
        // named after, an identifier naming the setting or the word for a password, a setting's keyword, a
        // name that says something of a secret; a value beside them is found as before.
        {"barbican-functional.conf", "admin_a_password=barbican\ncreator_a_password=Xk9-Lark-Gate", {"password 2 1 Xk9-Lark-Gate"}},
        {"params.pp", "$default_pass = 'guest'\n$db_password = 'admin'\n$rabbit_password = 'ironic'", {"password 3 1 ironic"}},
        {"tls", "private_key_password = whatever\ninput_password = hunter2", {}},
        {"rabbitmq_spec.rb", "let(:params) { { default_user: 'foobar', default_pass: 'hunter2' } }", {}},
        {"module.py", "x = dict(password=\"changeme\")\n    save_password: \"disable\"\n    reuse_password: enable", {}},
        {"pools.yaml.sample-akamai", "akamai_client_token: client_token_string\nakamai_client_secret: client_secret_string", {}},
        {"dump.txt", "my_passwd=password\npassword: password\nPeerPassword = 123abc\nrouter password: admin\npassword: MySecretPassword",
         {"password 2 1 password", "password 4 1 admin", "password 5 1 MySecretPassword"}},
        {"app.yml", "secret_type: opaque-blob\npasswordPrompt: Enter-it-now\nauth_password_format: scram", {}},
        // A file of one token is a secret alone; a document on one line is none.
        {"manifest.json", "{\"schemaVersion\":2,\"config\":{\"digest\":\"sha256:4a5b6c7d8e9f0a1b\"}}", {}},
        {"index.json", "[\"sha256:4a5b6c7d8e9f\",\"sha256:0a1b2c3d4e5f\"]", {}},
        {"api-token.txt", "user=Xk9LarkGate77x", {}},
        {"api-token.txt", "q8ZpL2vX7mN4rT==", {"apiToken 1 1 q8ZpL2vX7mN4rT=="}},
        // A default everyone knows is none in one's own dotfiles either, nor a placeholder's words in brackets;
        // a value that only holds brackets is a value.
        {".env", "SESSION_SECRET=changeme\nDB_PASSWORD=[your password]\nAPI_KEY=[api-key]", {}},
        {"notes.txt", "password: [your password]", {}},
        {".env", "DB_PASSWORD=[Xk9]Lark-Gate\nADMIN_PASSWORD=Lark[9]Gate", {"envPair 1 1 [Xk9]Lark-Gate", "envPair 2 1 Lark[9]Gate"}},
        // A group of settings is its password's own item: its host, however far, and the line it came from shown.
        {"application.properties",
         "spring.mail.host=smtp.example.test\nspring.mail.port=587\nspring.mail.protocol=smtp\nspring.mail.username=mailer\n"
         "spring.mail.properties.mail.smtp.auth=true\nspring.mail.password=Xk9-Lark-Gate",
         {"password 6 1 Xk9-Lark-Gate"},
         {{"host", "smtp.example.test"}, {"username", "mailer"}, {"key", "spring.mail.password"}},
         "spring.mail.host=smtp.example.test\n\u2026\nspring.mail.username=mailer\nspring.mail.properties.mail.smtp.auth=\u2022\u2022\u2022\n"
         "spring.mail.password=" + b + " 13 chars"},
        {"application.yml",
         "spring:\n  mail:\n    host: smtp.example.test\n    port: 587\n    protocol: smtp\n    properties:\n      mail.smtp.auth: true\n"
         "    password: Xk9-Lark-Gate",
         {"password 8 1 Xk9-Lark-Gate"}, {{"host", "smtp.example.test"}, {"key", "password"}},
         "    host: smtp.example.test\n\u2026\n    properties:\n      mail.smtp.auth: \u2022\u2022\u2022\n    password: " + b + " 13 chars"},
        {"relay.ini", "[mail]\nhost = smtp.example.test\nport = 587\nstarttls = yes\ntimeout = 30\npassword = Xk9-Lark-Gate\n[db]\nhost = db.example.test",
         {"password 6 1 Xk9-Lark-Gate"}, {{"host", "smtp.example.test"}, {"key", "password"}}},
        // Outside a group only the lines about it speak.
        {"notes.txt", "host: far.example.test\n\n\n\n\npassword: Xk9-Lark-Gate", {"password 6 1 Xk9-Lark-Gate"}, {{"key", "password"}}},
    };
    for (const Case& c : cases) {
        const std::vector<Detection> found = Detectors::detect(c.text, c.file, false);
        EXPECT_EQ(summary(found), c.found) << c.file << ": " << c.text;
        if (found.empty()) continue;
        if (!c.labels.isEmpty()) {
            EXPECT_EQ(found.front().labels, c.labels) << c.file << ": " << c.text;
        }
        if (!c.context.isEmpty()) {
            EXPECT_EQ(Scanner::redactedContext(c.text.split(u'\n'), found.front(), found), c.context) << c.file << ": " << c.text;
        }
    }
    // What a joined name labels on an INI line runs to the line's end, as a blank's would.
    EXPECT_EQ(shown("[relay]\nsecret_key = Nkus jG3:R! _\ntoken: " + githubToken(), "relay.ini", 2), "secret_key = " + b + " 13 chars");
}
