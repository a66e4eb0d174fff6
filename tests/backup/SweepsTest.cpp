// Every road that sweeps the store, the quarantine or the copy (the core
// driver's calls, as processes of their own) takes only the temporary files
// its own writers name there. Files of the user's named in many shapes of
// ".<name>.<UUID>.tmp", recent and old, stay byte for byte in every folder,
// as do those named after a file of the vault's with the UUID in another
// case than a writer gives it; the leftovers named as the vault's writers
// name theirs go, recent and old alike, since no writer holds them.

#include "core/FileIO.h"
#include "core/Secret.h"
#include "core/backup/Mirror.h"
#include "support/DriverRunsVault.h"
#include "support/QtPrint.h"
#include "support/StepKills.h"
#include "support/TempDir.h"
#include "support/TestVault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <ctime>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vemra;
using namespace vemra::test;

namespace {

const QString longEntry = QString(240, u'x');

// A vault with entries (one named to the length a name may have), one in
// the trash, a file of the user's in the store, agent rules, a sealed file
// and a file to seal, its copy, and a new backup key; copied for every road.
class Template : public DriverRunsVault {
public:
    Template()
    {
        Store store = vault.store();
        for (const QString& name : QStringList{"github", "hosts/web/sudo", "notes/wifi", "long/" + longEntry})
            store.write(EntryName(name), Secret::fromString("pw"), Metadata{});
        store.allMetadata();
        store.remove(EntryName("notes/wifi"), false);
        writeFile(vault.paths().store() + "/hosts/README", "the user's own notes");
        finish(top() + "/copy");
    }
};

// A folder (below a road's top) and the stems its writers name their
// temporary files after.
struct Folder {
    QString path;
    QStringList ours;
};

// Names no writer of ours gives a temporary file in any of the folders:
// plain names, none at all, names that look like one of ours but are not.
const QStringList theirStems{
    "notes", "foo", "", "notes.txt", "x.age.bak", ".age", "x.AGE", "age", "policy.bak", "manifest.json",
    "operation.json", ".age-recipients.bak", "age-recipients", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.sealing",
    ".0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.sealing", ".0f1e2d3c.sealing",
};

struct Planted {
    QByteArray bytes;
    timespec modified;
};

qint64 twoHoursAgo() { return qint64(::time(nullptr)) - 7200; }

// How a temporary file's name is made: by the writers' own function, or by
// hand as ".<stem>.<UUID>.tmp" with the UUID in upper case, in lower case or
// in both. A user's name ends in ".tmp": one that does not is a file like any
// other, which a copy carries and follows.
enum class Named { byWriter, upper, lower, mixed };

// A temporary file for `stem` in `folder`, dated now or two hours ago; its path.
QString plant(const QString& folder, const QString& stem, bool old, Named named, const QByteArray& bytes)
{
    QString uuid;
    qsizetype letter = -1;
    while (letter < 0) {  // one the case changes
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        letter = uuid.indexOf(QRegularExpression("[A-F]"));
    }
    if (named == Named::lower) uuid = uuid.toLower();
    if (named == Named::mixed) uuid[letter] = uuid[letter].toLower();
    const QString name = named == Named::byWriter ? FileIO::temporaryName(stem)
                                                  : "." + (stem.isEmpty() ? QString() : stem + ".") + uuid + ".tmp";
    const QString path = folder + "/" + name;
    QDir().mkpath(folder);
    writeFile(path, bytes);
    if (old) {
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(twoHoursAgo()), 0}};
        if (::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0) != 0) throw std::runtime_error("cannot date");
    }
    return path;
}

timespec modifiedOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toUtf8().constData(), &st) == 0 ? st.st_mtim : timespec{-1, 0};
}

struct Road {
    const char* label;
    std::vector<QStringList> calls;  // the driver's calls, one after the other
    QByteArray input;
    QStringList swept;  // the folders (their `path`) it sweeps
};

}  // namespace

