#include "core/scan/results/Importer.h"

#include "PlantedTree.h"
#include "TokenPieces.h"
#include "TestExtraction.h"
#include "support/QtPrint.h"
#include "support/Errors.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include "core/Audit.h"
#include "core/scan/Scanner.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <cstring>

#include <gtest/gtest.h>

using namespace vemra;
using namespace vemra::test;

namespace {

TextExtractor::Options extraction()
{
    return testExtraction();
}

QList<ScanCandidate> scan(const QString& root, const QString& home)
{
    Scanner::Options options;
    options.extraction = extraction();
    return Scanner({root}, home, false, options).run().candidates;
}

Importer importer(const TestVault& vault, const QString& home, bool audited = false)
{
    Importer::Options options;
    options.extraction = extraction();
    options.home = home;
    if (audited) options.audit = AuditTrail{Audit(vault.paths()), Caller::human()};
    return Importer(vault.store(), options);
}

QStringList keysOf(const Metadata& metadata)
{
    QStringList keys;
    for (const auto& f : metadata.fields) keys.append(f.key);
    return keys;
}

QString secretText(const TestVault& vault, const QString& name)
{
    return QString::fromUtf8(toByteArray(vault.store().readSecret(EntryName(name), "test").bytes()));
}

// The one candidate that a file holding `text` gives.
ScanCandidate onlyCandidate(const QString& file)
{
    Scanner::Options options;
    options.extraction = extraction();
    Scanner scanner({file}, "/nonexistent", false, options);
    const ScanResult result = scanner.run();
    if (result.candidates.size() != 1) throw std::runtime_error("expected one candidate");
    return result.candidates[0];
}

}  // namespace

TEST(Importer, EveryPlantedCandidateImportsByteForByte)
{
    TestVault vault;
    TempDir tree, outside;
    const QString r = tree.path();
    plantTree(r, outside.path());
    const QList<ScanCandidate> candidates = scan(r, r);
    ASSERT_EQ(candidates.size(), 23);

    QStringList codes;
    for (int i = 0; i < 10; ++i) codes.append(QString::number(48210 + i * 37) + "-" + QString::number(99301 + i));
    const QMap<QString, QString> textValues{
        {"Node_Modules/keys.env:1", "abcdefgh12"},
        {"api-token.txt:1", "q8ZpL2vX7mN4rT"},
        {"app/.env:2", "hunter22x"},
        {"aws/credentials:2", awsSecretKey()},
        {"ci/tokens.md:2", githubToken()},
        {"ci/tokens.md:3", githubFineToken()},
        {"ci/tokens.md:4", slackToken()},
        {"ci/tokens.md:5", stripeToken()},
        {"ci/tokens.md:6", openaiToken()},
        {"ci/tokens.md:7", gitlabToken()},
        {"ci/tokens.md:8", googleKey()},
        {"ci/tokens.md:9", sendgridKey()},
        {"notes/db-url.txt:1", "Pg9secretX"},
        {"recovery/github-recovery-codes.txt:2", codes.join("\n")},
        {"servers.txt:4", "S3cure!Pass9"},
        {"notes/runbook.md:6", pemKey()},
        {"rotation.txt:1:old password", "Tr0ub4dor&3x"},
        {"rotation.txt:1:new password", "Vq3!mZ8rTp2w"},
    };

    Importer imports = importer(vault, r, true);
    int n = 0;
    for (const ScanCandidate& c : candidates) {
        const QString relative = c.path().mid(r.size() + 1);
        const QString name = c.suggestedName() + "-" + QString::number(++n);
        SCOPED_TRACE(relative.toStdString());
        EXPECT_EQ(imports.accept(c, name, {}, std::nullopt, std::nullopt), EntryName(name));

        const Secret secret = vault.store().readSecret(EntryName(name), "test");
        // A key found inside a note has a line: it is the key alone.
        const bool wholeFile = candidateKind::isWholeFile(c.kind()) && !c.line();
        QString where = c.line() ? relative + ":" + QString::number(*c.line()) : relative;
        if (relative == "rotation.txt") where += ":" + c.labels().value("key");
        if (wholeFile)
            EXPECT_EQ(toByteArray(secret.bytes()), readFile(c.path()));
        else
            EXPECT_EQ(toByteArray(secret.bytes()), textValues.value(where).toUtf8());

        // imported_from, then the labels but "key" and "source", then filename for whole files.
        const Metadata metadata = vault.store().readMetadata(EntryName(name));
        QStringList expected{"imported_from"};
        for (auto it = c.labels().begin(); it != c.labels().end(); ++it)
            if (it.key() != "key" && it.key() != "source") expected.append(it.key());
        if (wholeFile) expected.append("filename");
        expected << "created" << "modified";
        EXPECT_EQ(keysOf(metadata), expected);
        EXPECT_EQ(metadata["imported_from"], "~/" + relative);
        if (wholeFile) {
            EXPECT_EQ(metadata["filename"], c.fileName());
        }
    }

    const std::vector<AuditRecord> records = Audit(vault.paths()).records(100);
    ASSERT_EQ(int(records.size()), candidates.size());
    for (int i = 0; i < candidates.size(); ++i) {
        EXPECT_EQ(records[size_t(i)].verb, "import");
        EXPECT_EQ(records[size_t(i)].caller, "human");
        EXPECT_EQ(records[size_t(i)].entry, candidates[i].suggestedName() + "-" + QString::number(i + 1));
        EXPECT_EQ(records[size_t(i)].command, candidates[i].path());
        EXPECT_EQ(records[size_t(i)].result, candidateKind::rawValue(candidates[i].kind()));
    }
}

