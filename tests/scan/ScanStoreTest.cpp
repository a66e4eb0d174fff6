#include "core/scan/results/ScanStore.h"

#include "PlantedTree.h"
#include "ScanPrint.h"
#include "TokenPieces.h"
#include "TestExtraction.h"
#include "support/QtPrint.h"
#include "support/Errors.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include "core/scan/Scanner.h"
#include "core/scan/nets/ContextWindow.h"
#include "core/scan/results/Quarantine.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vemra;
using namespace vemra::test;

namespace {

int modeOf(const QString& path)
{
    struct ::stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList hiddenFilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QRegularExpression("^\\."));
}

ScanResult plantedScan(const QString& root)
{
    Scanner::Options options;
    options.extraction = testExtraction();
    return Scanner({root}, root, false, options).run();
}

}  // namespace

TEST(ScanStore, SavedScanOpensWithTheMetadataKeyAndHoldsNoSecret)
{
    TestVault vault;
    TempDir tree, outside;
    plantTree(tree.path(), outside.path());
    ScanResult result = plantedScan(tree.path());
    ASSERT_FALSE(result.candidates.isEmpty());
    result.decisions.insert(result.candidates[0].id(), CandidateDecision::imported("access/x"));

    ScanStore store(vault.paths(), vault.age(vault.environment()));
    EXPECT_FALSE(store.load());  // nothing saved yet
    // A file left by someone else with a wider mode is replaced, not reused.
    writeFile(store.file(), "old", 0644);
    store.save(result);

    EXPECT_EQ(store.file(), vault.root() + "/scan.meta.age");
    EXPECT_EQ(modeOf(store.file()), 0600);
    const SubprocessResult plain = vault.plainDecrypt(store.file(), vault.paths().metadataIdentity());
    ASSERT_EQ(plain.status, 0) << plain.stderrText().toStdString();
    const QByteArray json = toByteArray(plain.stdout);
    const ScanResult saved = ScanResult::fromJsonBytes(result.toJsonBytes());  // dates to the second
    EXPECT_EQ(ScanResult::fromJsonBytes(json), saved);
    for (const QString& secret : {QString("hunter22x"), QString("S3cure!Pass9"), QString("Pg9secretX"), githubToken(), stripeToken(),
                                  awsSecretKey(), ageIdentity(), QString("q8ZpL2vX7mN4rT"), QString("48210-99301")})
        EXPECT_FALSE(json.contains(secret.toUtf8())) << secret.toStdString();
    // The secret key cannot open it: it is for the metadata recipients.
    EXPECT_NE(vault.plainDecrypt(store.file(), vault.secretKey()).status, 0);

    EXPECT_EQ(store.load(), saved);
    EXPECT_TRUE(hiddenFilesIn(vault.root()).isEmpty()) << hiddenFilesIn(vault.root()).join(", ").toStdString();
}

