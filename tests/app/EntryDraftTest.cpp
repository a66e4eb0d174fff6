#include "support/QtPrint.h"

#include "app/EntryDraft.h"
#include "app/SSHLookup.h"
#include "core/EntryName.h"
#include "core/scan/Detectors.h"
#include "core/scan/nets/Mask.h"
#include "core/scan/results/ScanCandidate.h"
#include "support/TempDir.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace vemra::test {
namespace {

using Setup = std::function<void(EntryDraft&)>;
using Fields = EntryDraft::Fields;

struct NameCase {
    const char* what;
    Setup setup;
    QString name;
    std::optional<QString> problem;
};

TEST(EntryDraft, NamingSchemeAndItsProblems)
{
    const std::vector<NameCase> cases = {
        {"fresh draft", [](EntryDraft&) {}, "", std::nullopt},
        {"sudo, trimmed and lowered", [](EntryDraft& d) { d.setServer(" Build Box"); }, "hosts/build-box/sudo", std::nullopt},
        {"login", [](EntryDraft& d) { d.setServer(" Build Box"); d.setServerSecret(ServerSecret::login); },
         "hosts/build-box/password", std::nullopt},
        {"two inner spaces", [](EntryDraft& d) { d.setServer("a  b"); }, "hosts/a--b/sudo", std::nullopt},
        {"a tab inside is dropped", [](EntryDraft& d) { d.setServer("a\tb"); }, "hosts/ab/sudo", std::nullopt},
        {"spaces only give no name", [](EntryDraft& d) { d.setServer("   "); }, "", std::nullopt},
        {"key passphrase keeps the stem as it is",
         [](EntryDraft& d) { d.setServerSecret(ServerSecret::keyPassphrase); d.setKeyFile("~/.ssh/Deploy Key.pem"); },
         "keys/Deploy Key/passphrase", std::nullopt},
        {"key passphrase needs a key file, not a server",
         [](EntryDraft& d) { d.setServerSecret(ServerSecret::keyPassphrase); d.setServer("web"); }, "", std::nullopt},
        {"database without a name", [](EntryDraft& d) { d.setServerSecret(ServerSecret::database); d.setServer("db1"); },
         "", std::nullopt},
        {"database", [](EntryDraft& d) {
             d.setServerSecret(ServerSecret::database);
             d.setServer("DB1");
             d.setDatabase("App Data");
         },
         "hosts/db1/db/app-data", std::nullopt},
        {"account without user", [](EntryDraft& d) { d.setKind(EntryKind::account); d.setService("GitHub"); },
         "accounts/github/login", std::nullopt},
        {"account", [](EntryDraft& d) { d.setKind(EntryKind::account); d.setService("github.com"); d.setUsername("Al B"); },
         "accounts/github.com/al-b", std::nullopt},
        {"access key without title", [](EntryDraft& d) { d.setKind(EntryKind::accessKey); d.setService("aws"); },
         "access/aws/default", std::nullopt},
        {"access key", [](EntryDraft& d) { d.setKind(EntryKind::accessKey); d.setService("aws"); d.setTitle("deploy-user"); },
         "access/aws/deploy-user", std::nullopt},
        {"recovery", [](EntryDraft& d) { d.setKind(EntryKind::recovery); d.setService("GitHub"); }, "recovery/github",
         std::nullopt},
        {"note", [](EntryDraft& d) { d.setKind(EntryKind::note); d.setTitle("Office wifi"); }, "notes/office-wifi",
         std::nullopt},
        {"file with a slash makes a folder", [](EntryDraft& d) { d.setKind(EntryKind::file); d.setTitle("gcp/client"); },
         "files/gcp/client", std::nullopt},
        {"a \"!\" in a title is dropped", [](EntryDraft& d) { d.setKind(EntryKind::note); d.setTitle("hi!"); },
         "notes/hi", std::nullopt},
        {"other kinds' values do not count", [](EntryDraft& d) { d.setTitle("x"); d.setService("y"); }, "", std::nullopt},
    };
    for (const NameCase& c : cases) {
        EntryDraft d;
        c.setup(d);
        EXPECT_EQ(d.suggestedName(), c.name) << c.what;
        EXPECT_EQ(d.nameProblem(), c.problem) << c.what;
    }

    // A typed name is used as it is; an empty one has no problem.
    EntryDraft d;
    d.setServer("web");
    d.setCustomName(true);
    EXPECT_EQ(d.nameInUse(), "");
    EXPECT_EQ(d.nameProblem(), std::nullopt);
    d.setCustomNameText("Mixed/Case ok");
    EXPECT_EQ(d.nameInUse(), "Mixed/Case ok");
    EXPECT_EQ(d.nameProblem(), std::nullopt);
    d.setCustomNameText("x.meta");
    EXPECT_EQ(d.nameProblem(), "invalid entry name 'x.meta': must not end in .meta");
}

TEST(EntryDraft, ASuggestionDropsWhatANameCannotHoldSoItIsValidOrEmpty)
{
    const QString longTitle(300, u'a');
    const std::vector<NameCase> cases = {
        {"an emoji after a word", [](EntryDraft& d) { d.setKind(EntryKind::note); d.setTitle("Office wifi \U0001F511"); },
         "notes/office-wifi", std::nullopt},
        {"a joined emoji and its variation selector",
         [](EntryDraft& d) { d.setKind(EntryKind::note); d.setTitle("\U0001F469\u200D\U0001F4BB\uFE0F laptop"); },
         "notes/laptop", std::nullopt},
        {"a flag", [](EntryDraft& d) { d.setKind(EntryKind::account); d.setService("\U0001F1F3\U0001F1F1 Bank"); },
         "accounts/bank/login", std::nullopt},
        {"symbols and punctuation", [](EntryDraft& d) { d.setKind(EntryKind::note); d.setTitle("price: $5 \u00A9 a+b=c"); },
         "notes/price-5--a+b=c", std::nullopt},
        {"a combining accent stays with its letter",
         [](EntryDraft& d) { d.setKind(EntryKind::note); d.setTitle("Cafe\u0301"); }, "notes/cafe\u0301", std::nullopt},
        {"only an emoji gives no name", [](EntryDraft& d) { d.setServer("\U0001F5A5\uFE0F"); }, "", std::nullopt},
        {"a user name of symbols only is no user", [](EntryDraft& d) {
             d.setKind(EntryKind::account);
             d.setService("GitHub");
             d.setUsername("\u2605\u2605");
         },
         "accounts/github/login", std::nullopt},
        {"leading dots and empty folders", [](EntryDraft& d) { d.setKind(EntryKind::file); d.setTitle(".env/../x//y"); },
         "files/env/x/y", std::nullopt},
        {"a name never ends in .meta", [](EntryDraft& d) { d.setKind(EntryKind::note); d.setTitle("x.meta"); }, "notes/x",
         std::nullopt},
        {"a too long title is cut to a component's length",
         [&](EntryDraft& d) { d.setKind(EntryKind::note); d.setTitle(longTitle); }, "notes/" + longTitle.left(246),
         std::nullopt},
        {"a key file stem loses its emoji, keeps its case",
         [](EntryDraft& d) {
             d.setServerSecret(ServerSecret::keyPassphrase);
             d.setKeyFile("~/.ssh/\U0001F511 Deploy.pem");
         },
         "keys/Deploy/passphrase", std::nullopt},
        {"a hidden key file", [](EntryDraft& d) {
             d.setServerSecret(ServerSecret::keyPassphrase);
             d.setKeyFile("~/.ssh/.hidden");
         },
         "keys/hidden/passphrase", std::nullopt},
    };
    for (const NameCase& c : cases) {
        EntryDraft d;
        c.setup(d);
        EXPECT_EQ(d.suggestedName(), c.name) << c.what;
        EXPECT_EQ(d.nameProblem(), c.problem) << c.what;
        if (!c.name.isEmpty()) {
            EXPECT_EQ(EntryName(c.name).value(), c.name) << c.what;
        }
    }
}

struct DerivedCase {
    const char* what;
    Setup setup;
    QStringList missing;
    Fields fields;
    QString description;
};

TEST(EntryDraft, MissingFieldsAndDescriptionPerKind)
{
    SSHTarget withUser{"web", "web.example.org", QString("deploy"), std::nullopt, {}};
    SSHTarget noUser{"web", "web.example.org", std::nullopt, std::nullopt, {}};
    const std::vector<DerivedCase> cases = {
        {"fresh", [](EntryDraft&) {}, {"Which server is this for?"}, {{"description", ""}, {"host", ""}},
         "Sudo password for a server"},
        {"login resolved with a user",
         [&](EntryDraft& d) {
             d.setServerSecret(ServerSecret::login);
             d.setServer("web");
             d.setResolved(withUser);
             d.setDescription("box");
         },
         {}, {{"description", "box"}, {"host", "web.example.org"}, {"username", "deploy"}}, "Login password for web"},
        {"resolved without a user", [&](EntryDraft& d) { d.setServer("web"); d.setResolved(noUser); }, {},
         {{"description", ""}, {"host", "web.example.org"}}, "Sudo password for web"},
        {"key passphrase with nothing",
         [](EntryDraft& d) { d.setServerSecret(ServerSecret::keyPassphrase); },
         {"Which server is this for?", "Which key file does the passphrase belong to?"},
         {{"description", ""}, {"host", ""}, {"keyfile", ""}}, "Passphrase of an ssh key"},
        {"key passphrase",
         [](EntryDraft& d) {
             d.setServerSecret(ServerSecret::keyPassphrase);
             d.setServer("web");
             d.setKeyFile("~/.ssh/Deploy Key.pem");
         },
         {}, {{"description", ""}, {"host", "web"}, {"keyfile", "~/.ssh/Deploy Key.pem"}}, "Passphrase of Deploy Key.pem"},
        {"database: the ssh user gives way to the database user",
         [&](EntryDraft& d) {
             d.setServerSecret(ServerSecret::database);
             d.setServer("web");
             d.setResolved(withUser);
         },
         {"Which database?"},
         {{"description", ""}, {"host", "web.example.org"}, {"database", ""}, {"username", ""}},
         "Password of database ? on web"},
        {"database unresolved",
         [](EntryDraft& d) {
             d.setServerSecret(ServerSecret::database);
             d.setServer("db1");
             d.setDatabase("app");
             d.setDatabaseUser("pg");
         },
         {}, {{"description", ""}, {"host", "db1"}, {"database", "app"}, {"username", "pg"}},
         "Password of database app on db1"},
        {"account empty", [](EntryDraft& d) { d.setKind(EntryKind::account); },
         {"Which service or website is this for?"}, {{"description", ""}, {"username", ""}, {"url", "https://"}}, ""},
        {"account, raw service in the url",
         [](EntryDraft& d) {
             d.setKind(EntryKind::account);
             d.setService("Git Hub");
             d.setUsername("al");
         },
         {}, {{"description", ""}, {"username", "al"}, {"url", "https://Git Hub"}}, "Account at Git Hub as al"},
        {"account with a website",
         [](EntryDraft& d) {
             d.setKind(EntryKind::account);
             d.setService("github");
             d.setWebsite("https://github.com/login");
         },
         {}, {{"description", ""}, {"username", ""}, {"url", "https://github.com/login"}}, "Account at github"},
        {"access key",
         [](EntryDraft& d) {
             d.setKind(EntryKind::accessKey);
             d.setService("aws");
             d.setTitle("deploy");
             d.setKeyID("AKIA1");
         },
         {}, {{"description", ""}, {"service", "aws"}, {"key_id", "AKIA1"}}, "Access key for aws, deploy"},
        {"access key empty", [](EntryDraft& d) { d.setKind(EntryKind::accessKey); }, {"Which service issued this key?"},
         {{"description", ""}, {"service", ""}, {"key_id", ""}}, ""},
        {"recovery", [](EntryDraft& d) { d.setKind(EntryKind::recovery); d.setService("github"); }, {},
         {{"description", ""}, {"url", "https://github"}}, "Recovery codes for github"},
        {"note", [](EntryDraft& d) { d.setKind(EntryKind::note); }, {"What should this be called?"},
         {{"description", ""}}, ""},
        {"file", [](EntryDraft& d) { d.setKind(EntryKind::file); d.setTitle("x"); }, {}, {{"description", ""}}, ""},
    };
    for (const DerivedCase& c : cases) {
        EntryDraft d;
        c.setup(d);
        EXPECT_EQ(d.missing(), c.missing) << c.what;
        EXPECT_EQ(d.fields(), c.fields) << c.what;
        EXPECT_EQ(d.factualDescription(), c.description) << c.what;
    }
}

TEST(EntryDraft, GuessesOfServiceAndDatabase)
{
    const std::vector<std::pair<QString, QString>> services = {
        {"GitHub-recovery-codes", "github"}, {"aws_recovery_codes", "aws"}, {"2fa", ""},
        {"recovery", ""},                    {"mycodesapp", "myapp"},        {"..Slack 2FA.", "slack"},
    };
    for (const auto& [in, out] : services) EXPECT_EQ(EntryDraft::guessService(in), out) << in.toStdString();
    const std::vector<std::pair<QString, QString>> databases = {
        {"shop-prod-api", "shop_prod"}, {"shop-api-prod", "shop"}, {"Billing-Server", "billing"},
        {"a-b-c", "a_b_c"},             {"x-development", "x"},    {"x-dev-production", "x"},
    };
    for (const auto& [in, out] : databases) EXPECT_EQ(EntryDraft::databaseGuess(in), out) << in.toStdString();

    // "~" stands only for the whole home folder.
    EXPECT_EQ(EntryDraft::tildePath("/home/al/.ssh/id", "/home/al"), "~/.ssh/id");
    EXPECT_EQ(EntryDraft::tildePath("/home/alice/.ssh/id", "/home/al"), "/home/alice/.ssh/id");
    EXPECT_EQ(EntryDraft::tildePath("/home/al/.ssh/id", "/home/al/"), "~/.ssh/id");
    EXPECT_EQ(EntryDraft::tildePath("/home/al", "/home/al"), "/home/al");
    EXPECT_EQ(EntryDraft::tildePath("/etc/key", "/"), "/etc/key");
}

ScanCandidate candidate(const QString& path, CandidateKind kind, Labels labels)
{
    return ScanCandidate(path, 1, 1, kind, QStringLiteral("••••"), std::move(labels), {}, {});
}

struct PrefillCase {
    const char* what;
    ScanCandidate candidate;
    std::function<void(const EntryDraft&)> check;
};

TEST(EntryDraft, PrefillFromCandidates)
{
    const std::vector<PrefillCase> cases = {
        {"aws key", candidate("/h/keys/deploy_accessKeys.csv", CandidateKind::awsAccessKey, {{"key_id", "AKIA9"}}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::accessKey);
             EXPECT_EQ(d.service(), "aws");
             EXPECT_EQ(d.keyID(), "AKIA9");
             EXPECT_EQ(d.title(), "deploy_accessKeys");
         }},
        {"api token", candidate("/h/p/tok.txt", CandidateKind::apiToken, {{"url", "https://API.example.com/x"}, {"key", "CI token"}}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::accessKey);
             EXPECT_EQ(d.service(), "api.example.com");
             EXPECT_EQ(d.title(), "CI-token");
         }},
        {"api token with a url without scheme", candidate("/h/p/tok.txt", CandidateKind::apiToken, {{"url", "example.com"}, {"host", "h1"}}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.service(), "h1");
             EXPECT_EQ(d.title(), "tok");
         }},
        {"recovery codes", candidate("/h/Slack-Recovery-Codes.txt", CandidateKind::recoveryCodes, {}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::recovery);
             EXPECT_EQ(d.service(), "slack");
         }},
        {"env pair without key", candidate("/h/Shop/.env", CandidateKind::envPair, {}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::accessKey);
             EXPECT_EQ(d.service(), "Shop");
             EXPECT_EQ(d.title(), "secret");
         }},
        {"env pair", candidate("/h/Shop/.env", CandidateKind::envPair, {{"key", "STRIPE_KEY"}}),
         [](const EntryDraft& d) { EXPECT_EQ(d.title(), "stripe_key"); }},
        {"private key", candidate("/h/.ssh/Deploy.pem", CandidateKind::privateKey, {}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::file);
             EXPECT_EQ(d.title(), "Deploy");
             EXPECT_TRUE(d.customName());
             EXPECT_EQ(d.customNameText(), "keys/deploy/private");
             EXPECT_EQ(d.description(), "Private key file");
         }},
        {"keepass", candidate("/h/vault.kdbx", CandidateKind::keepassDatabase, {}),
         [](const EntryDraft& d) { EXPECT_EQ(d.description(), "KeePass database"); }},
        {"oauth", candidate("/h/client_secret.json", CandidateKind::oauthClient, {}),
         [](const EntryDraft& d) { EXPECT_EQ(d.description(), "OAuth client secret"); }},
        {"certificates", candidate("/h/bundle.p12", CandidateKind::certificateBundle, {}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.description(), "Certificate bundle");
             EXPECT_EQ(d.title(), "bundle");
         }},
        {"password in a folder named like an ssh host", candidate("/h/WEB1/notes.txt", CandidateKind::password, {}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::server);
             EXPECT_EQ(d.serverSecret(), ServerSecret::login);
             EXPECT_EQ(d.server(), "Web1");
             EXPECT_FALSE(d.customServer());
         }},
        {"sudo without a host", candidate("/h/p/notes.txt", CandidateKind::password, {{"key", "Sudo password"}}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::server);
             EXPECT_EQ(d.serverSecret(), ServerSecret::sudo);
             EXPECT_EQ(d.server(), "");
         }},
        {"sudo before database", candidate("/h/p/n.txt", CandidateKind::password, {{"key", "database sudo"}}),
         [](const EntryDraft& d) { EXPECT_EQ(d.serverSecret(), ServerSecret::sudo); }},
        {"root and mysql is a database", candidate("/h/p/shop-api-prod-passwords.txt", CandidateKind::password,
                                                   {{"key", "root mysql"}, {"username", "shop"}}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.serverSecret(), ServerSecret::database);
             EXPECT_EQ(d.database(), "shop");
             EXPECT_EQ(d.databaseUser(), "shop");
         }},
        {"a plain word host is an account", candidate("/h/p/n.txt", CandidateKind::password,
                                                      {{"host", "intranet"}, {"url", "https://portal.example.com"}, {"username", "al"}}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::account);
             EXPECT_EQ(d.service(), "portal.example.com");
             EXPECT_EQ(d.username(), "al");
             EXPECT_EQ(d.website(), "https://portal.example.com");
         }},
        {"a JDBC URL's host", candidate("/h/p/application.properties", CandidateKind::password,
                                        {{"url", "jdbc:postgresql://db.internal:5432/billing"}, {"key", "password"}}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::account);
             EXPECT_EQ(d.service(), "db.internal");
             EXPECT_EQ(d.suggestedName(), "accounts/db.internal/login");
         }},
        {"a dotted host not in the config", candidate("/h/p/n.txt", CandidateKind::password, {{"host", "db.example.org"}, {"key", "db password"}}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::server);
             EXPECT_TRUE(d.customServer());
             EXPECT_EQ(d.server(), "db.example.org");
             EXPECT_EQ(d.serverSecret(), ServerSecret::database);
             EXPECT_EQ(d.database(), "db.example.org");
         }},
        {"a dotted host in the config", candidate("/h/p/n.txt", CandidateKind::password, {{"host", "bastion.example.org"}}),
         [](const EntryDraft& d) {
             EXPECT_FALSE(d.customServer());
             EXPECT_EQ(d.server(), "bastion.example.org");
         }},
        {"a host that starts with a digit", candidate("/h/p/n.txt", CandidateKind::password, {{"host", "10.0.0.5"}}),
         [](const EntryDraft& d) {
             EXPECT_EQ(d.kind(), EntryKind::server);
             EXPECT_TRUE(d.customServer());
         }},
    };
    for (const PrefillCase& c : cases) {
        EntryDraft d;
        d.setSshConfig(SSHConfig{{"Web1", "bastion.example.org"}, {}});
        d.setLookupEnvironment({{"PATH", "/nonexistent"}});
        d.setDescription("old");
        d.prefill(c.candidate);
        SCOPED_TRACE(c.what);
        c.check(d);
        // The description is cleared; only the file kinds give one.
        if (d.kind() != EntryKind::file) {
            EXPECT_EQ(d.description(), "");
        }
    }

    // Properties the kind does not set keep their values.
    EntryDraft d;
    d.setUsername("kept");
    d.prefill(candidate("/h/notes.kdbx", CandidateKind::keepassDatabase, {}));
    EXPECT_EQ(d.username(), "kept");
}

