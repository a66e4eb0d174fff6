#include "core/EntryName.h"
#include "core/scan/Scanner.h"

#include "Fixtures.h"
#include "PlantedTree.h"
#include "TokenPieces.h"
#include "ScanPrint.h"
#include "TestExtraction.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include "core/Subprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vemra;
using namespace vemra::test;

namespace {

const QString bullets(8, QChar(0x2022));

Scanner::Options options(const QString& vaultRoot = {})
{
    Scanner::Options o;
    o.vaultRoot = vaultRoot;
    o.extraction = testExtraction();
    return o;
}

// "relative path|line|kind|masked|suggestedName", sorted.
QStringList describe(const QList<ScanCandidate>& candidates, const QString& root)
{
    QStringList out;
    for (const ScanCandidate& c : candidates)
        out.append(QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(c.path().mid(root.size() + 1))
                       .arg(c.line() ? QString::number(*c.line()) : QStringLiteral("-"))
                       .arg(candidateKind::rawValue(c.kind()), c.masked(), c.suggestedName()));
    out.sort();
    return out;
}

}  // namespace

TEST(Scanner, PlantedTreeGivesExactlyTheExpectedCandidates)
{
    TempDir dir;
    const QString r = dir.path();
    TempDir outside;
    plantTree(r, outside.path());

    Scanner scanner({r}, "/home/u", false, options());
    const ScanResult result = scanner.run();
    const QStringList expected{
        ".ssh/id_ed25519|-|privateKey|" + QString::number(QFileInfo(r + "/.ssh/id_ed25519").size()) + " bytes|keys/id_ed25519/private",
        "Node_Modules/keys.env|1|envPair|" + bullets + " 10 chars|access/node_modules/api_key",
        "api-token.txt|1|apiToken|" + bullets + " 14 chars|access/api-token/api-token.txt",
        "app/.env|2|envPair|" + bullets + " 9 chars|access/app/db_password",
        "aws/credentials|2|awsAccessKey|Zx9/\u2026Zx9/|access/aws/credentials",
        "certs/store.p12|-|certificateBundle|99 bytes|files/store",
        "ci/tokens.md|2|apiToken|ghp_\u2026aB3d|access/tokens/token",
        "ci/tokens.md|3|apiToken|gith\u2026_9Qw|access/tokens/token-2",
        "ci/tokens.md|4|apiToken|xoxb\u20262ab-|access/tokens/token-3",
        "ci/tokens.md|5|apiToken|sk_l\u2026Tq7z|access/tokens/token-4",
        "ci/tokens.md|6|apiToken|sk-m\u2026mN4p|access/tokens/token-5",
        "ci/tokens.md|7|apiToken|glpa\u2026x_Y-|access/tokens/token-6",
        "ci/tokens.md|8|apiToken|AIza\u2026_Kd8|access/tokens/token-7",
        "ci/tokens.md|9|apiToken|SG.v\u20264Lm-|access/tokens/token-8",
        "client_secret_web.json|-|oauthClient|2 bytes|files/client_secret_web",
        "identity.txt|-|privateKey|" + QString::number(QFileInfo(r + "/identity.txt").size()) + " bytes|keys/identity/private",
        "notes/db-url.txt|1|password|" + bullets + " 10 chars|accounts/db.internal/app",
        "notes/runbook.md|6|privateKey|" + QString::number(pemKey().toUtf8().size()) + " bytes|keys/runbook/private",
        "recovery/github-recovery-codes.txt|2|recoveryCodes|10 codes|recovery/github-recovery-codes",
        "rotation.txt|1|password|" + bullets + " 12 chars|accounts/rotation/login",
        "rotation.txt|1|password|" + bullets + " 12 chars|accounts/rotation/login-2",
        "servers.txt|4|password|" + bullets + " 12 chars|accounts/servers/deploy",
        "vault.kdbx|-|keepassDatabase|1234 bytes|files/vault",
    };
    EXPECT_EQ(describe(result.candidates, r), expected);
    EXPECT_EQ(result.roots, QStringList{r});
    EXPECT_EQ(result.filesSkipped, 3);
    // Every regular file outside the pruned folders, excluded names aside.
    EXPECT_EQ(result.filesScanned, 21);
    EXPECT_TRUE(result.decisions.isEmpty());

    // Nothing found is ever shown in the clear.
    const QByteArray json = result.toJsonBytes();
    for (const QString& secret : {QString("hunter22x"), QString("S3cure!Pass9"), QString("Pg9secretX"), githubToken(), awsSecretKey(),
                                  QString("q8ZpL2vX7mN4rT"), QString("48210-99301"), QString("Tr0ub4dor&3x"), QString("Vq3!mZ8rTp2w"),
                                  pemKey().split('\n')[1]})
        EXPECT_FALSE(json.contains(secret.toUtf8())) << secret;
    // Two findings of one kind on one line are two candidates.
    QSet<QString> ids;
    for (const ScanCandidate& c : result.candidates) ids.insert(c.id());
    EXPECT_EQ(ids.size(), result.candidates.size());
    for (const ScanCandidate& c : result.candidates) {
        if (c.path().endsWith("runbook.md")) {
            EXPECT_EQ(c.lineCount(), 23);
            EXPECT_EQ(c.labels(), Labels{});
            EXPECT_TRUE(c.context().startsWith("\n```\n" + bullets + " 31 chars\n" + bullets + " 64 chars\n"));
        }
        if (c.path().endsWith("rotation.txt"))
            EXPECT_EQ(c.context(), "old password: " + bullets + " 12 chars new password: " + bullets + " 12 chars\n");
        if (c.path().endsWith("servers.txt")) {
            // The host on a line above those shown is no label.
            EXPECT_EQ(c.labels(), (Labels{{"username", "deploy"}, {"key", "password"}}));
            EXPECT_EQ(c.context(), "user: deploy\npassword:\n" + bullets + " 12 chars\n");
        }
        if (c.path().endsWith("credentials")) {
            EXPECT_EQ(c.labels().value("key_id"), awsKeyID());
        }
    }
}