// Values the detectors unescape, unquote or percent-decode are hidden where
// the file writes them: in the lines shown with a finding and in the stored scan.
TEST(ScanStore, ValuesAreHiddenAsTheFileWritesThem)
{
    const QString b(8, QChar(0x2022));
    struct Case {
        QString file, line, masked, context;
        QStringList forms;  // the value as written and as meant
    };
    const Case cases[] = {
        {".pgpass", R"(db.example.test:5432:orders:app:Xq\:7v\\Lp\:9Kz)", b + " 12 chars", "db.example.test:5432:orders:app:" + b + " 12 chars\n",
         {R"(Xq\:7v\\Lp\:9Kz)", R"(Xq:7v\Lp:9Kz)"}},
        {"wifi.txt", R"(wifi password: "Gh7 kL9 #qz")", b + " 11 chars", "wifi password: \"" + b + " 11 chars\"\n", {"Gh7 kL9 #qz"}},
        {"app.env", "DB_PASSWORD='Zu8#wq Lm2'", b + " 10 chars", "DB_PASSWORD='" + b + " 10 chars'\n", {"Zu8#wq Lm2"}},
        {".env", "DATABASE_URL=postgres://app:Tz%40q9%2Fw%3A7@db.example.test:5432/orders", b + " 9 chars",
         "DATABASE_URL=postgres://app:" + b + " 9 chars@db.example.test:5432/orders\n", {"Tz%40q9%2Fw%3A7", "Tz@q9/w:7"}},
        // Written again on a line near it in other notations.
        {"old.txt", "password: Fq8@Lk;Wy\n# was Fq8%40Lk%3BWy, \\u0046q8\\u0040Lk;Wy", b + " 9 chars",
         "password: " + b + " 9 chars\n# was " + b + " 9 chars\u2022\u2022\u2022 " + b + " 9 chars\n",
         {"Fq8@Lk;Wy", "Fq8%40Lk%3BWy", "\\u0046q8\\u0040Lk;Wy"}},
    };
    TempDir tree;
    for (const Case& c : cases) put(tree.file(c.file), (c.line + "\n").toUtf8());
    const ScanResult result = plantedScan(tree.path());
    ASSERT_EQ(result.candidates.size(), qsizetype(std::size(cases)));
    for (const Case& c : cases) {
        const auto found = std::find_if(result.candidates.begin(), result.candidates.end(),
                                        [&](const ScanCandidate& s) { return s.fileName() == c.file; });
        ASSERT_NE(found, result.candidates.end()) << c.file;
        EXPECT_EQ(found->masked(), c.masked) << c.file;
        EXPECT_EQ(found->context(), c.context) << c.file;
    }

    TestVault vault;
    ScanStore store(vault.paths(), vault.age(vault.environment()));
    store.save(result);
    const SubprocessResult plain = vault.plainDecrypt(store.file(), vault.paths().metadataIdentity());
    ASSERT_EQ(plain.status, 0) << plain.stderrText().toStdString();
    // Without what differs from run to run (the folder's name, the
    // candidates' ids made from it, the times): nothing else could hold
    // three characters of a value in a row by chance.
    const QByteArray json = toByteArray(plain.stdout);
    QString stored = QString::fromUtf8(json).remove(tree.path());
    for (const ScanCandidate& s : result.candidates) stored.remove(s.id());
    const QJsonObject top = QJsonDocument::fromJson(json).object();
    for (const char* time : {"startedAt", "finishedAt"}) stored.remove(top.value(QLatin1String(time)).toString());
    for (const Case& c : cases)
        for (const QString& form : c.forms)
            for (qsizetype i = 0; i + 3 <= form.size(); ++i) EXPECT_FALSE(stored.contains(form.mid(i, 3))) << form << " at " << i;
    EXPECT_EQ(store.load(), ScanResult::fromJsonBytes(result.toJsonBytes()));
}

// What the store keeps is safe by its shape whoever made the result: one
// saved by an older build, with a secret that no rule found in its lines and
// labels, is stored and read back without it; names and decisions stay.
TEST(ScanStore, KeepsNoLineOrLabelShapedLikeASecret)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0, 0), Qt::UTC);
    const ScanCandidate found("/home/ann/notes.txt", 2, 1, CandidateKind::password, QString(8, QChar(0x2022)) + " 12 chars",
                              {{"url", "https://ops:Vale-Amber-3904@hooks.example.com/T0ABC1234/Xk7mQ2vR9tZp?sig=Zq8vLp3kWm7r"},
                               {"username", "ops"}, {"host", "Harbor-Quill-6612"}},
                              "mysql -h db -u root -pHarbor-Quill-6612 -e 'select 1'\npassword: hidden", "hosts/db/password");
    const ScanCandidate whole("/home/ann/.ssh/id_ed25519", std::nullopt, 0, CandidateKind::privateKey, "411 bytes", {}, "id_ed25519",
                              "keys/id_ed25519");
    ScanResult old{{"/home/ann"}, start, start.addSecs(5), 2, 0, {found, whole}, {{found.id(), CandidateDecision::skipped()}}};

    TestVault vault;
    ScanStore store(vault.paths(), vault.age(vault.environment()));
    store.save(old);
    const SubprocessResult plain = vault.plainDecrypt(store.file(), vault.paths().metadataIdentity());
    ASSERT_EQ(plain.status, 0) << plain.stderrText().toStdString();
    const QString stored = QString::fromUtf8(toByteArray(plain.stdout));
    for (const QString& secret : {QString("Harbor-Quill"), QString("Vale-Amber-3904"), QString("T0ABC1234"), QString("Xk7mQ2vR9tZp"),
                                  QString("Zq8vLp3kWm7r")})
        EXPECT_FALSE(stored.contains(secret)) << secret;

    const std::optional<ScanResult> loaded = store.load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->candidates.size(), 2);
    const ScanCandidate& kept = loaded->candidates[0];
    EXPECT_EQ(kept.labels(), (Labels{{"url", "https://hooks.example.com"}, {"username", "ops"}}));
    EXPECT_TRUE(kept.context().startsWith("mysql -h db -u root ")) << kept.context();
    EXPECT_FALSE(kept.context().contains("Harbor")) << kept.context();
    EXPECT_EQ(kept.id(), found.id());
    EXPECT_EQ(kept.suggestedName(), found.suggestedName());
    EXPECT_EQ(loaded->candidates[1], whole);
    EXPECT_EQ(loaded->decisions, old.decisions);
}

