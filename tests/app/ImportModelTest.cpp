/*
 * Tests the import side of AppModel: scanning folders for secrets, listing files that still have
 * candidates, recording decisions, importing values into the vault, and sealing files into
 * quarantine. The ImportModel fixture adds helpers to ModelFixture. They run a scan and wait for
 * it, drain thread-pool workers and then a model refresh, read the saved scan back through a fresh
 * ScanStore, filter audit lines by verb, and wait for an import callback. Each test either saves a
 * ScanResult before starting the model or plants real files under the test home and scans them. It
 * then checks the file list, the selection, toasts, audit lines and what was stored. Every wait
 * polls with QTest::qWaitFor under the shared patience limit.
 */
#include "support/QtPrint.h"

#include "ModelFixture.h"
#include "scan/Fixtures.h"
#include "scan/TokenPieces.h"

#include "core/scan/results/Quarantine.h"
#include "core/scan/results/ScanStore.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

using namespace vemra;
using namespace vemra::test;

namespace {

// Writes a file, making its folders.
void plant(const QString& path, const QByteArray& contents, int mode = 0600)
{
    // The parent folder is made first so writeFile works for nested paths such as bulk/f12.txt.
    // QDir::mkpath also succeeds when the folder already exists, so many files can be planted into
    // one folder.
    QDir().mkpath(QFileInfo(path).path());
    writeFile(path, contents, mode);
}

// Work on the vault worker and text read from pictures take what the machine
// gives them; the test's own time limit bounds the wait.
constexpr int patience = 25 * 60 * 1000;

// Rendered into an image and expected back unchanged from candidateValue, so each character must
// survive text recognition exactly.
const QString ocrPassword = QStringLiteral("Hd7bQ2eR9tAf");  // no 1, l, I, 0 or O

// Only the path and line vary, so candidates in one file are told apart by their line.
// FilesCountsSelectionAndDecisions relies on this when it decides the first and third candidates
// separately.
ScanCandidate made(const QString& path, int line)
{
    return ScanCandidate(path, line, 1, CandidateKind::password, QString(8, QChar(0x2022)) + " 12 chars", {}, "password: x",
                         "accounts/x/login");
}

// Flattens the list to "path pending/total" strings so a whole list compares in one EXPECT_EQ and
// prints readably. For example, a file with two candidates and one decided reads "/x/a.txt 1/2".
QStringList files(const QList<AppModel::ScanFile>& list)
{
    QStringList out;
    for (const AppModel::ScanFile& f : list) out << QStringLiteral("%1 %2/%3").arg(f.path).arg(f.pending).arg(f.total);
    return out;
}

}  // namespace

// Fixture for the import tests; every helper blocks until the model's asynchronous work has
// answered, or fails the test after patience.
class ImportModel : public ModelFixture {
protected:
    // Starts from the fixture's options and sets extraction to the build-time VEMRA_EXTRACT_PATH
    // paired with patience, so image-reading scans have their extractor.
    AppModel::Options importOptions(QStringList arguments = {}) const
    {
        AppModel::Options o = options(std::move(arguments));
        o.extraction = {QStringLiteral(VEMRA_EXTRACT_PATH), patience};
        return o;
    }