TEST(Scanner, SingleFilesMissingRootsAndSpecialFiles)
{
    TempDir dir;
    put(dir.file("one.txt"), "password: Tr0ub4dor&3x\n");
    ASSERT_EQ(::mkfifo(dir.file("fifo").toUtf8().constData(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = dir.file("sock").toUtf8();
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    Scanner scanner({dir.file("missing"), dir.file("one.txt"), dir.file("fifo"), dir.file("sock"), "/dev/zero"}, "/h", false, options());
    const ScanResult result = scanner.run();
    ::close(sock);
    // The missing root is no empty one: the run names it.
    QStringList unreadable;
    for (const Scanner::UnreadableRoot& root : scanner.unreadableRoots()) unreadable << root.message();
    EXPECT_EQ(unreadable, QStringList{dir.file("missing") + " does not exist"});
    EXPECT_EQ(result.roots.size(), 5);
    EXPECT_EQ(result.filesScanned, 1);
    ASSERT_EQ(result.candidates.size(), 1);
    EXPECT_EQ(result.candidates[0].line(), 1);
    EXPECT_EQ(result.candidates[0].suggestedName(), "accounts/one/login");
}

TEST(Scanner, VaultRootAndItsKeysAreNeverReported)
{
    TempDir dir;
    const QString vault = dir.file("somewhere/my-vault");
    put(vault + "/identities", ("# created\n" + ageIdentity() + "\n").toUtf8(), 0600);
    put(vault + "/notes.txt", "password: Tr0ub4dor&3x\n");
    put(dir.file("other.txt"), "password: Tr0ub4dor&3x\n");
    ASSERT_EQ(::symlink(vault.toUtf8().constData(), dir.file("vault-link").toUtf8().constData()), 0);

    for (const QStringList& roots : {QStringList{dir.path()}, QStringList{vault}, QStringList{vault + "/identities"},
                                     QStringList{dir.file("vault-link")}}) {
        Scanner scanner(roots, "/h", false, options(vault));
        const ScanResult result = scanner.run();
        for (const ScanCandidate& c : result.candidates) EXPECT_FALSE(c.path().contains("vault")) << c.path();
        EXPECT_EQ(result.candidates.size(), roots.first() == dir.path() ? 1 : 0) << roots.first();
    }
}

TEST(Scanner, SizeLimitsAndBadTextInTheTree)
{
    TempDir dir;
    const qint64 limit = 1'000'000;
    const QByteArray tail = " password: Tr0ub4dor&3x";
    put(dir.file("at-limit.txt"), QByteArray(limit - tail.size(), 'a') + tail);          // one line of 1 MB
    put(dir.file("over-limit.txt"), QByteArray(limit + 1 - tail.size(), 'a') + tail);
    put(dir.file("nul.txt"), QByteArray(4096, '\0') + "\npassword: Tr0ub4dor&3x");
    put(dir.file("latin1.txt"), "wachtwoord: Gr\xfcn3Tee!\n");
    put(dir.file("crlf.txt"), "note\r\nnote\r\npassword: Tr0ub4dor&3x\r\n");
    put(dir.file("lone-cr.txt"), "note\rpassword: Tr0ub4dor&3x\r");
    put(dir.file("big.pdf"), QByteArray(8'000'001, ' '));
    put(dir.file("layer.rtf"), "{\\rtf1\\ansi user: bob\\par password: Tr0ub4dor&3x\\par}");

    Scanner scanner({dir.path()}, "/h", true, options());
    const ScanResult result = scanner.run();
    EXPECT_EQ(describe(result.candidates, dir.path()), (QStringList{
                                                           "at-limit.txt|1|password|" + bullets + " 12 chars|accounts/at-limit/login",
                                                           "crlf.txt|3|password|" + bullets + " 12 chars|accounts/crlf/login",
                                                           "latin1.txt|1|password|" + bullets + " 9 chars|accounts/latin1/login",
                                                           "layer.rtf|2|password|" + bullets + " 12 chars|accounts/layer/bob",
                                                           "lone-cr.txt|1|password|" + bullets + " 12 chars|accounts/lone-cr/login",
                                                       }));
    EXPECT_EQ(result.filesScanned, 8);
}

TEST(Scanner, SamePrintedPasswordInPdfScanAndImage)
{
    TempDir dir;
    const QString line = QStringLiteral("password: Hd7bQ2eR9tAf");
    put(dir.file("layer.pdf"), pdfWithText(line));
    put(dir.file("scan.pdf"), pdfWithImageOf(line));
    put(dir.file("photo.png"), png(textImage(line)));

    Scanner scanner({dir.path()}, "/h", true, options());
    const ScanResult result = scanner.run();
    ASSERT_EQ(result.candidates.size(), 3) << result.toJsonBytes().constData();
    for (const ScanCandidate& c : result.candidates) {
        EXPECT_EQ(c.kind(), CandidateKind::password);
        EXPECT_EQ(c.masked(), bullets + " 12 chars") << c.path();
        EXPECT_EQ(c.labels().value("source"), c.path().endsWith("layer.pdf") ? QString() : QString("ocr")) << c.path();
        EXPECT_FALSE(c.context().contains("Hd7bQ2eR9tAf"));
    }
    // Without images allowed, only the text layer counts.
    Scanner textOnly({dir.path()}, "/h", false, options());
    EXPECT_EQ(textOnly.run().candidates.size(), 1);
}

TEST(Scanner, DocumentHelperFailureCountsTheFileAndGoesOn)
{
    TempDir dir;
    put(dir.file("a.pdf"), pdfWithText("password: Hd7bQ2eR9tAf"));
    put(dir.file("b.png"), png(textImage("password: Hd7bQ2eR9tAf")));
    put(dir.file("c.txt"), "password: Tr0ub4dor&3x\n");
    writeFile(dir.file("hang"), "#!/bin/sh\nexec sleep 30\n", 0755);
    Scanner::Options o = options();
    o.extraction = {dir.file("hang"), 300};
    Scanner scanner({dir.path()}, "/h", true, o);
    const ScanResult result = scanner.run();
    EXPECT_EQ(result.filesScanned, 4);
    ASSERT_EQ(result.candidates.size(), 1);
    EXPECT_TRUE(result.candidates[0].path().endsWith("c.txt"));
}

TEST(Scanner, ProgressAndStop)
{
    TempDir dir;
    for (int i = 0; i < 400; ++i) put(dir.file(QStringLiteral("f%1.txt").arg(i, 3, 10, QChar('0'))), "nothing here\n");
    std::vector<ScanProgress> reports;
    Scanner scanner({dir.path()}, "/h", false, options());
    const ScanResult result = scanner.run([&](const ScanProgress& p) { reports.push_back(p); });
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].filesScanned, 200);
    EXPECT_EQ(reports[0].currentPath, dir.file("f199.txt"));
    EXPECT_EQ(reports[1].filesScanned, 400);
    EXPECT_EQ(reports[2].filesScanned, 400);
    EXPECT_EQ(reports[2].currentPath, "");
    EXPECT_EQ(result.filesScanned, 400);

    put(dir.file("single.txt"), "password: Tr0ub4dor&3x\n");
    Scanner stopped({dir.path(), dir.file("single.txt")}, "/h", false, options());
    const ScanResult partial = stopped.run({}, [] { return true; });
    EXPECT_EQ(partial.filesScanned, 1);  // the later single-file root is still scanned
    EXPECT_EQ(partial.candidates.size(), 1);
}

namespace {

// Removes a tree too deep for path-based removal.
void removeAt(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        const int copy = ::dup(fd);
        if (DIR* d = ::fdopendir(copy)) {
            std::vector<std::string> names;
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            ::closedir(d);
            for (const auto& n : names) {
                if (::unlinkat(fd, n.c_str(), 0) != 0) removeAt(fd, n.c_str());
            }
        }
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

TEST(Scanner, VeryDeepTree)
{
    TempDir dir;
    int fd = ::open(dir.path().toUtf8().constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
        ASSERT_GE(fd, 0);
    }
    const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
    const char text[] = "password: Tr0ub4dor&3x\n";
    ASSERT_EQ(::write(file, text, sizeof text - 1), ssize_t(sizeof text - 1));
    ::close(file);
    ::close(fd);

    Scanner scanner({dir.path()}, "/h", false, options());
    const ScanResult result = scanner.run();
    ASSERT_EQ(result.candidates.size(), 1);
    EXPECT_EQ(result.candidates[0].path().size(), dir.path().size() + 3000 * 2 + 9);
    EXPECT_EQ(result.candidates[0].suggestedName(), "accounts/deep/login");

    const int top = ::open(dir.path().toUtf8().constData(), O_RDONLY | O_DIRECTORY);
    removeAt(top, "d");
    ::close(top);
}

TEST(Scanner, UnreadableFoldersAndFilesArePassedOver)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the scan as another user";
    TempDir dir;
    ::chmod(dir.path().toUtf8().constData(), 0755);
    put(dir.file("tree/readable.txt"), "password: Tr0ub4dor&3x\n", 0644);
    put(dir.file("tree/unreadable.txt"), "password: Tr0ub4dor&3x\n", 0600);
    put(dir.file("tree/locked/inside.txt"), "password: Tr0ub4dor&3x\n", 0644);
    put(dir.file("tree/zz/after.txt"), "password: Tr0ub4dor&3x\n", 0644);
    ::chmod(dir.file("tree").toUtf8().constData(), 0755);
    ::chmod(dir.file("tree/zz").toUtf8().constData(), 0755);
    ::chmod(dir.file("tree/locked").toUtf8().constData(), 0700);

    const auto run = Subprocess::run("/usr/bin/setpriv",
                                     {"--reuid=65534", "--regid=65534", "--clear-groups", SCAN_AS_USER_PATH, dir.file("tree")},
                                     Environment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}});
    ASSERT_EQ(run.status, 0) << run.stderrText();
    const ScanResult result = ScanResult::fromJsonBytes(vemra::toByteArray(run.stdout));
    QStringList paths;
    for (const ScanCandidate& c : result.candidates) paths.append(c.path().mid(dir.file("tree").size() + 1));
    EXPECT_EQ(paths, (QStringList{"readable.txt", "zz/after.txt"}));
    EXPECT_EQ(result.filesScanned, 3);  // the unreadable file was handed over and gave nothing
}