TEST(Sweeps, EachRoadTakesOnlyTheTemporaryFilesOfItsOwnWriters)
{
    const Template base;
    const QString stamp =
        QDir(base.vault.paths().store() + "/.trash").entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    ASSERT_FALSE(stamp.isEmpty());
    const QString id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    const std::vector<Folder> folders{
        {"vault", {"policy"}},
        {"vault/store",
         {"github.age", "github.meta.age", ".index.meta.age", ".age-recipients", ".age-recipients.meta"}},
        {"vault/store/hosts", {".age-recipients", "new.age"}},
        {"vault/store/long",
         {FileIO::temporaryStem(longEntry + ".age"), FileIO::temporaryStem(longEntry + ".meta.age")}},
        {"vault/store/.trash/" + stamp + "/notes", {"wifi.age", "wifi.meta.age"}},
        {"vault/quarantine", {"manifest.meta.age", id + ".age", "." + id + ".sealing"}},
        {"copy/vault", {".policy.age", "github.age", ".age-recipients"}},
        {"copy/vault/hosts", {"README", "new.age"}},
        {"copy/quarantine", {"manifest.meta.age", id + ".age"}},
    };
    const QStringList mirrored{"vault/store", "vault/store/hosts", "vault/store/long", "vault/quarantine",
                               "copy/vault", "copy/vault/hosts", "copy/quarantine"};
    const std::vector<Road> roads{
        {"mirror run", {{"mirror", "@/copy"}}, {}, mirrored},
        // The save, and the copy it asks for.
        {"rules save", {{"save-rules"}, {"mirror", "@/copy"}}, "deny hosts/**\n", mirrored + QStringList{"vault"}},
        {"key replacement",
         {{"rotate", "@/backup-key", base.newRecipient, "@/new-key"}},
         {},
         {"vault/store", "vault/store/hosts", "vault/store/long", "vault/store/.trash/" + stamp + "/notes",
          "vault/quarantine"}},
        {"seal", {{"seal", "@/work/notes.txt"}}, {}, {"vault/quarantine"}},
        {"store listing", {{"list"}}, {}, {"vault/store", "vault/store/hosts", "vault/store/long"}},
    };

    parallel(roads.size(), [&](size_t r) {
        const Road& road = roads[r];
        SCOPED_TRACE(road.label);
        const TempDir dir;
        base.copyTo(dir);
        std::map<QString, Planted> theirs;
        QStringList ours;  // in the folders the road sweeps
        int variant = 0;
        for (const Folder& folder : folders) {
            for (const bool old : {false, true}) {
                const auto keep = [&](const QString& stem, Named named) {
                    const QByteArray bytes = "the user's " + stem.toUtf8() + (old ? " old" : " new");
                    const QString path = plant(dir.file(folder.path), stem, old, named, bytes);
                    theirs[path] = {bytes, modifiedOf(path)};
                };
                for (const QString& stem : theirStems) keep(stem, ++variant % 2 ? Named::upper : Named::lower);
                for (const QString& stem : folder.ours) {
                    const QString path = plant(dir.file(folder.path), stem, old, Named::byWriter, "part of a killed write");
                    if (road.swept.contains(folder.path)) ours << path;
                    // Named as no writer of ours names it: the user's.
                    keep(stem, ++variant % 2 ? Named::lower : Named::mixed);
                }
            }
        }
        // A file of the store's is named as the user's are in another folder.
        const QString readme = plant(dir.file("vault/store/hosts"), "README", false, Named::upper, "the user's README");
        theirs[readme] = {"the user's README", modifiedOf(readme)};

        for (QStringList args : road.calls) {
            args.replaceInStrings("@", dir.path());
            const SubprocessResult result = base.drive(dir.file("vault"), args, road.input);
            ASSERT_EQ(result.status, 0) << args.join(' ').toStdString() << ": " << result.stderrText().toStdString();
        }
        for (const auto& [path, planted] : theirs) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "gone: " << path.toStdString();
                continue;
            }
            EXPECT_EQ(file.readAll(), planted.bytes) << path.toStdString();
            const timespec now = modifiedOf(path);
            EXPECT_TRUE(now.tv_sec == planted.modified.tv_sec && now.tv_nsec == planted.modified.tv_nsec)
                << path.toStdString();
        }
        ASSERT_FALSE(ours.isEmpty());
        for (const QString& path : ours) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    });
}