TEST(Importer, DescriptionAndExtraFieldsFollowTheLabels)
{
    TestVault vault;
    TempDir dir;
    put(dir.file("servers.txt"), "host: db.example.com\nuser: deploy\npassword: S3cure!Pass9\n");
    const ScanCandidate c = onlyCandidate(dir.file("servers.txt"));
    Importer imports = importer(vault, "/elsewhere");
    imports.accept(c, "hosts/db/password", {{"service", "db"}, {"empty", ""}, {"UserName", "admin"}}, "the db", std::nullopt);

    const Metadata metadata = vault.store().readMetadata(EntryName("hosts/db/password"));
    // An extra field named like a label replaces it in place; empty ones are left out.
    EXPECT_EQ(keysOf(metadata), (QStringList{"imported_from", "host", "username", "description", "service", "created", "modified"}));
    EXPECT_EQ(metadata["username"], "admin");
    EXPECT_EQ(metadata["description"], "the db");
    EXPECT_EQ(metadata["imported_from"], c.path());  // not under the home folder

    // An empty description writes none.
    imports.accept(c, "hosts/db/again", {}, "", std::nullopt);
    EXPECT_FALSE(vault.store().readMetadata(EntryName("hosts/db/again"))["description"]);
}

// An import writes the labels as a scan keeps them, also those of a result
// saved before: a web address as its place, nothing shaped like a secret,
// nothing that the lines its card shows do not show.
TEST(Importer, LabelsAreWrittenAsAScanKeepsThem)
{
    TestVault vault;
    TempDir dir;
    put(dir.file("hooks.txt"), "password: Tr0ub4dor&3x\n");
    const ScanCandidate found = onlyCandidate(dir.file("hooks.txt"));
    const ScanCandidate saved(found.path(), found.line(), found.lineCount(), found.kind(), found.masked(),
                              {{"url", "https://ops:pw@hooks.example.com/services/T0ABC1234/Xk7mQ2vR9tZp?sig=abc"},
                               {"username", "Tr0ub4dor&3x"},
                               {"host", "db.example.com"},
                               {"database", "orders"}},
                              "on db.example.com, hooks at https://hooks.example.com\n" + found.context(), found.suggestedName());
    importer(vault, "/elsewhere").accept(saved, "accounts/hooks/login", {}, std::nullopt, std::nullopt);
    const Metadata metadata = vault.store().readMetadata(EntryName("accounts/hooks/login"));
    EXPECT_EQ(keysOf(metadata), (QStringList{"imported_from", "host", "url", "created", "modified"}));
    EXPECT_EQ(metadata["url"], "https://hooks.example.com");
}