    // Starts a scan and waits for its result.
    void scan(const ScanScope& scope, bool readImages = false)
    {
        QSignalSpy finished(model.get(), &AppModel::scanningChanged);
        model->startScan(scope, readImages);
        // startScan must set scanning at once; otherwise the wait below would succeed before any
        // work ran.
        ASSERT_TRUE(model->scanning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->scanning(); }, patience));
        // Scanning turning false does not mean saves have ended, so settle drains them before the
        // test reads the store.
        settle();
    }

    // Lets every queued save and scan worker end.
    void settle()
    {
        // Blocks until the global pool has no running work. A refresh is then requested and its
        // callback awaited, so the test reads state only after that refresh completes.
        QThreadPool::globalInstance()->waitForDone();
        bool done = false;
        model->refresh([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, patience));
    }

    // Reads the store from disk with a new ScanStore on the vault's paths and Age, independent of
    // the model; nullopt means nothing loadable was saved.
    std::optional<ScanResult> stored() const { return ScanStore(vault.paths(), Age(vault.environment())).load(); }

    // Keeps audit lines whose first field is the verb, in their original order, so tests can
    // compare whole sequences.
    std::vector<AuditLine> linesOf(const QString& verb) const
    {
        std::vector<AuditLine> out;
        for (const AuditLine& l : auditLines())
            if (std::get<0>(l) == verb) out.push_back(l);
        return out;
    }

    // Passes empty third and fourth arguments. With value left as nullopt, the scanned value is
    // imported, as the AWS secret check shows. Returns false both on refusal and on timeout, and a
    // timeout also fails the EXPECT.
    bool awaitImport(const ScanCandidate& c, const QString& name, const std::optional<QString>& value = std::nullopt)
    {
        std::optional<bool> imported;
        model->importCandidate(c, name, {}, QString(), value, [&](bool ok) { imported = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return imported.has_value(); }, patience));
        return imported.value_or(false);
    }

    // Decrypts store()/<name>.age; for example, "access/aws/keys" reads
    // store()/access/aws/keys.age.
    QString secretOf(const QString& name) const { return vault.decrypt(vault.paths().store() + "/" + name + ".age"); }
};

TEST_F(ImportModel, FilesCountsSelectionAndDecisions)
{
    AppModel& m = start(importOptions());
    // No scan yet.
    EXPECT_TRUE(m.scanFiles().isEmpty());
    EXPECT_TRUE(m.candidates("/x/a.txt").isEmpty());
    // With no scan loaded, neither selecting nor deciding may create a selection or a result.
    m.selectNextFileIfNeeded();
    EXPECT_EQ(m.importFileSelection(), std::nullopt);
    m.decide(made("/x/a.txt", 1), CandidateDecision::skipped());
    EXPECT_FALSE(m.scanResult());
    // Dropping the model lets the next start load the result saved below.
    model.reset();

    // Found in the order a, b, a.
    ScanResult result;
    result.roots = {"/x"};
    result.startedAt = result.finishedAt = QDateTime(QDate(2026, 12, 6), QTime(12, 0), Qt::UTC);
    result.filesScanned = 3;
    result.candidates = {made("/x/a.txt", 1), made("/x/b.txt", 1), made("/x/a.txt", 5)};
    // Saved before the model starts, so the model loads it at startup instead of scanning.
    ScanStore(vault.paths(), Age(vault.environment())).save(result);
    start(importOptions());
    AppModel& n = *model;
    EXPECT_EQ(n.importFileSelection(), "/x/a.txt");  // the first pending candidate's
    // Files follow first appearance: a comes before b even though a's second candidate was found
    // last, and a counts 2 pending of 2.
    EXPECT_EQ(files(n.scanFiles()), (QStringList{"/x/a.txt 2/2", "/x/b.txt 1/1"}));
    EXPECT_EQ(n.candidates("/x/a.txt"), (QList<ScanCandidate>{result.candidates[0], result.candidates[2]}));
    // Matching is by exact path, not prefix.
    EXPECT_TRUE(n.candidates("/x/a").isEmpty());

    n.decide(result.candidates[0], CandidateDecision::skipped());
    EXPECT_EQ(files(n.scanFiles()), (QStringList{"/x/a.txt 1/2", "/x/b.txt 1/1"}));
    n.decide(result.candidates[2], CandidateDecision::imported("accounts/x/login"));
    // A second decision on the same candidate replaces the first rather than adding one.
    n.decide(result.candidates[2], CandidateDecision::skipped());  // the last decision holds
    EXPECT_EQ(n.scanResult()->decisions.value(result.candidates[2].id()), CandidateDecision::skipped());
    // With processed candidates hidden, a file whose candidates are all decided leaves the list.
    EXPECT_EQ(files(n.scanFiles()), QStringList{"/x/b.txt 1/1"});

    // A selection the list still shows stays; otherwise the first file.
    struct Case {
        bool showProcessed;
        std::optional<QString> before, after;
    };
    // Trace: hidden processed and a selected gives b, since a is no longer listed. Shown processed
    // keeps a (0/2). A file that is gone, or no selection, falls back to b, the first listed.
    const Case cases[] = {
        {false, "/x/a.txt", "/x/b.txt"}, {true, "/x/a.txt", "/x/a.txt"}, {false, "/x/gone.txt", "/x/b.txt"},
        {false, std::nullopt, "/x/b.txt"}, {true, "/x/b.txt", "/x/b.txt"},
    };
    for (const Case& c : cases) {
        n.setShowProcessedCandidates(c.showProcessed);
        n.setImportFileSelection(c.before);
        n.selectNextFileIfNeeded();
        EXPECT_EQ(n.importFileSelection(), c.after) << c.before.value_or("none").toStdString() << " " << c.showProcessed;
    }
    n.setShowProcessedCandidates(true);
    // Showing processed candidates brings a back, with all of its candidates decided.
    EXPECT_EQ(files(n.scanFiles()), (QStringList{"/x/a.txt 0/2", "/x/b.txt 1/1"}));
    n.setShowProcessedCandidates(false);
    n.decide(result.candidates[1], CandidateDecision::skipped());
    EXPECT_TRUE(n.scanFiles().isEmpty());
    n.selectNextFileIfNeeded();
    // Once every candidate is decided, the list is empty and nothing stays selected.
    EXPECT_EQ(n.importFileSelection(), std::nullopt);
    // Decisions alone write no "scan" audit line; only a finished scan does.
    EXPECT_TRUE(linesOf("scan").empty());

    // Every decision was saved, in order: the store holds the last state.
    settle();
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->decisions, n.scanResult()->decisions);
}

