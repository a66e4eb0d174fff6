/*
 * Tests how the desktop app model starts and refreshes: dry-run rehearsals in throwaway roots,
 * loading of entries, metadata, audit and trash, warnings for damaged or unreadable parts of the
 * vault, launch arguments, settings read from storage, and the scheduled mirror copy. Each test
 * fills the fixture's vault with put, builds an AppModel through start or options, and drives it
 * with await around refresh and with scheduler->advance, so fake time decides when toasts expire
 * and when mirror runs fire. RecordingMirror takes the place of the real mirror through
 * Options::mirror where a test must count runs or force a failure.
 */
#include "support/QtPrint.h"

#include "ModelFixture.h"
#include "app/AppSettings.h"
#include "app/RehearsalRoot.h"
#include "core/KnownKeyFiles.h"
#include "core/VemraError.h"
#include "core/backup/Restorer.h"

#include <QDir>
#include <QMetaProperty>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace vemra;
using namespace vemra::test;

namespace {

// Counts mirror runs instead of copying anything.
class RecordingMirror {
public:
    // Records each destination before possibly throwing, so failed runs are counted too; the
    // returned report is what later shows up as the audit result "3 entries, 1 copied, 0 removed"
    // and as lastBackup at the fixed UTC time.
    MirrorReport sync(const Paths&, const QString& destination)
    {
        destinations.push_back(destination);
        if (failing) throw VemraError::io("cannot write " + destination);
        return {1, 0, 3, QDateTime(QDate(2026, 12, 6), QTime(13, 0, 0), Qt::UTC)};
    }
    std::vector<QString> destinations;
    bool failing = false;
};

// Returns a new QSettings handle on each call, so a test reads what is stored rather than a value
// cached in an older handle.
QSettings settings() { return AppSettings::store(); }

}  // namespace

using Startup = ModelFixture;