TEST(Scanner, SlugsAndSuggestedNames)
{
    EXPECT_EQ(Scanner::slug("  My Server! \t"), "my-server");
    EXPECT_EQ(Scanner::slug(""), "item");
    EXPECT_EQ(Scanner::slug("!!!"), "item");
    EXPECT_EQ(Scanner::slug(QString::fromUtf8("Caf\u00e9 \u00dcber")), QString::fromUtf8("caf\u00e9-\u00fcber"));
    EXPECT_EQ(Scanner::slug("a/b  c@d+e.f_g"), "a-b--c@d+e.f_g");

    const QString file = "/home/u/Project X/notes.backup.txt";
    struct Case {
        CandidateKind kind;
        Labels labels;
        QString name;
    } cases[] = {
        {CandidateKind::password, {{"url", "https://db.example.org:5432/x"}, {"host", "other"}, {"username", "Bob"}},
         "accounts/db.example.org/bob"},
        {CandidateKind::password, {{"url", "not a url"}, {"host", "Other Host"}}, "accounts/other-host/login"},
        // A JDBC URL names its inner URL's host.
        {CandidateKind::password, {{"url", "jdbc:postgresql://db.internal:5432/billing"}, {"username", "billing"}},
         "accounts/db.internal/billing"},
        {CandidateKind::password, {}, "accounts/notes.backup/login"},
        {CandidateKind::envPair, {}, "access/project-x/secret"},
        {CandidateKind::envPair, {{"key", "API_KEY"}}, "access/project-x/api_key"},
        {CandidateKind::apiToken, {{"host", "api.example.com"}}, "access/api.example.com/token"},
        {CandidateKind::awsAccessKey, {{"username", "ci"}}, "access/aws/ci"},
        {CandidateKind::recoveryCodes, {}, "recovery/notes.backup"},
        {CandidateKind::privateKey, {}, "keys/notes.backup/private"},
        {CandidateKind::oauthClient, {}, "files/notes.backup"},
    };
    for (const auto& c : cases) EXPECT_EQ(Scanner::suggestName(c.kind, c.labels, file, "/home/u"), c.name);

    // A suggested name is always a valid entry name.
    const struct {
        CandidateKind kind;
        Labels labels;
        QString file, name;
    } names[] = {
        {CandidateKind::apiToken, {}, "/home/u/.netrc", "access/netrc/token"},
        {CandidateKind::password, {{"username", "..."}}, "/home/u/.config/.pw.txt", "accounts/pw/item"},
        {CandidateKind::envPair, {{"key", "db.meta"}}, "/home/u/.app/x.env", "access/app/db-meta"},
        {CandidateKind::password, {{"host", QString(300, u'h')}}, "/home/u/notes.txt", "accounts/" + QString(246, u'h') + "/login"},
    };
    for (const auto& c : names) {
        const QString name = Scanner::suggestName(c.kind, c.labels, c.file, "/home/u");
        EXPECT_EQ(name, c.name);
        EXPECT_NO_THROW(EntryName{name}) << name;
    }
}