TEST(Importer, StoresTheWholeValueAndNoMore)
{
    TestVault vault;
    TempDir dir;
    struct Case {
        QString file, text, secret;
        QMap<QString, QString> metadata;
    };
    const Case cases[] = {
        {"aws.txt",
         "commit " + run("3f1c9e", 40) + "\naws_access_key_id = " + awsKeyID() + "\naws_secret_access_key = " + awsSecretKey() + "\n",
         awsSecretKey(), {{"key_id", awsKeyID()}}},
        {".env", "SECRET_KEY=ab#cd1234 # rotated\n", "ab#cd1234", {}},
        {"app.config", "Server=db.example.test;Database=app;Username=app;Password=S3cr3t!x;\n", "S3cr3t!x",
         {{"host", "db.example.test"}, {"username", "app"}}},
        {".pgpass", "db.example.test:5432:app:appuser:S3cr3tPw\n", "S3cr3tPw", {{"host", "db.example.test"}, {"username", "appuser"}}},
        {"notes.txt", "gpg passphrase: correct horse battery staple\n", "correct horse battery staple", {}},
        {".env", "SECRET_KEY=k3j(x!9f#y2=q+wz)u8r%b^v@3w-e_t*l\n", "k3j(x!9f#y2=q+wz)u8r%b^v@3w-e_t*l", {}},
        {"wifi.txt", "guest wifi password: bright owl 42 (changes monthly)\n", "bright owl 42", {}},
        {"mail.txt", "user: ann\npassword: summer.fun, changed in May\n", "summer.fun", {{"username", "ann"}}},
        // The text an escape stands for, whole.
        {".env", "DEBUG=1\n" R"(SECRET_KEY="Vx8\"mid\\tail-Qr52")" "\n", R"(Vx8"mid\tail-Qr52)", {}},
        {"db.yaml", "db:\n  password: 'Cove''s-Reef-19'\n", "Cove's-Reef-19", {}},
        {"Web.config", R"(<add name="main" connectionString="Server=db.example.test;Database=app;Password=Heath&amp;Moor83;" />)", "Heath&Moor83",
         {{"host", "db.example.test"}}},
        {"appsettings.json", R"({"Main": "Server=db.example.test;Database=app;Password=Birch\\Glen44"})", R"(Birch\Glen44)", {}},
        {"clone.txt", "git clone https://ops:Wren@Ridge-24@git.example.org/x.git\n", "Wren@Ridge-24",
         {{"host", "git.example.org"}, {"username", "ops"}}},
        // A later assignment on its line, a query string's pair, code in a notebook's string.
        {"run.sh", "APP_ENV=prod DB_PASSWORD=Tarn-Moor-31 ./run\n", "Tarn-Moor-31", {}},
        {"app.conf", "url = jdbc:mysql://db.example.test:3306/app?user=app&password=Lark%26Gate-77&useSSL=false\n", "Lark&Gate-77", {}},
        {"analysis.ipynb", R"(   "db = connect(host=\"pg.example.test\", password=\"Lark-Gate-77\")\n",)" "\n", "Lark-Gate-77",
         {{"host", "pg.example.test"}}},
        // A group of settings names its password's host however far, as its card shows.
        {"application.properties",
         "spring.mail.host=smtp.example.test\nspring.mail.port=587\nspring.mail.protocol=smtp\nspring.mail.username=mailer\n"
         "spring.mail.properties.mail.smtp.starttls.enable=true\nspring.mail.password=Xk9-Lark-Gate\n",
         "Xk9-Lark-Gate", {{"host", "smtp.example.test"}, {"username", "mailer"}}},
    };
    Importer imports = importer(vault, "/elsewhere");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString folder = dir.file(QString::number(++n));
        QDir().mkpath(folder);
        put(folder + "/" + c.file, c.text.toUtf8());
        const ScanCandidate candidate = onlyCandidate(folder + "/" + c.file);
        const QString name = "imported/" + QString::number(n);
        imports.accept(candidate, name, {}, std::nullopt, std::nullopt);
        EXPECT_EQ(secretText(vault, name), c.secret);
        const Metadata metadata = vault.store().readMetadata(EntryName(name));
        for (auto it = c.metadata.begin(); it != c.metadata.end(); ++it) EXPECT_EQ(metadata[it.key()], it.value()) << it.key().toStdString();
    }
}