// A file that only waits for its seal is not where the review goes on:
// the next file to review is.
TEST_F(ImportModel, TheSelectionMovesOnToAFileToReview)
{
    // Each file is planted so it exists on disk; a still holds the value already imported from it.
    const QString a = home.file("x/a.txt"), b = home.file("x/b.txt"), c = home.file("x/c.txt");
    for (const QString& file : {a, b, c}) plant(file, "password: x\n");
    ScanResult result;
    result.roots = {home.file("x")};
    result.startedAt = result.finishedAt = QDateTime(QDate(2026, 12, 6), QTime(12, 0), Qt::UTC);
    result.filesScanned = 3;
    result.candidates = {made(a, 1), made(b, 1), made(c, 1)};
    result.decisions.insert(result.candidates[0].id(), CandidateDecision::imported("accounts/x/login"));
    ScanStore(vault.paths(), Age(vault.environment())).save(result);
    AppModel& m = start(importOptions());
    // a shows 0/1 because its only candidate was imported and the file still exists; b and c each
    // wait for one decision.
    EXPECT_EQ(files(m.scanFiles()), (QStringList{a + " 0/1", b + " 1/1", c + " 1/1"}));
    m.setImportFileSelection(b);
    m.decide(result.candidates[1], CandidateDecision::skipped());
    m.selectNextFileIfNeeded();
    // c is picked after b, not a, even though a is listed first, because a has nothing left to
    // review.
    EXPECT_EQ(m.importFileSelection(), c);
    m.decide(result.candidates[2], CandidateDecision::skipped());
    m.selectNextFileIfNeeded();
    // With nothing left to review anywhere, the selection falls back to a, which is still listed.
    EXPECT_EQ(m.importFileSelection(), a);
}