TEST_F(Startup, DryRunWorksOnAFreshThrowawayRootAndTouchesNothingReal)
{
    put("hosts/web1/sudo", "pw");
    // The real settings are set before start so the rehearsal can be checked to leave them
    // untouched; sync writes them out before the model reads them.
    auto s = settings();
    s.setValue("mirrorEnabled", true);
    s.setValue("mirrorDestination", home.file("mirror"));
    s.sync();
    // Snapshots of the vault and of the stored keys, compared at the end to show the rehearsal
    // touched neither.
    const auto before = vault.snapshot();
    const QStringList keysBefore = settings().allKeys();

    // Held by a shared_ptr so every copy of the hook lambda inside Options shares the one recorder
    // the test inspects.
    auto mirror = std::make_shared<RecordingMirror>();
    AppModel::Options o = options({"--dry-run"});
    o.mirror = [mirror](const Paths& paths, const QString& destination) { return mirror->sync(paths, destination); };
    AppModel& m = start(o);

    EXPECT_TRUE(m.isDryRun());
    const QString root = m.paths().root();
    // The root's name is the rehearsal prefix plus an upper-case UUID in 8-4-4-4-12 hex groups.
    static const QRegularExpression dryRoot("^vemra-dry-run-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_EQ(QFileInfo(root).path(), QDir::tempPath());
    EXPECT_TRUE(dryRoot.match(QFileInfo(root).fileName()).hasMatch()) << root.toStdString();
    // The throwaway root is private and holds only the lock that marks it live.
    const auto rootItems = [&] {
        return QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    EXPECT_EQ(rootItems(), QStringList{".rehearsal.lock"});
    // 0x0077 covers every group and other bit of QFileDevice::Permissions, so an empty result
    // means only the owner has access.
    EXPECT_EQ(QFileInfo(root).permissions() & 0x0077, QFileDevice::Permissions());
    // The throwaway root has no store, so the model needs setup and never builds a service.
    EXPECT_EQ(m.state(), AppModel::State::needsSetup("store not found at " + root +
                                                     "/store. Run scripts/bootstrap-store.sh first."));
    EXPECT_EQ(m.service(), nullptr);
    EXPECT_FALSE(m.toast());

    // The choices made in a rehearsal stay in it; no mirror run ever starts.
    m.setSidebarVisible(false);
    m.setMirrorEnabled(true);
    m.setMirrorDestination(home.file("elsewhere"));
    m.setClipboardSeconds(45);
    m.refresh();
    // Ten fake seconds is well past the 3-second mirror delay tested below, so a run would have
    // started if the rehearsal scheduled one.
    scheduler->advance(10);
    EXPECT_FALSE(m.sidebarVisible());
    EXPECT_EQ(m.clipboardSeconds(), 45);
    EXPECT_TRUE(mirror->destinations.empty());
    EXPECT_EQ(settings().allKeys(), keysBefore);
    EXPECT_EQ(settings().value("mirrorDestination").toString(), home.file("mirror"));
    EXPECT_EQ(vault.snapshot(), before);
    EXPECT_EQ(rootItems(), QStringList{".rehearsal.lock"});

    {
        // A second rehearsal in the same process gets a different root; the braces destroy it
        // before the first one is checked.
        AppModel second(options({"--dry-run"}));
        EXPECT_NE(second.paths().root(), root);
        EXPECT_TRUE(QFileInfo::exists(second.paths().root()));
    }
    // A rehearsal's root goes with it.
    model.reset();
    EXPECT_FALSE(QFileInfo::exists(root));

    // Only what a rehearsal reports reaches the shared settings.
    AppSettings rehearsal(true);
    const QDateTime at(QDate(2026, 12, 6), QTime(13, 0, 0), Qt::UTC);
    rehearsal.recordRestoreRehearsal(true, at);
    rehearsal.setSidebarVisible(false);
    EXPECT_EQ(settings().allKeys().size(), keysBefore.size() + 2);
    // The rehearsal result is stored under the true flag only, so restoreTested(false) stays
    // false.
    EXPECT_TRUE(AppSettings().restoreTested(true));
    EXPECT_FALSE(AppSettings().restoreTested(false));
    EXPECT_EQ(AppSettings().restoreTestedAt(true), at);
    EXPECT_FALSE(settings().contains("sidebarVisible"));
}

// A sweep takes the root of a killed rehearsal, hidden or not, by the name
// a rehearsal gives its root; a folder named otherwise stays, lock and all.
TEST_F(Startup, ARehearsalSweepTakesOnlyTheNamesItsRootsHave)
{
    QString uuid;
    // Makes rehearsal roots until the UUID holds a letter A to F; an all-digit UUID equals its
    // lower-case form and could not test case sensitivity.
    while (uuid == uuid.toLower()) {  // one the case changes
        TempDir elsewhere;
        const RehearsalRoot root(elsewhere.path());
        uuid = QFileInfo(root.path()).fileName().mid(RehearsalRoot::prefix.size());
    }
    const QString name = RehearsalRoot::prefix + uuid;
    QString mixed = uuid;
    // The loop above guarantees an upper-case hex letter, so indexOf finds one; lowering it gives
    // a mixed-case name that must not be swept.
    const qsizetype letter = mixed.indexOf(QRegularExpression("[A-F]"));
    mixed[letter] = mixed[letter].toLower();
    const struct {
        QString name;
        bool swept;
    } folders[]{
        {name, true},
        {"." + name, true},
        {RehearsalRoot::prefix + uuid.toLower(), false},
        {RehearsalRoot::prefix + mixed, false},
        {"." + RehearsalRoot::prefix + uuid.toLower(), false},
        {name + "-old", false},
        {RehearsalRoot::prefix + "{" + uuid + "}", false},
        {RehearsalRoot::prefix + QString(uuid).remove('-'), false},
        {RehearsalRoot::prefix + "notes", false},
    };
    TempDir dir;
    QStringList swept;
    for (const auto& f : folders) {
        // Every folder gets the lock file and a user's file, so whether the notes file survives
        // shows whether sweep took the folder.
        QDir().mkpath(dir.file(f.name));
        writeFile(dir.file(f.name + "/" + RehearsalRoot::lockName), "");
        writeFile(dir.file(f.name + "/notes"), "the user's");
        if (f.swept) swept << dir.file(f.name);
    }
    // The order of sweep's result is not fixed, so both lists are sorted before comparing; only
    // the exact name and its dot-prefixed form are swept.
    QStringList removed = RehearsalRoot::sweep(dir.path());
    removed.sort();
    swept.sort();
    EXPECT_EQ(removed, swept);
    for (const auto& f : folders) EXPECT_EQ(QFileInfo::exists(dir.file(f.name + "/notes")), !f.swept) << f.name.toStdString();
}

TEST_F(Startup, AStoreThatCannotBeOpenedNeedsSetupAndWritesNothing)
{
    TempDir empty;
    AppModel::Options o = options();
    // PASSAGE_DIR points at an empty folder, so no store exists there.
    o.environment.insert("PASSAGE_DIR", empty.path());
    AppModel& m = start(o);
    EXPECT_EQ(m.state(), AppModel::State::needsSetup("store not found at " + empty.path() +
                                                     "/store. Run scripts/bootstrap-store.sh first."));
    // Refresh and reveal still finish on a model without a store; the state stays needsSetup, no
    // toast appears, and the folder stays empty.
    await([&](auto done) { m.refresh(done); });
    await([&](auto done) { m.reveal(EntryName("x"), done); });
    EXPECT_EQ(m.state().kind, AppModel::State::Kind::needsSetup);
    EXPECT_FALSE(m.toast());
    EXPECT_TRUE(QDir(empty.path()).isEmpty());

}

TEST_F(Startup, RefreshLoadsEntriesMetadataAuditAndTrash)
{
    Metadata web;
    web.set("host", "web1.example");
    web.set("username", "root");
    put("hosts/web1/sudo", "pw1", web);
    put("notes/wifi", "secret");
    put("accounts/mail", "mail-pw");
    Audit(vault.paths()).record(Caller::agent("claude"), "show", "notes/wifi", "", "allowed");
    Audit(vault.paths()).record(Caller::human(), "copy", "accounts/mail", "", "app");
    // With false the entry goes to the trash, giving the single trash row checked below.
    vault.store(scheduler->clock()).remove(EntryName("accounts/mail"), false);

    AppModel::Options o = options();
    AppModel* seen = nullptr;
    // Built directly so its state can be seen as loading before the first refresh ends; the spy
    // then waits up to 60 seconds for refreshFinished.
    model = std::make_unique<AppModel>(o);
    seen = model.get();
    EXPECT_EQ(seen->state(), AppModel::State::loading());
    QSignalSpy finished(seen, &AppModel::refreshFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 60000));
    AppModel& m = *model;

    EXPECT_EQ(m.state(), AppModel::State::ready());
    EXPECT_EQ(names(m.entries()), QStringList({"hosts/web1/sudo", "notes/wifi"}));
    ASSERT_TRUE(m.metadata().contains(EntryName("hosts/web1/sudo")));
    EXPECT_EQ(m.metadata().value(EntryName("hosts/web1/sudo"))["host"], "web1.example");
    ASSERT_EQ(m.auditRecords().size(), 2);
    // Records come newest first: the copy record written second leads.
    EXPECT_EQ(m.auditRecords()[0].entry, "accounts/mail");  // newest first
    EXPECT_EQ(m.auditRecords()[1].caller, "claude");
    ASSERT_EQ(m.trashRows().size(), 1);
    EXPECT_EQ(m.trashRows()[0].name.value(), "accounts/mail");
    // The row id is the trash stamp in seconds, a bar, then the entry name; the stamp comes from
    // the scheduler's fake clock passed to the store.
    EXPECT_EQ(m.trashRows()[0].id, TrashRow::secondsText(double(scheduler->now().toSecsSinceEpoch())) + "|accounts/mail");
    EXPECT_EQ(m.selection(), EntryName("hosts/web1/sudo"));
    EXPECT_EQ(m.currentBackupRecipients(), QStringList({vault.backupRecipient()}));
    EXPECT_EQ(m.backupKeyCount(), 1);
    EXPECT_FALSE(m.trustedCircle());
    EXPECT_TRUE(m.trustedCurrent());
    EXPECT_FALSE(m.toast());

    // A selected entry removed elsewhere gives way to the first listed one.
    m.setSelection(EntryName("notes/wifi"));
    // Removed behind the model's back; the next refresh falls back to the first listed entry.
    vault.store(scheduler->clock()).remove(EntryName("notes/wifi"), true);
    await([&](auto done) { m.refresh(done); });
    EXPECT_EQ(m.selection(), EntryName("hosts/web1/sudo"));
}

TEST_F(Startup, DamagedMetadataCostsItsEntryOneWarningAtEachRefresh)
{
    put("notes/wifi", "secret");
    put("notes/other", "x");
    AppModel& m = start();
    ASSERT_EQ(m.state(), AppModel::State::ready());
    EXPECT_FALSE(m.toast());
    const QString file = vault.paths().store() + "/notes/wifi.meta.age";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 200 bytes of 'z' replace the encrypted metadata, so it can no longer be read.
    f.write(QByteArray(200, 'z'));
    f.close();

    // Each refresh warns again for the damaged file while still listing the entry; 8.1 fake
    // seconds outlasts the toast.
    for (int refresh = 0; refresh < 2; ++refresh) {
        await([&](auto done) { m.refresh(done); });
        EXPECT_EQ(m.state(), AppModel::State::ready());
        EXPECT_EQ(names(m.entries()), QStringList({"notes/other", "notes/wifi"}));
        ASSERT_TRUE(m.toast());
        EXPECT_TRUE(m.toast()->isError);
        EXPECT_EQ(m.toast()->text, "Cannot read the metadata of notes/wifi; the rest of the vault is shown.");
        scheduler->advance(8.1);
        EXPECT_FALSE(m.toast());
    }

    // Written again with its metadata, it is whole: no more warnings.
    vault.store(scheduler->clock()).write(EntryName("notes/wifi"), std::nullopt, Metadata{});
    await([&](auto done) { m.refresh(done); });
    EXPECT_FALSE(m.toast());
}

// Metadata files that belong to no entry, in the store or its trash, are
// named by the refresh's warning.
TEST_F(Startup, LoneMetadataIsNamed)
{
    put("notes/x", "s");
    put("old", "s");
    Store store = vault.store(scheduler->clock());
    // remove with false returns the trash folder of the removed entry, used to build the expected
    // path.
    const QString stamp = *store.remove(EntryName("old"), false);
    // Deleting the secret files leaves their .meta.age files without an entry, in the store and in
    // the trash.
    ASSERT_TRUE(QFile::remove(store.secretURL(EntryName("notes/x"))));
    ASSERT_TRUE(QFile::remove(stamp + "/old.age"));
    AppModel& m = start();
    EXPECT_EQ(m.state(), AppModel::State::ready());
    EXPECT_TRUE(m.entries().isEmpty());
    EXPECT_EQ(toastText(), "Metadata without its entry: notes/x.meta.age, .trash/" + QFileInfo(stamp).fileName() +
                               "/old.meta.age.");
}

// An unfinished change whose record cannot be used is set aside and named
// by one refresh's warning, not by every one.
TEST_F(Startup, ASetAsideChangeIsNamedOnce)
{
    put("a", "s");
    const QString change = vault.paths().store() + "/.pending/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    ASSERT_TRUE(QDir().mkpath(change));
    // Truncated JSON makes the change's record unusable.
    test::writeFile(change + "/operation.json", "{\"operation\": ");
    AppModel& m = start();
    EXPECT_EQ(m.state(), AppModel::State::ready());
    EXPECT_EQ(toastText(), "Unfinished changes that could not be used were set aside in " + vault.paths().store() +
                               "/.set-aside: 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.");
    m.dismissToast();
    // After the toast is dismissed, a refresh finds nothing new to report, so no toast text comes
    // back.
    await([&](auto done) { m.refresh(done); });
    EXPECT_EQ(toastText(), "<none>");
}

// A restore killed after its store was in place leaves its mark; the next
// start removes it, so the welcome page never names a finished restore.
TEST_F(Startup, TheMarkOfARestoreBesideItsStoreGoes)
{
    put("a", "s");
    const QString mark = vault.root() + "/" + Restorer::unfinishedMarker;
    // The mark lists identities among what the restore made; the start removes the mark but keeps
    // the identity file.
    test::writeFile(mark, "{\"made\":[\"identities\"]}");
    start();
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_TRUE(QFile::exists(vault.paths().secretIdentity()));
}

// One that cannot be set aside either (a file or a link where the set-aside
// folder belongs) stays where it is and is named by every refresh.
TEST_F(Startup, AChangeThatCannotBeSetAsideIsStillNamed)
{
    put("a", "s");
    const QString store = vault.paths().store();
    const QString change = store + "/.pending/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    // Each blocker puts a plain file or a link where the set-aside folder would be, so setting the
    // change aside fails.
    const std::pair<const char*, std::function<void()>> blockers[] = {
        {"a file", [&] { test::writeFile(store + "/.set-aside", "mine"); }},
        {"a link", [&] { ASSERT_TRUE(QFile::link(vault.root(), store + "/.set-aside")); }},
    };
    for (const auto& [what, block] : blockers) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QDir().mkpath(change));
        test::writeFile(change + "/operation.json", "{\"operation\": ");
        block();
        AppModel& m = start();
        const QString text =
            "Unfinished changes that could not be used could not be set aside: " + change + ".";
        // Unlike a change set aside, this one is named again after dismissal, since it stays under
        // .pending.
        EXPECT_EQ(toastText(), text);
        m.dismissToast();
        await([&](auto done) { m.refresh(done); });
        EXPECT_EQ(toastText(), text);
        EXPECT_TRUE(QFile::exists(change + "/operation.json"));
        // Clears the blocker and the pending change so the next case starts from the same store.
        QFile::remove(store + "/.set-aside");
        QDir(store + "/.pending").removeRecursively();
    }
}