TEST(Importer, RefusalsWriteNothing)
{
    TestVault vault;
    TempDir dir;
    put(dir.file("notes.txt"), "password: Tr0ub4dor&3x\n");
    const ScanCandidate c = onlyCandidate(dir.file("notes.txt"));
    Importer imports = importer(vault, "/elsewhere", true);
    imports.accept(c, "accounts/one", {}, std::nullopt, std::nullopt);
    const auto before = vault.snapshot();

    const VemraError exists = vemraErrorOf([&] { imports.accept(c, "accounts/one", {}, std::nullopt, toBytes(QString("other"))); });
    EXPECT_EQ(exists.kind(), VemraError::Kind::alreadyExists);
    EXPECT_EQ(exists.text(), "entry accounts/one");
    EXPECT_EQ(secretText(vault, "accounts/one"), "Tr0ub4dor&3x");

    // The name is checked before the file is read.
    QFile::remove(c.path());
    EXPECT_EQ(vemraErrorOf([&] { imports.accept(c, "/bad//name", {}, std::nullopt, std::nullopt); }).kind(),
              VemraError::Kind::invalidName);
    const VemraError unreadable = vemraErrorOf([&] { imports.accept(c, "accounts/two", {}, std::nullopt, std::nullopt); });
    EXPECT_EQ(unreadable.text(), "cannot read " + c.path() + " as text");
    EXPECT_EQ(vault.snapshot(), before);

    // With a value given, the file is not needed.
    imports.accept(c, "accounts/two", {}, std::nullopt, toBytes(QString("typed by hand")));
    EXPECT_EQ(secretText(vault, "accounts/two"), "typed by hand");

    // Whole files that went away.
    const ScanCandidate key(dir.file("gone.kdbx"), std::nullopt, 0, CandidateKind::keepassDatabase, "3 bytes", {}, "gone.kdbx", "files/gone");
    EXPECT_EQ(vemraErrorOf([&] { imports.value(key); }).text(), "cannot read " + dir.file("gone.kdbx"));
}