TEST_F(ImportModel, AScanPublishesAuditsAndSavesItsResult)
{
    plant(home.file("notes/keys.txt"), ("aws_access_key_id = " + awsKeyID() + "\naws_secret_access_key = " + awsSecretKey() +
                                            "\n\npassword: \"correct horse battery staple\"\n\nBackup codes:\n1. 4821-9930\n"
                                            "2. 7734-0042\n3. 1298-5521\n4. 6617-3385\n5. 9043-2276\n")
                                               .toUtf8());
    // Four hundred and fifty files: reports after 200 and 400, and the final one.
    for (int i = 0; i < 450; ++i) plant(home.file(QStringLiteral("bulk/f%1.txt").arg(i)), "nothing here\n");
    // One file with secrets plus 450 empty ones gives 451 files scanned.
    AppModel& m = start(importOptions());
    QList<ScanProgress> reports;
    // Records each non-empty progress report so their number and counts can be checked.
    QObject::connect(&m, &AppModel::scanProgressChanged, [&] {
        if (m.scanProgress()) reports << *m.scanProgress();
    });
    // A default ScanScope scans the home, as the roots check below shows.
    scan(ScanScope{});

    ASSERT_TRUE(m.scanResult());
    const ScanResult r = *m.scanResult();  // a copy: the model goes below
    EXPECT_EQ(r.roots, QStringList{home.path()});
    EXPECT_EQ(r.filesScanned, 451);
    QStringList kinds;
    for (const ScanCandidate& c : r.candidates) kinds << candidateKind::rawValue(c.kind());
    // Three candidates: one for the AWS key pair, one password and one block of recovery codes.
    EXPECT_EQ(kinds, (QStringList{"awsAccessKey", "password", "recoveryCodes"}));
    // "correct horse battery staple" is 7+1+5+1+7+1+6 = 28 characters, which the mask reports.
    EXPECT_EQ(r.candidates[1].masked(), QString(8, QChar(0x2022)) + " 28 chars");
    EXPECT_EQ(m.importFileSelection(), home.file("notes/keys.txt"));
    EXPECT_EQ(files(m.scanFiles()), QStringList{home.file("notes/keys.txt") + " 3/3"});
    // Reports come after 200 and 400 files and once at the end with 451; the final one has no
    // current path.
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0].filesScanned, 200);
    EXPECT_EQ(reports[1].filesScanned, 400);
    EXPECT_EQ(reports[2].filesScanned, 451);
    EXPECT_EQ(reports[2].candidates, 3);
    EXPECT_EQ(reports[2].currentPath, QString());
    EXPECT_EQ(m.scanProgress()->filesScanned, 451);
    EXPECT_EQ(linesOf("scan"), (std::vector<AuditLine>{{"scan", "", home.path(), "3 candidates in 451 files"}}));
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->candidates, r.candidates);

    // A new model on the vault shows it.
    model.reset();
    start(importOptions());
    ASSERT_TRUE(model->scanResult());
    EXPECT_EQ(model->scanResult()->candidates, r.candidates);
}

TEST_F(ImportModel, AStoppedOrSupersededScanPublishesNothing)
{
    // 4000 files in 40 folders (i / 100 gives d0 to d39), so the scan runs long enough to stop it
    // mid-way.
    for (int i = 0; i < 4000; ++i)
        plant(home.file(QStringLiteral("big/d%1/f%2.txt").arg(i / 100).arg(i)), "password: Tr0ub4dor&3x\n");
    plant(home.file("small/one.txt"), "password: Tr0ub4dor&3x\n");
    AppModel& m = start(importOptions());

    // Stopped: nothing published, audited or saved, even the late reports.
    QSignalSpy results(&m, &AppModel::scanResultChanged);
    QSignalSpy progress(&m, &AppModel::scanProgressChanged);
    m.startScan(ScanScope{ScanScope::Kind::folder, home.file("big")}, false);
    // Reports emitted before the stop are dropped so the count below covers only those that arrive
    // after it.
    progress.clear();
    m.stopScan();
    // stopScan ends scanning at once, without waiting for the worker.
    EXPECT_FALSE(m.scanning());
    // Lets the stopped worker end, so any late report or result would have arrived before the
    // counts are checked.
    settle();
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(progress.count(), 0);
    EXPECT_FALSE(m.scanResult());
    EXPECT_FALSE(stored());
    EXPECT_TRUE(linesOf("scan").empty());

    // Superseded: only the second scan's result, record and save.
    m.startScan(ScanScope{ScanScope::Kind::folder, home.file("big")}, false);
    // Starting again without stopping supersedes the big scan; scanning stays on for the new one.
    m.startScan(ScanScope{ScanScope::Kind::folder, home.file("small")}, false);
    EXPECT_TRUE(m.scanning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.scanning(); }, patience));
    settle();
    ASSERT_TRUE(m.scanResult());
    EXPECT_EQ(m.scanResult()->roots, QStringList{home.file("small")});
    // Progress belongs to the small scan alone: one file.
    EXPECT_EQ(m.scanProgress()->filesScanned, 1);
    EXPECT_EQ(linesOf("scan"), (std::vector<AuditLine>{{"scan", "", home.file("small"), "1 candidates in 1 files"}}));
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->roots, QStringList{home.file("small")});
}