// A ".key" file is a key as a whole, a note that holds one, or a
// presentation (a zip archive), which holds no text.
TEST(Scanner, KeyFilesAreKeysNotesOrPresentations)
{
    TempDir dir;
    put(dir.file("alone.key"), pemKey().toUtf8());
    put(dir.file("noted.key"), ("passphrase: Moss-Gate-31\n" + pemKey()).toUtf8());
    put(dir.file("deck.key"), QByteArray("PK\x03\x04", 4) + "passphrase: Moss-Gate-31\n");
    const ScanResult result = Scanner({dir.path()}, "/h", false, options()).run();
    EXPECT_EQ(describe(result.candidates, dir.path()),
              (QStringList{"alone.key|-|privateKey|" + QString::number(pemKey().toUtf8().size()) + " bytes|keys/alone/private",
                           "noted.key|1|password|" + bullets + " 12 chars|accounts/noted/login",
                           "noted.key|2|privateKey|" + QString::number(pemKey().toUtf8().size()) + " bytes|keys/noted/private"}));
}

TEST(Scanner, TwoCandidatesOfOneScanNeverShareASuggestedName)
{
    TempDir dir;
    put(dir.file("a/notes.txt"), "host: db.example.com\nuser: ops\npassword: Tr0ub4dor&3x\n");
    put(dir.file("b/notes.txt"), "host: db.example.com\nuser: ops\npassword: Tr0ub4dor&3x\n");
    // Its own name is the one the second would be numbered to.
    put(dir.file("c/notes.txt"), "host: db.example.com\nuser: ops-2\npassword: Vq3!mZ8rTp2w\n");
    const ScanResult result = Scanner({dir.path()}, "/h", false, options()).run();
    EXPECT_EQ(describe(result.candidates, dir.path()), (QStringList{
                                                           "a/notes.txt|3|password|" + bullets + " 12 chars|accounts/db.example.com/ops",
                                                           "b/notes.txt|3|password|" + bullets + " 12 chars|accounts/db.example.com/ops-3",
                                                           "c/notes.txt|3|password|" + bullets + " 12 chars|accounts/db.example.com/ops-2",
                                                       }));
}