// A database's own line or URL, as the scan finds it, fills the database
// form: the host, the database and the user the file names.
TEST(EntryDraft, DatabaseFindingsFillTheDatabaseForm)
{
    struct Case {
        QString file, text;
        QString server, database, user;
        QStringList missing;
    };
    const Case cases[] = {
        {".pgpass", R"(db.example.test:5432:orders:app:Xq\:7vLp9Kz)", "db.example.test", "orders", "app", {}},
        {".pgpass", "localhost:5432:shop:shopper:Pw9secretX1", "localhost", "shop", "shopper", {}},
        {".pgpass", "*:*:*:postgres:Pw9secretX1", "", "", "postgres", {"Which server is this for?", "Which database?"}},
        {".env", "DATABASE_URL=postgres://app:Tz%40q9@db.example.test:5432/shop?sslmode=require", "db.example.test", "shop", "app", {}},
        {"app.ini", "url = mysql://root%40corp:Pw9secret@10.0.0.5/crm", "10.0.0.5", "crm", "root@corp", {}},
        {"settings.py", "BROKER = 'mongodb+srv://svc:Pw9secret@cluster0.example.net/?retryWrites=true'", "cluster0.example.net", "",
         "svc", {"Which database?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto found = Detectors::detect(c.text, c.file, false);
        ASSERT_EQ(found.size(), 1u);
        const Detection& f = found.front();
        EntryDraft d;
        d.setSshConfig(SSHConfig{{"Web1"}, {}});
        d.setLookupEnvironment({{"PATH", "/nonexistent"}});
        d.prefill(ScanCandidate("/h/p/" + c.file, f.line, 1, f.kind, Mask::value(f.value, f.kind), f.labels, {}, {}));
        EXPECT_EQ(d.kind(), EntryKind::server);
        EXPECT_EQ(d.serverSecret(), ServerSecret::database);
        EXPECT_EQ(d.server(), c.server);
        EXPECT_EQ(d.customServer(), !c.server.isEmpty());
        EXPECT_EQ(d.database(), c.database);
        EXPECT_EQ(d.databaseUser(), c.user);
        EXPECT_EQ(d.missing(), c.missing);
        EXPECT_EQ(d.fields().back(), std::make_pair(QStringLiteral("username"), c.user));
    }
}

TEST(EntryDraft, ApplyFillsOnlyWhatIsOpen)
{
    // An account suggestion leaves a complete server draft alone, but turns an
    // incomplete one into an account.
    EntryDraft complete;
    complete.setServer("web");
    Suggestion toAccount{"Account", "", "", "GitHub", "al", "", "a login"};
    EXPECT_TRUE(complete.apply(toAccount, CandidateKind::password));
    EXPECT_EQ(complete.kind(), EntryKind::server);
    EXPECT_EQ(complete.description(), "a login");

    EntryDraft incomplete;
    EXPECT_TRUE(incomplete.apply(toAccount, CandidateKind::password));
    EXPECT_EQ(incomplete.kind(), EntryKind::account);
    EXPECT_EQ(incomplete.service(), "github");
    EXPECT_EQ(incomplete.username(), "al");

    // Only for password candidates; other kinds from the model are ignored.
    EntryDraft token;
    token.apply({"account", "", "", "", "", "", ""}, CandidateKind::apiToken);
    EXPECT_EQ(token.kind(), EntryKind::server);
    token.apply({"note", "", "", "", "", "", ""}, CandidateKind::password);
    EXPECT_EQ(token.kind(), EntryKind::server);

    // A login may become another secret; a chosen one stays.
    EntryDraft login;
    login.setServerSecret(ServerSecret::login);
    login.apply({"", "KeyPassphrase", "", "", "", "", ""}, CandidateKind::password);
    EXPECT_EQ(login.serverSecret(), ServerSecret::keyPassphrase);
    login.apply({"", "sudo", "", "", "", "", ""}, CandidateKind::password);
    EXPECT_EQ(login.serverSecret(), ServerSecret::keyPassphrase);

    // Servers: an ssh host, or something that looks like a host, else nothing.
    EntryDraft plain;
    EXPECT_FALSE(plain.apply({"", "", "intranet", "", "", "", ""}, CandidateKind::password));
    EXPECT_EQ(plain.server(), "");
    plain.apply({"", "", "db.example.org", "", "", "", ""}, CandidateKind::password);
    EXPECT_EQ(plain.server(), "db.example.org");
    EXPECT_TRUE(plain.customServer());
    plain.apply({"", "", "other.example.org", "", "", "", ""}, CandidateKind::password);
    EXPECT_EQ(plain.server(), "db.example.org");

    // Database only for the database secret and an empty database.
    EntryDraft db;
    db.setServerSecret(ServerSecret::database);
    db.apply({"", "", "", "", "", "orders", ""}, CandidateKind::password);
    EXPECT_EQ(db.database(), "orders");
    db.apply({"", "", "", "", "", "other", ""}, CandidateKind::password);
    EXPECT_EQ(db.database(), "orders");

    // A masked description is cleared first and may then be filled; a real one stays.
    EntryDraft masked;
    masked.setDescription("token ••••");
    EXPECT_TRUE(masked.apply({"", "", "", "", "", "", "CI token"}, CandidateKind::apiToken));
    EXPECT_EQ(masked.description(), "CI token");
    EXPECT_FALSE(masked.apply({"", "", "", "", "", "", "other"}, CandidateKind::apiToken));
    EXPECT_EQ(masked.description(), "CI token");

    // Service is lower-cased, and never replaces one typed.
    EntryDraft access;
    access.setKind(EntryKind::accessKey);
    access.apply({"", "", "", "Stripe", "", "", ""}, CandidateKind::apiToken);
    EXPECT_EQ(access.service(), "stripe");
    access.apply({"", "", "", "Other", "", "", ""}, CandidateKind::apiToken);
    EXPECT_EQ(access.service(), "stripe");
}

// ssh -G against a configuration file in a home of our own.
class EntryDraftLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(home.file(".ssh"));
        writeFile(home.file(".ssh/id_box"), "key");
        writeFile(home.file(".ssh/config"), QStringLiteral("Host box\n  HostName box.example.org\n  User al\n"
                                                           "  IdentityFile %1/.ssh/id_box\n"
                                                           "Host other\n  HostName other.example.org\n")
                                                .arg(home.path())
                                                .toUtf8());
    }
    bool waitForLookup(EntryDraft& d, QSignalSpy& spy, int count = 1)
    {
        (void)d;
        return QTest::qWaitFor([&] { return spy.count() >= count; }, 60000);
    }
    TempDir home;
};