// A folder scanned before and gone since (a disk unplugged, a project moved)
// is no clean scan: it is named in an error, and the last result stays with
// what is still to review, unaudited and unsaved anew.
TEST_F(ImportModel, AFolderThatIsGoneIsReportedAndTheLastResultStays)
{
    plant(home.file("project/notes.txt"), "password: Tr0ub4dor&3x\n");
    AppModel& m = start(importOptions());
    const ScanScope project{ScanScope::Kind::folder, home.file("project")};
    scan(project);
    ASSERT_TRUE(m.scanResult());
    const ScanResult before = *m.scanResult();
    ASSERT_EQ(before.candidates.size(), 1);
    const std::optional<ScanResult> storedBefore = stored();
    ASSERT_TRUE(storedBefore);

    // The folder vanishes between the two scans of the same scope.
    ASSERT_TRUE(QDir(home.file("project")).removeRecursively());
    QSignalSpy results(&m, &AppModel::scanResultChanged);
    scan(project);
    // The failed rescan publishes no new result.
    EXPECT_EQ(results.count(), 0);
    ASSERT_TRUE(m.scanResult());
    EXPECT_EQ(*m.scanResult(), before);
    EXPECT_EQ(files(m.scanFiles()), QStringList{home.file("project/notes.txt") + " 1/1"});
    ASSERT_TRUE(m.toast());
    EXPECT_TRUE(m.toast()->isError);
    EXPECT_EQ(toastText(), "nothing was scanned: " + home.file("project") + " does not exist");
    // The one audit line is the first scan's; the rescan wrote none.
    EXPECT_EQ(linesOf("scan"), (std::vector<AuditLine>{{"scan", "", home.file("project"), "1 candidates in 1 files"}}));
    // The store still holds the first scan's save.
    EXPECT_EQ(stored(), storedBefore);
}

TEST_F(ImportModel, TheVaultAndItsMirrorInTheHomeGiveNothing)
{
    // The home holds the vault and the mirror folder.
    const QString homeFolder = QFileInfo(vault.root()).path();
    plant(vault.root() + "/notes.txt", "password: Tr0ub4dor&3x\n");
    plant(homeFolder + "/mirror/notes.txt", "password: Tr0ub4dor&3x\n");
    plant(homeFolder + "/mine.txt", "password: Tr0ub4dor&3x\n");
    AppModel::Options o = importOptions();
    o.environment.insert("HOME", homeFolder);
    AppModel& m = start(std::move(o));
    // Set before scanning so the scan knows the mirror folder.
    m.setMirrorDestination(homeFolder + "/mirror");
    scan(ScanScope{});
    ASSERT_TRUE(m.scanResult());
    QStringList paths;
    for (const ScanCandidate& c : m.scanResult()->candidates) paths << c.path();
    // Proves the scan did cover the home, so the exclusion checks below are not empty passes.
    EXPECT_TRUE(paths.contains(homeFolder + "/mine.txt")) << paths.join(", ").toStdString();
    for (const QString& p : paths) {
        // The trailing slash keeps sibling names that only share a prefix out of the check.
        EXPECT_FALSE(p.startsWith(vault.root() + "/")) << p.toStdString();
        EXPECT_FALSE(p.startsWith(homeFolder + "/mirror/")) << p.toStdString();
    }
}