// Permissions bind only an unprivileged user (root reads every folder): as
// root, the test runs itself again as uid 65534, on a vault of that user,
// from copies of itself and the plug-in in a folder that user can enter (the
// build tree may lie in one it cannot).
TEST_F(Startup, AnUnreadableFolderCostsItsEntriesOneWarningAndNoIndex)
{
    // As root the test cannot see a permission failure, so it reruns only itself as uid 65534
    // through setpriv and checks that run's output.
    if (::geteuid() == 0) {
        QTemporaryDir reachable(QStringLiteral("/tmp/vemra-test.XXXXXX"));
        ASSERT_TRUE(reachable.isValid());
        // The temporary folder is opened to 0755 so uid 65534 can reach the copied test binary and
        // plug-in.
        ASSERT_EQ(::chmod(QFile::encodeName(reachable.path()).constData(), 0755), 0);
        const QString self = reachable.filePath("test");
        ASSERT_TRUE(QFile::copy(QFileInfo("/proc/self/exe").canonicalFilePath(), self));
        ASSERT_TRUE(QFile::copy(PluginVault::pluginDir + "/age-plugin-se", reachable.filePath("age-plugin-se")));
        // A relative link, so age-plugin-tag resolves to the copy in the same folder.
        ASSERT_TRUE(QFile::link("age-plugin-se", reachable.filePath("age-plugin-tag")));
        const SubprocessResult r = Subprocess::run(
            "/usr/bin/setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", self,
             "--gtest_filter=Startup.AnUnreadableFolderCostsItsEntriesOneWarningAndNoIndex"},
            {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}, {"TMPDIR", "/tmp"},
             {"QT_QPA_PLATFORM", "offscreen"}, {"VEMRA_TEST_PLUGIN_DIR", reachable.path()}});
        EXPECT_EQ(r.status, 0) << r.stdoutText().toStdString() << r.stderrText().toStdString();
        EXPECT_TRUE(r.stdoutText().contains("[  PASSED  ] 1 test")) << r.stdoutText().toStdString();
        return;
    }
    for (const char* name : {"g1/a", "g1/b", "top"}) put(name, "s");
    AppModel& m = start();
    ASSERT_EQ(m.state(), AppModel::State::ready());
    EXPECT_FALSE(m.toast());
    const QByteArray index = readFile(vault.paths().metadataIndex());
    const QByteArray g1 = (vault.paths().store() + "/g1").toUtf8();
    // Mode 0 makes g1 unreadable to the unprivileged user, so its entries drop out of the listing.
    ASSERT_EQ(::chmod(g1.constData(), 0), 0);

    await([&](auto done) { m.refresh(done); });
    EXPECT_EQ(m.state(), AppModel::State::ready());
    EXPECT_EQ(names(m.entries()), QStringList{"top"});
    ASSERT_TRUE(m.toast());
    EXPECT_TRUE(m.toast()->isError);
    EXPECT_EQ(m.toast()->text, "Cannot read the folder g1 (Permission denied); the rest of the vault is shown.");
    scheduler->advance(8.1);
    EXPECT_FALSE(m.toast());
    // The metadata index is left byte for byte as before, so entries hidden by the failure are not
    // dropped from it.
    EXPECT_EQ(readFile(vault.paths().metadataIndex()), index);

    // Once readable again, a refresh lists g1's entries and warns no more.
    ASSERT_EQ(::chmod(g1.constData(), 0700), 0);
    await([&](auto done) { m.refresh(done); });
    EXPECT_EQ(names(m.entries()), QStringList({"g1/a", "g1/b", "top"}));
    EXPECT_FALSE(m.toast());
}