// The desktop saves screenshots under the pictures folder, which the walk
// otherwise leaves out.
TEST(Scanner, ScreenshotFoldersAreReadWithImagesAndNothingElseOfPictures)
{
    TempDir home;
    const QString h = home.path();
    const QString line = QStringLiteral("password: Hd7bQ2eR9tAf");
    put(h + "/Pictures/Screenshots/shot.png", png(textImage(line)));
    put(h + "/Pictures/holiday.png", png(textImage(line)));
    put(h + "/Pictures/Screenshots/node_modules/notes.txt", "password: Tr0ub4dor&3x\n");
    // The pictures folder the user folders name, where the walk would not go.
    put(h + "/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Library/Images\"\n");
    put(h + "/Library/Images/Screenshots/notes.txt", "password: Vq3!mZ8rTp2w\n");
    put(h + "/Library/Images/notes.txt", "password: Tr0ub4dor&3x\n");

    const ScanResult result = Scanner({h}, h, true, options()).run();
    EXPECT_EQ(describe(result.candidates, h),
              (QStringList{"Library/Images/Screenshots/notes.txt|1|password|" + bullets + " 12 chars|accounts/notes/login",
                           "Pictures/Screenshots/shot.png|1|password|" + bullets + " 12 chars|accounts/shot/login"}));
    EXPECT_EQ(result.filesScanned, 3);  // with user-dirs.dirs
    EXPECT_EQ(Scanner({h}, h, false, options()).run().candidates.size(), 0);

    // Neither a way out of the home folder nor a link opens a folder left out.
    TempDir top;
    const QString home2 = top.file("home");
    put(top.file("Music/Screenshots/notes.txt"), "password: Tr0ub4dor&3x\n");
    put(top.file("Music/notes.txt"), "password: Tr0ub4dor&3x\n");
    for (const QString& pictures : {QString("$HOME/../Music"), top.file("Music"), QString()}) {
        QDir(home2).removeRecursively();
        put(home2 + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
        QDir().mkpath(home2 + "/Pictures");
        const QByteArray link = (home2 + "/Pictures/Screenshots").toUtf8();
        if (pictures.isEmpty()) ASSERT_EQ(::symlink(top.file("Music").toUtf8().constData(), link.constData()), 0);
        EXPECT_EQ(Scanner({top.path()}, home2, true, options()).run().candidates.size(), 0) << pictures.toStdString();
    }
}

TEST(Scanner, RedactedContextWindows)
{
    const QStringList lines{"one", "two", "three", "four", "pw: abcdefgh abcdefgh", "six", "seven", "eight", "nine", "ten", "url https://u:pa55word@h/x"};
    const Detection atFirst{CandidateKind::password, 1, 1, "xyz", {}};
    EXPECT_EQ(Scanner::redactedContext(lines.mid(0, 2), atFirst, {atFirst}), "one\ntwo");
    const Detection block{CandidateKind::recoveryCodes, 5, 3, "abcdefgh\nsix\nseven", {}};
    EXPECT_EQ(Scanner::redactedContext(lines, block, {block}),
              "three\nfour\npw: " + bullets + " 8 chars " + bullets + " 8 chars\nsix\n" + bullets + " 5 chars\neight\nnine");
    const Detection last{CandidateKind::password, 11, 1, "nothing", {}};
    EXPECT_EQ(Scanner::redactedContext(lines, last, {last}), "nine\nten\nurl https://u:" + bullets + " 8 chars@h/x");
}

TEST(Scanner, NamesThatAreNotUtf8AreSkippedNotMangled)
{
    TempDir dir;
    put(dir.file("ok.txt"), "password: Tr0ub4dor&3x\n");
    const QByteArray bad = QFile::encodeName(dir.path()) + "/caf\xe9.txt";
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const char text[] = "password: Tr0ub4dor&3x\n";
    ASSERT_EQ(::write(fd, text, sizeof text - 1), ssize_t(sizeof text - 1));
    ::close(fd);
    Scanner scanner({dir.path()}, "/h", false, options());
    const ScanResult result = scanner.run();
    EXPECT_EQ(result.filesScanned, 1);
    EXPECT_EQ(result.filesSkipped, 1);
    ASSERT_EQ(result.candidates.size(), 1);
    EXPECT_TRUE(result.candidates[0].path().endsWith("/ok.txt"));
}

TEST(Scanner, TensOfThousandsOfFindingsInOneFile)
{
    // Quadratic masking would take hours here; every value stays hidden.
    TempDir dir;
    QByteArray text;
    QList<QByteArray> values;
    for (int i = 0; i < 20000; ++i) {
        values.append("Pw" + QByteArray::number(100000 + i) + "z!");
        text += "password: " + values.back() + "\n";
    }
    text += values.join(' ') + "\n";
    put(dir.file("many.txt"), text);
    Scanner scanner({dir.path()}, "/h", false, options());
    const ScanResult result = scanner.run();
    ASSERT_EQ(result.candidates.size(), 20000);
    const QByteArray json = result.toJsonBytes();
    for (int i = 0; i < values.size(); i += 997) EXPECT_FALSE(json.contains(values[i])) << values[i].constData();
    // Of the long line only a part is shown, its values masked.
    const QStringList shown = result.candidates.back().context().split(u'\n');
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown.mid(0, 3), QStringList(3, "password: " + bullets + " 10 chars"));
    EXPECT_TRUE(shown[3].startsWith(bullets + " 10 chars " + bullets + " 10 chars ")) << shown[3];
    EXPECT_TRUE(shown[3].endsWith(" \u2026")) << shown[3];
    EXPECT_LT(shown[3].size(), 1000);
}