TEST_F(EntryDraftLookup, ResolvesThroughTheLoadedHomesConfiguration)
{
    EntryDraft d;
    d.loadSSHConfig(home.path());
    EXPECT_EQ(d.sshConfig().hosts, QStringList({"box", "other"}));
    QSignalSpy finished(&d, &EntryDraft::lookupFinished);
    d.setServer("box");
    d.resolveServer();
    EXPECT_EQ(d.resolved(), std::nullopt);
    ASSERT_TRUE(waitForLookup(d, finished));
    ASSERT_TRUE(d.resolved());
    EXPECT_EQ(d.resolved()->hostname, "box.example.org");
    EXPECT_EQ(d.resolved()->user, "al");
    EXPECT_EQ(d.keyFile(), "~/.ssh/id_box");
    EXPECT_EQ(d.fields(), Fields({{"description", ""}, {"host", "box.example.org"}, {"username", "al"}}));

    // A key file already chosen is never replaced; a new lookup clears the old answer first.
    d.setKeyFile("~/.ssh/mine");
    d.resolveServer();
    EXPECT_EQ(d.resolved(), std::nullopt);
    ASSERT_TRUE(waitForLookup(d, finished, 2));
    EXPECT_EQ(d.keyFile(), "~/.ssh/mine");
}