TEST_F(Startup, LaunchArguments)
{
    put("notes/wifi", "secret");
    {
        AppModel& m = start({"--new"});
        EXPECT_TRUE(m.creating());
        EXPECT_FALSE(m.paletteShown());
        EXPECT_EQ(m.selection(), std::nullopt);  // the form is open: nothing selected
    }
    {
        // Repeated and mixed flags: the palette and the importer page show, the new-entry form
        // does not open, and nothing is selected.
        AppModel& m = start({"--new", "--import", "--palette", "--import"});
        EXPECT_FALSE(m.creating());
        EXPECT_TRUE(m.paletteShown());
        EXPECT_EQ(m.sidebar(), SidebarItem::importer());
        EXPECT_EQ(m.selection(), std::nullopt);
    }
}

TEST_F(Startup, SettingsDefaultsWrongTypesAndRanges)
{
    {
        AppModel& m = start();
        EXPECT_FALSE(m.mirrorEnabled());
        EXPECT_EQ(m.mirrorDestination(), std::nullopt);
        EXPECT_TRUE(m.sidebarVisible());
        EXPECT_EQ(m.lastBackup(), std::nullopt);
        EXPECT_EQ(m.lastBackupEntries(), 0);
        EXPECT_EQ(m.revealSeconds(), 30);
        EXPECT_EQ(m.clipboardSeconds(), 20);
        m.setSidebarVisible(false);
        // The choice is stored at once, as the string "false".
        EXPECT_EQ(settings().value("sidebarVisible").toString(), "false");
    }
    auto s = settings();
    s.setValue("sidebarVisible", "yes");
    s.setValue("mirrorEnabled", "1");
    s.setValue("clipboardSeconds", "abc");
    // Wrong types fall back to defaults, an out-of-range reveal time is capped at 300, and "12" as
    // a string still reads as 12.
    s.setValue("revealSeconds", 100000);
    s.setValue("lastBackup", "last week");
    s.setValue("lastBackupEntries", "12");
    s.sync();
    {
        AppModel& m = start();
        EXPECT_TRUE(m.sidebarVisible());
        EXPECT_FALSE(m.mirrorEnabled());
        EXPECT_EQ(m.clipboardSeconds(), 20);
        EXPECT_EQ(m.revealSeconds(), 300);
        EXPECT_EQ(m.lastBackup(), std::nullopt);
        EXPECT_EQ(m.lastBackupEntries(), 12);
        m.setMirrorDestination(home.file("m"));
        EXPECT_EQ(settings().value("mirrorDestination").toString(), home.file("m"));
        // Setting no destination removes the key rather than storing an empty value.
        m.setMirrorDestination(std::nullopt);
        EXPECT_FALSE(settings().contains("mirrorDestination"));
    }
    // No synced folder is taken for a default, not even the macOS one.
    QDir().mkpath(home.path() + "/Library/Mobile Documents/com~apple~CloudDocs");
    settings().remove("mirrorEnabled");
    AppModel& m = start();
    EXPECT_FALSE(m.mirrorEnabled());
    EXPECT_EQ(m.mirrorDestination(), std::nullopt);
}