TEST(Scanner, MoreExcludedFoldersAreNeitherWalkedNorReported)
{
    TempDir dir;
    put(dir.file("vault/notes.txt"), "password: Tr0ub4dor&3x\n");
    put(dir.file("mirror/notes.txt"), "password: Tr0ub4dor&3x\n");
    put(dir.file("notes.txt"), "password: Tr0ub4dor&3x\n");
    Scanner::Options o = options(dir.file("vault"));
    o.excludedFolders = {dir.file("mirror")};
    for (const QString& root : {dir.path(), dir.file("mirror"), dir.file("mirror/notes.txt")}) {
        const ScanResult result = Scanner({root}, "/h", false, o).run();
        EXPECT_EQ(describe(result.candidates, dir.path()),
                  root == dir.path() ? QStringList{"notes.txt|1|password|" + bullets + " 12 chars|accounts/notes/login"} : QStringList{})
            << root.toStdString();
    }
}

TEST(Scanner, KernelFileSystemsAreNotWalked)
{
    TempDir dir;
    struct Case {
        QString folder;
        bool pseudo;
    };
    // Those every system has here; /dev and /run are their own mounts only on a full system.
    const Case cases[] = {{"/proc", true}, {"/proc/self", true}, {"/sys", true}, {dir.path(), false}, {"/", false}, {"/etc", false}};
    for (const Case& c : cases) EXPECT_EQ(Scanner::isPseudoFileSystem(c.folder), c.pseudo) << c.folder.toStdString();
    // Given as a root, such a folder gives nothing at once.
    const ScanResult proc = Scanner({"/proc"}, "/h", false, options()).run();
    EXPECT_EQ(proc.filesScanned, 0);
}