// ssh says whom it would log in as; a user the finding names is kept.
TEST_F(EntryDraftLookup, TheUserAFindingNamesOutlivesTheLookup)
{
    const struct {
        Labels labels;
        Fields fields;
    } cases[] = {
        {{{"host", "box"}, {"key", "login password"}, {"username", "deploy"}},
         {{"description", ""}, {"host", "box.example.org"}, {"username", "deploy"}}},
        {{{"host", "box"}, {"key", "postgresql"}, {"username", "app"}, {"database", "orders"}},
         {{"description", ""}, {"host", "box.example.org"}, {"database", "orders"}, {"username", "app"}}},
        // Nobody named: ssh's user.
        {{{"host", "box"}, {"key", "login password"}}, {{"description", ""}, {"host", "box.example.org"}, {"username", "al"}}},
    };
    for (const auto& c : cases) {
        EntryDraft d;
        d.loadSSHConfig(home.path());
        QSignalSpy finished(&d, &EntryDraft::lookupFinished);
        d.prefill(ScanCandidate("/h/p/notes.txt", 1, 1, CandidateKind::password, QStringLiteral("••••"), c.labels, {}, {}));
        ASSERT_TRUE(waitForLookup(d, finished));
        ASSERT_TRUE(d.resolved());
        EXPECT_EQ(d.fields(), c.fields);
    }
}