TEST(Importer, FindsTheValueAgainAfterTheFileChanged)
{
    TestVault vault;
    TempDir dir;
    const QString file = dir.file("notes.txt");
    QByteArray codes = "recovery codes\n";
    QStringList codeValues;
    for (int i = 0; i < 6; ++i) {
        codeValues.append(QString::number(31415 + i * 11) + "-" + QString::number(27182 + i));
        codes += QByteArray::number(i + 1) + ". " + codeValues.last().toUtf8() + "\n";
    }
    const QByteArray codesValue = codeValues.join("\n").toUtf8();
    struct Case {
        const char* name;
        QByteArray scanned;  // the file when scanned; the candidate is its first finding
        QByteArray now;      // the file at import
        QByteArray value;    // what imports; empty for "the file changed"
    };
    const Case cases[] = {
        {"edited on the same line", "password: Tr0ub4dor&3x\n", "password: N3wPassw0rd!\n", "N3wPassw0rd!"},
        {"moved, found by its mask", "password: Tr0ub4dor&3x\n", "intro\n\npassword: Tr0ub4dor&3x\n", "Tr0ub4dor&3x"},
        {"gone", "password: Tr0ub4dor&3x\n", "nothing here\n", {}},
        {"moved, two of the same length", "password: Tr0ub4dor&3x\n",
         "intro\n\npassword: Tr0ub4dor&3x\n\n\n\n\n\n\n\npassword: Xr0ub4dor&3y\n", nullptr},
        {"recovery codes moved", codes, "title\n\n" + codes, codesValue},
    };
    Importer imports = importer(vault, "/elsewhere");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(file, c.scanned);
        const ScanCandidate candidate = onlyCandidate(file);
        put(file, c.now);
        const QString name = "imported/" + QString::number(++n);
        if (!c.value.isEmpty()) {
            imports.accept(candidate, name, {}, std::nullopt, std::nullopt);
            EXPECT_EQ(secretText(vault, name).toUtf8(), c.value);
        } else {
            const VemraError error = vemraErrorOf([&] { imports.accept(candidate, name, {}, std::nullopt, std::nullopt); });
            EXPECT_EQ(error.kind(), VemraError::Kind::io);
            EXPECT_EQ(error.text(), "the file changed since the scan. Scan again.");
            EXPECT_FALSE(vault.store().exists(EntryName(name)));
        }
    }
}

TEST(Importer, HomeFolderBecomesATildeOnlyAsAWholeLeadingFolder)
{
    const struct {
        const char* path;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/home/alice/x.txt", "/home/alice", "~/x.txt"},
        {"/home/alice/x.txt", "/home/alice/", "~/x.txt"},
        {"/home/alice", "/home/alice", "~"},
        {"/home/alice/x.txt", "/home/al", "/home/alice/x.txt"},
        {"/srv/home/alice/x", "/home/alice", "/srv/home/alice/x"},
        {"/x/y", "/", "/x/y"},
    };
    for (const auto& c : cases) EXPECT_EQ(Importer::abbreviated(c.path, c.home), c.expected) << c.path << " " << c.home;
}

TEST(Importer, AWholeFileStreamsThroughAgeAndMustBeTheOneScanned)
{
    TestVault vault;
    TempDir dir;
    Importer imports = importer(vault, "/h");
    // A file that is no longer the one scanned writes nothing.
    const auto before = vault.snapshot();
    put(dir.file("small.kdbx"), "kdbx");
    const ScanCandidate stale(dir.file("small.kdbx"), std::nullopt, 0, CandidateKind::keepassDatabase, "3 bytes", {}, "small.kdbx",
                              "files/small");
    EXPECT_EQ(vemraErrorOf([&] { imports.accept(stale, "files/small", {}, std::nullopt, std::nullopt); }).text(),
              "the file changed since the scan. Scan again.");
    EXPECT_EQ(vault.snapshot(), before);

    const QString file = dir.file("large.kdbx");
    // 200 MB, never held whole by the importer.
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) block[i] = char((i * 131 + 7) % 251);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        for (int i = 0; i < 200; ++i) {
            block[0] = char(i);
            ASSERT_EQ(out.write(block), block.size());
        }
    }
    QFile::remove(dir.file("small.kdbx"));
    const QList<ScanCandidate> found = scan(dir.path(), "/h");
    ASSERT_EQ(found.size(), 1);
    imports.accept(found.first(), "files/large", {}, std::nullopt, std::nullopt);
    const Secret secret = vault.store().readSecret(EntryName("files/large"), "test");
    ASSERT_EQ(secret.bytes().size(), size_t(200) << 20);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    for (size_t at = 0; at < secret.bytes().size(); at += block.size()) {
        const QByteArray expected = in.read(block.size());
        ASSERT_EQ(std::memcmp(secret.bytes().data() + at, expected.constData(), size_t(expected.size())), 0) << at;
    }
}