// After the last decision of a file from which a value was imported, the
// file still holds it in clear: whatever that decision was, a toast that
// stays says so and offers the seal, and the list keeps the file, marked,
// until it is sealed, kept as it is or gone, also after a restart.
TEST_F(ImportModel, AFileThatStillHoldsImportedValuesStaysInTheList)
{
    enum Then { nothing, restart, keep, keepAndRestart, sealByToast, sealAndRestore, deleteByHand };
    // An empty toast means it is not checked after the follow-up step; for the nothing cases it is
    // always checked.
    const struct {
        const char* name;
        std::vector<bool> imports;  // per candidate, in scan order: import or skip
        Then then;
        QString listed;             // the file's row; empty: not listed
        QString toast;              // %1 the last import's entry
    } cases[] = {
        {"skipped", {false, false}, nothing, "", "<none>"},
        {"imported, skipped", {true, false}, nothing, "0/2 to seal", "notes.txt still holds 1 imported value in plain text."},
        {"skipped, imported", {false, true}, nothing, "0/2 to seal",
         "Imported %1. notes.txt still holds 1 imported value in plain text."},
        {"imported twice", {true, true}, nothing, "0/2 to seal",
         "Imported %1. notes.txt still holds 2 imported values in plain text."},
        {"restarted", {true, false}, restart, "0/2 to seal", ""},
        {"kept", {true, false}, keep, "", "<none>"},
        {"kept, restarted", {true, false}, keepAndRestart, "", ""},
        {"sealed from the toast", {true, false}, sealByToast, "", "Sealed notes.txt in quarantine"},
        {"sealed and put back", {true, false}, sealAndRestore, "0/2 to seal", "Restored notes.txt"},
        {"deleted by hand", {true, false}, deleteByHand, "", ""},
    };
    start(importOptions());
    // The quarantine also holds the copies of earlier cases, in no set order.
    const auto sealedCopyOf = [&](const QString& file) {
        for (const QuarantineItem& item : model->quarantineItems())
            if (item.originalPath == file) return item;
        ADD_FAILURE() << "no sealed copy of " << file.toStdString();
        return QuarantineItem{};
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case, so each scan sees only its own file.
        const QString folder = home.file(QStringLiteral("case%1").arg(++n));
        const QString file = folder + "/notes.txt";
        // The file yields two candidates, the AWS key pair and the password.
        plant(file, ("aws_access_key_id = " + awsKeyID() + "\naws_secret_access_key = " + awsSecretKey() +
                     "\n\npassword: \"correct horse battery staple\"\n")
                        .toUtf8());
        scan(ScanScope{ScanScope::Kind::folder, folder});
        AppModel& m = *model;
        // Clears the scan's toast, so later checks see only import toasts.
        m.dismissToast();
        const QList<ScanCandidate> found = m.candidates(file);
        ASSERT_EQ(found.size(), 2);
        QString entry;
        for (int i = 0; i < 2; ++i) {
            if (!c.imports[i]) {
                m.decide(found[i], CandidateDecision::skipped());
                continue;
            }
            // Unique per case and candidate so no import hits "already exists"; for example, case
            // 4's second candidate gets accounts/case4-1/login.
            entry = QStringLiteral("accounts/case%1-%2/login").arg(n).arg(i);
            ASSERT_TRUE(awaitImport(found[i], entry));
            // While the file has candidates to review, the toast only names the entry.
            if (i == 0) EXPECT_EQ(toastText(), "Imported " + entry);
        }
        if (c.then == nothing) {
            EXPECT_EQ(toastText(), c.toast.contains("%1") ? c.toast.arg(entry) : c.toast);
            // Unlisted nothing cases have nothing more to check.
            if (c.listed.isEmpty()) continue;
            ASSERT_TRUE(m.toast() && m.toast()->action);
            EXPECT_EQ(m.toast()->action->title, "Seal file");
            // Longer than any other toast stays: until it is dismissed.
            scheduler->advance(600);
            EXPECT_EQ(toastText(), c.toast.contains("%1") ? c.toast.arg(entry) : c.toast);
        }
        // Captured before any seal so a restore can be compared byte for byte.
        const QByteArray plain = readFile(file);
        switch (c.then) {
        case nothing: break;
        case keepAndRestart:
            m.keepFile(file);
            // Keeping the file, then restarting, checks that the keep survives the restart.
            [[fallthrough]];
        case restart:
            // Decisions are saved before the model is replaced, so the new one loads them.
            settle();
            start(importOptions());
            break;
        case keep: m.keepFile(file); break;
        case sealByToast:
        case sealAndRestore:
            // Runs the toast's Seal file action.
            m.toast()->action->run();
            ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "Sealed notes.txt in quarantine"; }, patience));
            EXPECT_FALSE(QFileInfo::exists(file));
            if (c.then == sealAndRestore) {
                await([&](auto done) { m.restoreQuarantined(sealedCopyOf(file), done); });
                EXPECT_EQ(readFile(file), plain);
            }
            break;
        case deleteByHand:
            QFile::remove(file);
            // The refresh inside settle must find the file gone and drop it from the list.
            settle();
            break;
        }
        if (!c.toast.isEmpty() && c.then != nothing) EXPECT_EQ(toastText(), c.toast);
        // A restart replaced the model, so the current one is read again.
        AppModel& now = *model;
        QStringList listed;
        for (const AppModel::ScanFile& f : now.scanFiles())
            listed << QStringLiteral("%1/%2%3").arg(f.pending).arg(f.total).arg(f.toSeal ? " to seal" : "");
        EXPECT_EQ(listed, c.listed.isEmpty() ? QStringList() : QStringList{c.listed});
        EXPECT_EQ(now.toSeal(file), !c.listed.isEmpty());
        // The sidebar's count: a file that waits for its seal is still to do.
        EXPECT_EQ(now.importToDo(), c.listed.isEmpty() ? 0 : 1);
        if (c.then == sealAndRestore) {
            // Sealed again, so the next case starts with an empty quarantine.
            bool sealed = false;
            // Re-sealed and its copy deleted, so later cases do not find it in quarantine.
            now.sealFile(file, [&](bool ok) { sealed = ok; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return sealed; }, patience));
            await([&](auto done) { now.deleteQuarantined(sealedCopyOf(file), done); });
        }
    }
}