TEST_F(Startup, SwitchingTheMirrorOnCopiesTheVaultAtOnce)
{
    put("notes/wifi", "secret");
    put("hosts/web1/sudo", "pw");
    AppModel& m = start();
    m.setMirrorDestination(home.file("mirror"));
    // A destination alone schedules nothing while mirroring is off.
    scheduler->advance(0);
    EXPECT_FALSE(m.backingUp());  // off: nothing ran
    m.setMirrorEnabled(true);
    scheduler->advance(0);
    // Switching on starts a run on the next scheduler turn; the real mirror copies in the
    // background, so the test waits in real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.lastBackupEntries() == 2 && !m.backingUp(); }, 60000));
    EXPECT_TRUE(QFileInfo(home.file("mirror/manifest.json")).isFile());
    EXPECT_EQ(vault.decrypt(home.file("mirror/vault/notes/wifi.age")), "secret");
    EXPECT_EQ(m.backupError(), std::nullopt);
    const auto [verb, entry, command, result] = auditLines().back();
    EXPECT_EQ(verb, "backup");
    EXPECT_EQ(command, home.file("mirror"));
    EXPECT_TRUE(QRegularExpression("^2 entries, [0-9]+ copied, 0 removed$").match(result).hasMatch()) << result.toStdString();

    // A destination inside the vault is refused and said so, quietly.
    m.setMirrorDestination(vault.paths().store() + "/mirror");
    scheduler->advance(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.backupError().has_value() && !m.backingUp(); }, 60000));
    EXPECT_FALSE(m.toast());
}