namespace {

// 3,000 files over nested folders: findings of several kinds on varied lines,
// whole-file secrets, refused names, empty and binary files.
void generateTree(const QString& root)
{
    const QStringList findings{"password: Tr0ub4dor&3x", "export API_TOKEN=abcd1234efgh", "db: postgres://app:S3cr3tPw@db.example.com/app",
                               "token = " + githubToken(), "aws_access_key_id = " + awsKeyID() + "\naws_secret_access_key = " + awsSecretKey()};
    const QStringList extensions{"txt", "py", "env", "md", "yaml", "zip", "log"};
    for (int i = 0; i < 3000; ++i) {
        const QString folder = root + QStringLiteral("/p%1/q%2").arg(i % 23).arg(i % 7);
        const QString file = folder + QStringLiteral("/f%1.%2").arg(i, 4, 10, QChar('0')).arg(extensions[i % extensions.size()]);
        QByteArray text;
        const int lines = (i * 37) % 400;
        for (int k = 0; k < lines; ++k) {
            if ((i + k) % 53 == 0) text += findings[(i + k) % findings.size()].toUtf8();
            else text += "line " + QByteArray::number(k) + " of the build config = value " + QByteArray::number(i * k);
            text += '\n';
        }
        if (i % 311 == 0) text = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n";
        if (i % 401 == 0) text = QByteArray("\0\1\2binary", 9);
        put(file, text);
    }
}

struct Outcome {
    QByteArray json;
    QStringList progress;
};

Outcome scanWith(int workers, const QStringList& roots)
{
    Scanner::Options o = options();
    o.workers = workers;
    Scanner scanner(roots, "/home/u", false, o);
    Outcome run;
    ScanResult result = scanner.run([&](const ScanProgress& p) {
        run.progress.append(QStringLiteral("%1 %2 %3").arg(p.filesScanned).arg(p.candidates).arg(p.currentPath));
    });
    result.startedAt = result.finishedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    run.json = result.toJsonBytes();
    return run;
}

}  // namespace