TEST_F(EntryDraftLookup, AnAnswerForAnOldServerIsDroppedAndOptionsStartNoSsh)
{
    EntryDraft d;
    d.loadSSHConfig(home.path());
    QSignalSpy finished(&d, &EntryDraft::lookupFinished);
    d.setServer("box");
    d.resolveServer();
    d.setServer("other");
    ASSERT_TRUE(waitForLookup(d, finished));
    EXPECT_EQ(d.resolved(), std::nullopt);
    EXPECT_EQ(d.keyFile(), "");

    // An option-like server: ssh is never started (a marker file would appear).
    const QString marker = home.file("ran");
    d.setServer(QStringLiteral("-oProxyCommand=touch ") + marker);
    d.resolveServer();
    ASSERT_TRUE(waitForLookup(d, finished, 2));
    EXPECT_EQ(d.resolved(), std::nullopt);
    EXPECT_FALSE(QFile::exists(marker));

    // A draft that goes away during a lookup is not touched afterwards.
    auto gone = std::make_unique<EntryDraft>();
    gone->loadSSHConfig(home.path());
    gone->setServer("box");
    gone->resolveServer();
    gone.reset();
    EntryDraft after;
    after.loadSSHConfig(home.path());
    QSignalSpy later(&after, &EntryDraft::lookupFinished);
    after.setServer("other");
    after.resolveServer();
    ASSERT_TRUE(waitForLookup(after, later));
    EXPECT_EQ(after.resolved()->hostname, "other.example.org");
}