TEST_F(Startup, MirrorRunsOnce3SecondsAfterABurstOfRefreshes)
{
    put("notes/wifi", "secret");
    QDir().mkpath(home.file("mirror"));
    // Only the dated file's content matches the digest registered as the vault's key file; x.AGE
    // with its upper-case extension is listed in neither list.
    test::writeFile(home.file("mirror/vemra-backup-key-2026-12-06.age"), "key");
    test::writeFile(home.file("mirror/B.age"), "k");
    test::writeFile(home.file("mirror/x.AGE"), "key");
    KnownKeyFiles::add(vault.paths(), KnownKeyFiles::digest("key"), vault.backupRecipient());
    auto s = settings();
    s.setValue("mirrorEnabled", true);
    s.setValue("mirrorDestination", home.file("mirror"));
    s.sync();
    auto mirror = std::make_shared<RecordingMirror>();
    AppModel::Options o = options();
    o.mirror = [mirror](const Paths& paths, const QString& destination) { return mirror->sync(paths, destination); };
    AppModel& m = start(o);
    // Only the vault's own key file counts; another ".age" file is named apart.
    EXPECT_EQ(m.keyFilesInMirror(), QStringList{home.file("mirror/vemra-backup-key-2026-12-06.age")});
    EXPECT_EQ(m.unknownFilesInMirror(), QStringList{home.file("mirror/B.age")});

    // Refreshes at fake seconds 2 and 4 each push the run 3 seconds ahead: at 6.9 nothing has run,
    // at 7.1 exactly one run has.
    scheduler->advance(2);
    await([&](auto done) { m.refresh(done); });
    scheduler->advance(2);
    await([&](auto done) { m.refresh(done); });
    scheduler->advance(2.9);
    EXPECT_TRUE(mirror->destinations.empty());
    scheduler->advance(0.2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.backingUp() && m.lastBackupEntries() == 3; }, 60000));
    EXPECT_EQ(mirror->destinations, std::vector<QString>{home.file("mirror")});
    EXPECT_EQ(m.lastBackup(), QDateTime(QDate(2026, 12, 6), QTime(13, 0, 0), Qt::UTC));
    EXPECT_EQ(settings().value("lastBackupEntries").toString(), "3");
    // The audit result text comes from the recorder's report; the entry column is empty for a
    // backup.
    EXPECT_EQ(auditLines(), std::vector<AuditLine>({{"backup", "", home.file("mirror"), "3 entries, 1 copied, 0 removed"}}));
    EXPECT_FALSE(m.toast());

    // A quiet run that fails says so in backupError only.
    mirror->failing = true;
    await([&](auto done) { m.refresh(done); });
    scheduler->advance(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.backupError().has_value() && !m.backingUp(); }, 60000));
    // The thrown error's text becomes backupError, and the entry count from the last good run
    // stays.
    EXPECT_EQ(m.backupError(), "cannot write " + home.file("mirror"));
    EXPECT_FALSE(m.toast());
    EXPECT_EQ(m.lastBackupEntries(), 3);

    // Off: nothing is scheduled, and a run scheduled before is dropped.
    await([&](auto done) { m.refresh(done); });
    m.setMirrorEnabled(false);
    await([&](auto done) { m.refresh(done); });
    scheduler->advance(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(mirror->destinations.size(), 2u);
}