TEST(Scanner, WorkersGiveTheOneThreadResultAndProgress)
{
    TempDir planted, outside, generated;
    plantTree(planted.path(), outside.path());
    generateTree(generated.path());
    put(generated.file("single.txt"), "password: Tr0ub4dor&3x\n");

    for (const QStringList& roots : {QStringList{planted.path()}, QStringList{generated.path(), generated.file("single.txt"), planted.path()}}) {
        const Outcome one = scanWith(1, roots);
        const Outcome eight = scanWith(8, roots);
        EXPECT_EQ(eight.json, one.json);
        EXPECT_EQ(eight.progress, one.progress);
        EXPECT_TRUE(one.progress.last().endsWith(' '));  // the final report, path ""
    }
    const Outcome big = scanWith(1, {generated.path()});
    const ScanResult result = ScanResult::fromJsonBytes(big.json);
    EXPECT_EQ(result.filesScanned, 2573);  // single.txt among them
    EXPECT_EQ(result.filesSkipped, 428);  // the .zip files
    EXPECT_GT(result.candidates.size(), 300);
    EXPECT_EQ(big.progress.size(), result.filesScanned / 200 + 1);
}

TEST(Scanner, StopEndsTheWorkersWithinTheirReadAhead)
{
    TempDir dir;
    generateTree(dir.path());
    const Outcome whole = scanWith(1, {dir.path()});
    const ScanResult all = ScanResult::fromJsonBytes(whole.json);

    for (const int workers : {1, 8}) {
        Scanner::Options o = options();
        o.workers = workers;
        Scanner scanner({dir.path()}, "/home/u", false, o);
        bool stop = false;
        std::vector<ScanProgress> reports;
        const ScanResult partial = scanner.run(
            [&](const ScanProgress& p) {
                reports.push_back(p);
                stop = true;
            },
            [&] { return stop; });
        // The walk stops at the first report; files already handed to workers
        // may finish, nothing further is read, and the result is the start of
        // the whole scan in walk order.
        ASSERT_EQ(reports.size(), 2u) << workers;
        EXPECT_EQ(reports[0].filesScanned, 200);
        EXPECT_GE(partial.filesScanned, 200);
        EXPECT_LE(partial.filesScanned, 200 + workers * Scanner::readAheadPerWorker) << workers;
        EXPECT_EQ(reports[1].filesScanned, partial.filesScanned);
        EXPECT_FALSE(partial.candidates.isEmpty());
        EXPECT_EQ(partial.candidates, all.candidates.mid(0, partial.candidates.size()));
    }
}