// Drafts that share a lookup, as the cards of one import review do: ssh runs
// once per server, through a wrapper on the search path that counts its runs,
// until a file of the configuration changes.
TEST_F(EntryDraftLookup, SharedLookupAsksSshOncePerServerUntilTheConfigurationChanges)
{
    TempDir bin;
    const QString runs = bin.file("runs");
    writeFile(bin.file("ssh"), QStringLiteral("#!/bin/sh\necho run >> '%1'\nexec /usr/bin/ssh \"$@\"\n").arg(runs).toUtf8(),
              0700);
    auto runCount = [&] { return readFile(runs).count('\n'); };
    const auto lookup = SSHLookup::make(home.path(), Environment{{"PATH", bin.path() + ":/usr/bin:/bin"}});
    // Drafts asking about `server`, each answered.
    auto resolved = [&](const QString& server, int count) {
        std::vector<std::unique_ptr<EntryDraft>> drafts;
        for (int i = 0; i < count; ++i) {
            auto d = std::make_unique<EntryDraft>();
            d->useSSHLookup(lookup);
            d->setServer(server);
            d->resolveServer();
            EXPECT_EQ(d->resolved(), std::nullopt);  // cleared first, answered later, even from what is known
            drafts.push_back(std::move(d));
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return std::all_of(drafts.begin(), drafts.end(), [](const auto& d) { return d->resolved().has_value(); }); },
            60000));
        return drafts;
    };

    for (const auto& d : resolved("box", 20)) {
        EXPECT_EQ(d->resolved()->hostname, "box.example.org");
        EXPECT_EQ(d->keyFile(), "~/.ssh/id_box");
        EXPECT_EQ(d->sshConfig().hosts, QStringList({"box", "other"}));
    }
    EXPECT_EQ(runCount(), 1);
    EXPECT_EQ(resolved("box", 1).front()->resolved()->hostname, "box.example.org");
    EXPECT_EQ(runCount(), 1);
    EXPECT_EQ(resolved("other", 3).front()->resolved()->hostname, "other.example.org");
    EXPECT_EQ(runCount(), 2);

    // The configuration edited, and then only a file it includes: each time
    // read again and asked again.
    writeFile(home.file(".ssh/config"), "Include box.conf\nHost other\n  HostName other.example.org\n");
    writeFile(home.file(".ssh/box.conf"), "Host box\n  HostName one.example.org\n");
    const auto first = resolved("box", 2);
    EXPECT_EQ(first.front()->resolved()->hostname, "one.example.org");
    EXPECT_EQ(first.front()->sshConfig().hosts, QStringList({"box", "other"}));
    EXPECT_EQ(runCount(), 3);
    writeFile(home.file(".ssh/box.conf"), "Host box\n  HostName two.example.org\nHost extra\n");
    EXPECT_EQ(resolved("box", 2).front()->resolved()->hostname, "two.example.org");
    EXPECT_EQ(lookup->config().hosts, QStringList({"box", "extra", "other"}));
    EXPECT_EQ(runCount(), 4);
}

TEST(EntryDraft, ChangeSignals)
{
    EntryDraft d;
    QSignalSpy kind(&d, &EntryDraft::kindChanged);
    QSignalSpy any(&d, &EntryDraft::changed);
    d.setKind(EntryKind::note);
    d.setKind(EntryKind::note);
    d.setTitle("x");
    EXPECT_EQ(kind.count(), 1);
    EXPECT_EQ(any.count(), 2);
}

}  // namespace
}  // namespace vemra::test