TEST_F(ImportModel, ImportSkipOcrAndSeal)
{
    const QString file = home.file("notes/keys.txt");
    // Written with mode 0644 before the seal, so the restore can be checked against these bytes.
    plant(file, ("aws_access_key_id = " + awsKeyID() + "\naws_secret_access_key = " + awsSecretKey() +
                     "\n\npassword: \"correct horse battery staple\"\n\nBackup codes:\n1. 4821-9930\n2. 7734-0042\n"
                     "3. 1298-5521\n4. 6617-3385\n5. 9043-2276\n")
                        .toUtf8(),
              0644);
    // A GUI application must exist before textImage and png render the picture.
    ensureGuiApplication();
    plant(home.file("shots/token.png"), png(textImage("password: " + ocrPassword)));
    // An existing entry for the name-collision check below.
    put("accounts/taken/login", "x");
    AppModel& m = start(importOptions());
    // true asks the scan to read images, so the png yields a candidate.
    scan(ScanScope{}, true);
    ASSERT_TRUE(m.scanResult());
    const QList<ScanCandidate> found = m.candidates(file);
    ASSERT_EQ(found.size(), 3);

    // Import: one "import" line, the toast, the decision saved.
    ASSERT_TRUE(awaitImport(found[0], "access/aws/keys"));
    // For the AWS pair the stored value is the secret key, not the key id.
    EXPECT_EQ(secretOf("access/aws/keys"), awsSecretKey());
    EXPECT_EQ(toastText(), "Imported access/aws/keys");
    // The audit detail is the candidate's kind.
    EXPECT_EQ(linesOf("import"), (std::vector<AuditLine>{{"import", "access/aws/keys", file, "awsAccessKey"}}));
    EXPECT_EQ(m.scanResult()->decisions.value(found[0].id()), CandidateDecision::imported("access/aws/keys"));
    ASSERT_TRUE(awaitImport(found[1], "accounts/keys/login"));
    EXPECT_EQ(secretOf("accounts/keys/login"), "correct horse battery staple");

    // An existing name: refused, undecided.
    EXPECT_FALSE(awaitImport(found[2], "accounts/taken/login"));
    EXPECT_EQ(toastText(), "entry accounts/taken/login already exists.");
    EXPECT_FALSE(m.scanResult()->decisions.contains(found[2].id()));
    // Changed since the scan: the exact message, undecided.
    QFile::remove(file);
    plant(file, "nothing left\n", 0644);
    EXPECT_FALSE(awaitImport(found[2], "recovery/keys"));
    EXPECT_EQ(toastText(), "the file changed since the scan. Scan again.");
    EXPECT_FALSE(m.scanResult()->decisions.contains(found[2].id()));
    // Refused imports write no audit line; only the two successes appear.
    EXPECT_EQ(linesOf("import").size(), 2u);

    // Read from an image: the value read back, a corrected one imported.
    const QList<ScanCandidate> shot = m.candidates(home.file("shots/token.png"));
    ASSERT_EQ(shot.size(), 1);
    EXPECT_EQ(shot[0].labels().value("source"), "ocr");
    // The outer optional shows the callback ran; the inner one holds the value read.
    std::optional<std::optional<QString>> value;
    m.candidateValue(shot[0], [&](std::optional<QString> v) { value = std::move(v); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return value.has_value(); }, patience));
    EXPECT_EQ(*value, ocrPassword);
    // A value given by the caller replaces the one read from the image.
    ASSERT_TRUE(awaitImport(shot[0], "accounts/token/login", ocrPassword + "-fixed"));
    EXPECT_EQ(secretOf("accounts/token/login"), ocrPassword + "-fixed");

    // Seal: the file goes, the rest is skipped, the sealed copy restores the same bytes.
    const QByteArray sealedBytes = readFile(file);
    bool sealed = false;
    m.sealFile(file, [&](bool ok) { sealed = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sealed; }, patience));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(toastText(), "Sealed keys.txt in quarantine");
    // Sealing marks the undecided candidate skipped but keeps the earlier import decision.
    EXPECT_EQ(m.scanResult()->decisions.value(found[2].id()), CandidateDecision::skipped());
    EXPECT_EQ(m.scanResult()->decisions.value(found[0].id()), CandidateDecision::imported("access/aws/keys"));
    ASSERT_EQ(m.quarantineItems().size(), 1);
    const QuarantineItem item = m.quarantineItems().first();
    EXPECT_EQ(item.originalPath, file);
    EXPECT_EQ(linesOf("quarantine"), (std::vector<AuditLine>{{"quarantine", "", file, "sealed " + item.id}}));
    // The decisions made by sealing are saved by workers; settle before comparing.
    settle();
    EXPECT_EQ(stored()->decisions, m.scanResult()->decisions);

    // A failed seal (the file is gone) changes nothing.
    bool answered = false, again = true;
    m.sealFile(file, [&](bool ok) {
        again = ok;
        answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, patience));
    EXPECT_FALSE(again);
    EXPECT_EQ(toastText(), "cannot read " + file);

    // Restoring brings back the bytes from before the seal and empties the quarantine.
    await([&](auto done) { m.restoreQuarantined(item, done); });
    EXPECT_EQ(readFile(file), sealedBytes);
    EXPECT_EQ(toastText(), "Restored keys.txt");
    EXPECT_TRUE(m.quarantineItems().isEmpty());
    // Sealed again and deleted: each record written once, by the vault service.
    sealed = false;
    m.sealFile(file, [&](bool ok) { sealed = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sealed; }, patience));
    const QuarantineItem second = m.quarantineItems().first();
    await([&](auto done) { m.deleteQuarantined(second, done); });
    EXPECT_EQ(toastText(), "Deleted the sealed copy of keys.txt");
    // One restore line, and the quarantine lines list both seals, each with its item id, followed
    // by the delete.
    EXPECT_EQ(linesOf("restore"), (std::vector<AuditLine>{{"restore", "", file, "quarantine"}}));
    EXPECT_EQ(linesOf("quarantine"), (std::vector<AuditLine>{{"quarantine", "", file, "sealed " + item.id},
                                                             {"quarantine", "", file, "sealed " + second.id},
                                                             {"quarantine", "", file, "deleted"}}));
}