TEST_F(Startup, EveryPublishedFieldAnnouncesItsChanges)
{
    AppModel& m = start();
    const QMetaObject* meta = m.metaObject();
    QStringList names;
    // From propertyOffset on, only properties AppModel itself declares are checked, not those
    // inherited from QObject.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        names << p.name();
        EXPECT_TRUE(p.hasNotifySignal()) << p.name();
        EXPECT_TRUE(p.read(&m).isValid()) << p.name();
    }
    // The number of published properties; adding or removing one must update this count.
    EXPECT_EQ(names.size(), 47);

    QSignalSpy selection(&m, &AppModel::selectionChanged), sidebar(&m, &AppModel::sidebarChanged),
        visible(&m, &AppModel::sidebarVisibleChanged);
    // A write through the meta-property goes through the setter and emits sidebarVisibleChanged
    // once.
    ASSERT_TRUE(meta->property(meta->indexOfProperty("sidebarVisible")).write(&m, false));
    EXPECT_FALSE(m.sidebarVisible());
    m.setSidebar(SidebarItem::trash());
    EXPECT_EQ(visible.count(), 1);
    EXPECT_EQ(sidebar.count(), 1);
    // With an empty vault no entry was selected, so changing the sidebar has no selection to
    // clear.
    EXPECT_EQ(selection.count(), 0);  // there was none to clear
}