TEST(ScanStore, SavingAgainReplacesAndClearForgets)
{
    TestVault vault;
    ScanStore store(vault.paths(), vault.age(vault.environment()));
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0, 0, 750), Qt::UTC);
    ScanResult first{{"/a"}, start, start.addSecs(5), 3, 1, {}, {}};
    ScanResult second{{"/b"}, start, start.addSecs(9), 7, 0, {}, {}};
    store.save(first);
    ::chmod(QFile::encodeName(store.file()).constData(), 0644);
    store.save(second);
    EXPECT_EQ(modeOf(store.file()), 0600);
    const auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->roots, QStringList{"/b"});
    EXPECT_EQ(loaded->filesScanned, 7);
    EXPECT_TRUE(loaded->decisions.isEmpty());
    // Whole seconds are kept, fractions are not.
    EXPECT_EQ(loaded->startedAt, QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0), Qt::UTC));

    store.clear();
    EXPECT_FALSE(QFile::exists(store.file()));
    EXPECT_FALSE(store.load());
    store.clear();  // nothing there: nothing reported
}

TEST(ScanStore, DamagedFileOrFailingAgeChangesNothing)
{
    TestVault vault;
    const Age age = vault.age(vault.environment());
    ScanStore store(vault.paths(), age);
    const QDateTime at(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    store.save(ScanResult{{"/a"}, at, at, 1, 0, {}, {}});
    const QByteArray saved = readFile(store.file());

    // Encryption that fails leaves the saved scan as it was.
    const QString recipients = vault.paths().store() + "/.age-recipients.meta";
    const QByteArray goodRecipients = readFile(recipients);
    writeFile(recipients, "not a recipient\n", 0644);
    EXPECT_EQ(vemraErrorOf([&] { store.save(ScanResult{{"/b"}, at, at, 2, 0, {}, {}}); }).kind(), VemraError::Kind::ageFailed);
    EXPECT_EQ(readFile(store.file()), saved);
    EXPECT_TRUE(hiddenFilesIn(vault.root()).isEmpty());
    writeFile(recipients, goodRecipients, 0644);

    // A truncated file is an error, never "no saved scan".
    writeFile(store.file(), saved.left(saved.size() / 2));
    EXPECT_EQ(vemraErrorOf([&] { store.load(); }).kind(), VemraError::Kind::io);
    EXPECT_EQ(readFile(store.file()), saved.left(saved.size() / 2));

    // Well encrypted, badly formed.
    writeFile(store.file(), toByteArray(age.encrypt(toBytes(QByteArrayView("{\"roots\":[]}")), recipients)));
    EXPECT_THROW(store.load(), ScanDecodingError);
}

// A saved scan that no scan could have written is refused whole, with an
// error that says why, and the file is left as it is; a link to a device or
// a pipe in its place is neither followed nor waited on.
TEST(ScanStore, RefusesWhatNoScanWrites)
{
    TestVault vault;
    const Age age = vault.age(vault.environment());
    const ScanStore store(vault.paths(), age);
    const QString path = store.file();
    const QDateTime at(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    const ScanCandidate found("/home/ann/notes.txt", 2, 1, CandidateKind::password, QString(8, QChar(0x2022)) + " 9 chars",
                              {{"username", "ann"}}, "user: ann\npassword: hidden", "accounts/notes/ann");
    const QJsonObject good = ScanResult{{"/home/ann"}, at, at, 1, 0, {found}, {}}.toJson();
    const auto sealed = [&](const QJsonObject& result) {
        QFile::remove(path);
        writeFile(path, toByteArray(age.encrypt(toBytes(QByteArrayView(QJsonDocument(result).toJson())),
                                                vault.paths().store() + "/.age-recipients.meta")));
    };
    const auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject result = good;
        result.insert(QLatin1String(key), value);
        return [=] { sealed(result); };
    };
    const auto withCandidate = [&](const char* key, const QJsonValue& value) {
        QJsonObject candidate = good["candidates"].toArray().first().toObject();
        candidate.insert(QLatin1String(key), value);
        return with("candidates", QJsonArray{candidate});
    };
    const auto placed = [&](const std::function<int()>& make) {
        return [=] {
            QFile::remove(path);
            ASSERT_EQ(make(), 0) << std::strerror(errno);
        };
    };
    const QByteArray native = QFile::encodeName(path);
    struct Case {
        const char* name;
        std::function<void()> make;
        QString error;
    };
    const Case cases[] = {
        {"a link to a device", placed([&] { return ::symlink("/dev/zero", native.constData()); }), path + " is not a regular file"},
        {"a pipe", placed([&] { return ::mkfifo(native.constData(), 0600); }), path + " is not a regular file"},
        {"a folder", placed([&] { return ::mkdir(native.constData(), 0700); }), path + " is not a regular file"},
        {"a negative line", withCandidate("line", -3), "A candidate's line is not a line number (1 or more)."},
        {"line 0", withCandidate("line", 0), "A candidate's line is not a line number (1 or more)."},
        {"a negative line count", withCandidate("lineCount", -1), "Member \"lineCount\" is negative."},
        {"a negative file count", with("filesScanned", -1), "Member \"filesScanned\" is negative."},
        {"an id of capitals", withCandidate("id", found.id().toUpper()), "A candidate's id is not 12 lowercase hexadecimal digits."},
        {"a short id", withCandidate("id", "abc123"), "A candidate's id is not 12 lowercase hexadecimal digits."},
        {"one id twice", with("candidates", QJsonArray{good["candidates"][0], good["candidates"][0]}), "Two candidates have the id " + found.id() + "."},
        {"a relative path", withCandidate("path", "notes.txt"), "A candidate's path is not an absolute path."},
        {"a relative root", with("roots", QJsonArray{"ann"}), "A scanned folder is not an absolute path."},
        {"a relative kept file", with("kept", QJsonArray{"../x"}), "A kept file is not an absolute path."},
        {"NUL in a context", withCandidate("context", QString("user: ann") + QChar(0) + "x"), "The scan result holds a NUL character."},
        {"NUL in a label", withCandidate("labels", QJsonObject{{"username", QString("ann") + QChar(0)}}), "The scan result holds a NUL character."},
        {"NUL in a path", withCandidate("path", QString("/home/ann/a") + QChar(0) + "b"), "The scan result holds a NUL character."},
        {"a decision for no candidate", with("decisions", QJsonObject{{"0123456789ab", QJsonObject{{"skipped", QJsonObject{}}}}}),
         "A decision is for no candidate of the scan."},
        {"an entry that climbs out", with("decisions", QJsonObject{{found.id(), QJsonObject{{"imported", QJsonObject{{"entry", "../../0123456"}}}}}}),
         "The decision for candidate " + found.id() + " names no valid entry."},
        {"an entry from the root", with("decisions", QJsonObject{{found.id(), QJsonObject{{"imported", QJsonObject{{"entry", "/etc/passwd"}}}}}}),
         "The decision for candidate " + found.id() + " names no valid entry."},
        {"a context longer than a scan writes", withCandidate("context", QString("user: ann ").repeated(contextWindow::longestContext(1) / 10 + 1)),
         "The context of candidate " + found.id() + " is longer than a scan writes."},
    };
    sealed(good);
    ASSERT_EQ(store.load(), ScanResult::fromJson(good));
    for (const Case& c : cases) {
        c.make();
        struct ::stat before {};
        ASSERT_EQ(::lstat(native.constData(), &before), 0) << c.name;
        const QByteArray bytes = S_ISREG(before.st_mode) ? readFile(path) : QByteArray();
        QString error;
        try {
            store.load();
        } catch (const VemraError& e) {
            error = e.text();
        } catch (const ScanDecodingError& e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(error, c.error) << c.name;
        struct ::stat after {};
        ASSERT_EQ(::lstat(native.constData(), &after), 0) << c.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(readFile(path), bytes) << c.name;
        }
        if (S_ISDIR(after.st_mode)) ::rmdir(native.constData());
    }
    // What is saved loads again: a line longer than a card shows is cut short on saving.
    const ScanCandidate wide("/home/ann/notes.txt", 2, 1, CandidateKind::password, found.masked(), {},
                             "user: ann\n" + QString("see the wiki ").repeated(1000), "accounts/notes/ann");
    store.save(ScanResult{{"/home/ann"}, at, at, 1, 0, {wide}, {{wide.id(), CandidateDecision::imported("accounts/notes/ann")}}});
    const std::optional<ScanResult> loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->candidates.front().context().section(u'\n', 1).size(), contextWindow::longestShownLine);
}

TEST(ScanStore, NothingSavedIsAnsweredWithoutAge)
{
    TestVault vault;
    // A runner whose age is gone: any child process would fail.
    TempDir tools;
    ASSERT_TRUE(QFile::copy("/usr/bin/age", tools.file("age")));
    ::chmod(QFile::encodeName(tools.file("age")).constData(), 0755);
    const Age age({{"PATH", tools.path()}});
    QFile::remove(tools.file("age"));
    EXPECT_FALSE(ScanStore(vault.paths(), age).load());
    EXPECT_TRUE(Quarantine(vault.paths(), age).items().empty());
}