TEST_F(Startup, ConnectingAgainAfterSetupLoadsTheVault)
{
    put("notes/wifi", "secret");
    const QString store = vault.paths().store();
    // The store is moved aside so the first start needs setup; moving it back and calling connect
    // builds a service.
    ASSERT_TRUE(QDir().rename(store, store + ".aside"));
    AppModel& m = start();
    EXPECT_EQ(m.state().kind, AppModel::State::Kind::needsSetup);
    ASSERT_TRUE(QDir().rename(store + ".aside", store));
    m.connect();
    EXPECT_NE(m.service(), nullptr);
    // connect alone does not change the state; only the refresh that follows loads the vault.
    EXPECT_EQ(m.state().kind, AppModel::State::Kind::needsSetup);  // until a refresh ends
    await([&](auto done) { m.refresh(done); });
    EXPECT_EQ(m.state(), AppModel::State::ready());
    EXPECT_EQ(names(m.entries()), QStringList({"notes/wifi"}));
    EXPECT_EQ(m.selection(), EntryName("notes/wifi"));
}

TEST_F(Startup, TheSavedScanIsReadOnceAndPointsAtTheFirstPendingFile)
{
    put("notes/wifi", "secret");
    ScanResult scan;
    scan.roots = {home.path()};
    scan.startedAt = scan.finishedAt = QDateTime(QDate(2026, 12, 6), QTime(12, 0, 0), Qt::UTC);
    scan.candidates = {ScanCandidate("/home/u/a.txt", 3, 10, CandidateKind::password, "hu****", {}, "pw = •••", "notes/a"),
                       ScanCandidate("/home/u/b.txt", 1, 2, CandidateKind::apiToken, "gh****", {}, "gh****", "access/b")};
    // The first candidate is marked skipped, so the import selection points at the second
    // candidate's file.
    scan.decisions.insert(scan.candidates[0].id(), CandidateDecision::skipped());
    const QString file = vault.root() + "/scan.meta.age";
    // The scan is saved encrypted to the metadata recipients at the vault root, where the model
    // looks for it at start.
    vault.store().writeEncrypted(toBytes(QByteArrayView(scan.toJsonBytes())), file,
                                 vault.paths().store() + "/.age-recipients.meta");

    AppModel& m = start();
    ASSERT_TRUE(m.scanResult());
    EXPECT_EQ(*m.scanResult(), scan);
    EXPECT_EQ(m.importFileSelection(), "/home/u/b.txt");

    // Read once: a later refresh keeps what the model holds.
    m.setImportFileSelection(std::nullopt);
    QFile::remove(file);
    await([&](auto done) { m.refresh(done); });
    EXPECT_EQ(*m.scanResult(), scan);
    EXPECT_EQ(m.importFileSelection(), std::nullopt);
}

TEST_F(Startup, AnUnreadableSavedScanCountsAsNone)
{
    put("notes/wifi", "secret");
    // A file that is not age data is taken as no saved scan, with no warning and the state ready.
    test::writeFile(vault.root() + "/scan.meta.age", "not an age file");
    AppModel& m = start();
    EXPECT_EQ(m.state(), AppModel::State::ready());
    EXPECT_FALSE(m.scanResult());
    EXPECT_FALSE(m.toast());
}
