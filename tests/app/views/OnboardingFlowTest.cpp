// The first-run flow on real vaults: real age, the stand-in keys, a
// confirmation prompt that a test allows or refuses, and a keyring of its own.
#include "../PluginVault.h"
#include "../../backup/BackupVault.h"
#include "OnboardingFixture.h"
#include "support/QtPrint.h"
#include "app/AppSettings.h"
#include "app/pages/TrustedPrinting.h"
#include "core/Clipboard.h"
#include "core/KnownKeyFiles.h"
#include "core/Store.h"
#include "core/backup/BackupKeychain.h"
#include "core/trusted/AgeIdentity.h"
#include "core/trusted/SLIP39.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDirIterator>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>

namespace vemra::test {
namespace {

using namespace vemra::views;
using Step = OnboardingFlow::Step;

// Each test gets a fresh fixture, so a new vault root, HOME, prompt script and gated tools. The
// fixture's destructor drops the flow, clears the panel hook, the settings and the keyring items,
// so no test sees what an earlier one left.
class OnboardingFlowTest : public OnboardingFixture {};

TEST_F(OnboardingFlowTest, PassphraseRulesCountGraphemesAndCompareExactly)
{
    // The flow starts on a generated passphrase, which is why it is ready before the user types
    // anything. It is six words joined by single spaces.
    OnboardingFlow& f = flow();
    EXPECT_FALSE(f.ownPassphrase());
    EXPECT_TRUE(f.passphraseReady());
    EXPECT_EQ(f.generatedPassphrase().split(u' ').size(), 6);
    f.setOwnPassphrase(true);
    // Each "e" plus a combining acute accent is one grapheme of two code units. Eleven of them are
    // 22 code units, so a code-unit count would pass the 12-character rule, while a grapheme count
    // gives 11 and refuses it. Adding "x" makes 12.
    const QString accented = QString(QStringLiteral("e\u0301")).repeated(11);  // 22 code units, 11 characters
    struct Case {
        QString passphrase, repeat;
        std::optional<QString> problem;
        bool ready;
    } cases[] = {
        {"", "", std::nullopt, false},
        {"elevenchars", "elevenchars", QStringLiteral("Use at least 12 characters. A sentence works well."), false},
        {accented, accented, QStringLiteral("Use at least 12 characters. A sentence works well."), false},
        {accented + "x", "", std::nullopt, false},
        {accented + "x", accented + "x", std::nullopt, true},
        {"Twelve chars", "twelve chars", QStringLiteral("The two passphrases differ."), false},
        {"twelve chars", "twelve chars ", QStringLiteral("The two passphrases differ."), false},
    };
    // Each case sets both fields afresh, so nothing carries over between cases. An empty pair and
    // a missing repeat report no problem but are not ready. Case and a trailing space both count
    // as a difference, so the comparison neither folds case nor trims.
    for (const Case& c : cases) {
        f.setPassphrase(c.passphrase);
        f.setPassphraseRepeat(c.repeat);
        EXPECT_EQ(f.passphraseProblem(), c.problem) << c.passphrase.toStdString();
        EXPECT_EQ(f.passphraseReady(), c.ready) << c.passphrase.toStdString();
    }
    // Switching back ignores whatever the typed field still holds from the last case and uses the
    // generated words again.
    f.setOwnPassphrase(false);
    EXPECT_TRUE(f.passphraseReady());
    EXPECT_EQ(f.effectivePassphrase(), f.generatedPassphrase());
}

TEST_F(OnboardingFlowTest, SetupMakesKeysBackupFileStoreAndChecksBothKeys)
{
    // The prompt refuses from the start. Keys, backup and store are still made, and the log later
    // holds only the two lines from confirmTouchID, so none of those steps asks the prompt.
    allowPrompt(false);
    OnboardingFlow& f = flow();
    EXPECT_EQ(f.step(), Step::welcome);
    EXPECT_FALSE(f.keysDone());
    f.next();
    EXPECT_EQ(f.step(), Step::keys);
    // Key creation runs in the background: busy is true right after the call, and settle waits for
    // it to end.
    f.createKeys();
    EXPECT_TRUE(f.busy());
    settle(f);
    ASSERT_EQ(f.error(), std::nullopt);
    EXPECT_TRUE(f.keysDone());
    // Both device identity files are owner read/write only.
    EXPECT_EQ(modeOf(paths.secretIdentity()), 0600);
    EXPECT_EQ(modeOf(paths.metadataIdentity()), 0600);
    f.next();

    // The generated passphrase is what the file opens with.
    const QString words = f.generatedPassphrase();
    // The words are captured before the save, because a successful save empties
    // generatedPassphrase.
    const QString file = home.file("keys/vemra-backup-key.age");
    QDir().mkpath(home.file("keys"));
    PanelRequest asked;
    // The hook answers the save panel in place of a user, and records the request so its fields
    // can be checked.
    answerPanels([&](const PanelRequest& r) {
        asked = r;
        return std::optional<QString>(file);
    });
    f.saveBackup();
    settle(f);
    ASSERT_EQ(f.error(), std::nullopt);
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.title, "Save the backup key");
    // The proposed name carries the current day. What is saved is the path the hook returns, not
    // this name.
    EXPECT_EQ(asked.proposedName,
              "vemra-backup-key-" + QDate::currentDate().toString("yyyy-MM-dd") + ".age");
    // With no mirror destination given to the flow, the request names no start folder.
    EXPECT_TRUE(asked.startFolder.isEmpty());
    EXPECT_EQ(f.backupSavedTo(), file);
    EXPECT_EQ(modeOf(file), 0600);
    // Exactly one file is in the folder, hidden ones included, so the write leaves nothing beside
    // the key file.
    EXPECT_EQ(QDir(home.file("keys")).entryList(QDir::Files | QDir::Hidden), QStringList{"vemra-backup-key.age"});
    // The vault knows it as its own key file.
    // The file opens again with the words, so the flow lets them go.
    EXPECT_TRUE(f.generatedPassphrase().isEmpty());
    // Decrypting with the captured words proves the file opens with the generated passphrase. The
    // recipient of that identity is what the vault records against the file's digest and stores in
    // the keyring.
    const Bytes identity = f.bootstrap().decryptWithPassphrase(file, words);
    const QString recipient = Restorer::recipient(identity, environment());
    EXPECT_EQ(KnownKeyFiles::read(paths), (KnownKeyFiles::Record{{KnownKeyFiles::digest(readFile(file)), recipient}}));
    EXPECT_EQ(f.backupRecipient(), recipient);
    // Without a keyring access group the keychain checks below would mean nothing, hence ASSERT.
    ASSERT_TRUE(BackupKeychain::accessGroup().has_value()) << "the keyring of the test did not answer";
    EXPECT_TRUE(f.keychainSaved());
    EXPECT_EQ(f.keychainError(), std::nullopt);
    EXPECT_EQ(BackupKeychain::identity(recipient), identity);

    // Entering finish makes the store, once.
    QSignalSpy busy(&f, &OnboardingFlow::busyChanged);
    f.next();
    EXPECT_EQ(f.step(), Step::finish);
    EXPECT_TRUE(f.busy());
    settle(f);
    ASSERT_EQ(f.error(), std::nullopt);
    // Two changes mean one store creation: busy rose once and fell once.
    EXPECT_EQ(busy.count(), 2);
    EXPECT_TRUE(f.storeDone());
    // Both recipient lists of the store name the backup key, so it opens both the secret and the
    // metadata side.
    for (const QString& list : {QStringLiteral("/.age-recipients"), QStringLiteral("/.age-recipients.meta")})
        EXPECT_TRUE(readFile(paths.store() + list).contains(recipient.toUtf8())) << list.toStdString();
    EXPECT_EQ(f.handOverProblem(), std::nullopt);

    // The first attempt runs with the prompt refused and fails with an error. After allowing, the
    // second attempt succeeds and clears the error. The log shows one reason line per attempt.
    f.confirmTouchID();
    settle(f);
    EXPECT_FALSE(f.touchIDConfirmed());
    EXPECT_EQ(f.error(), "confirmation declined");
    allowPrompt(true);
    f.confirmTouchID();
    settle(f);
    EXPECT_EQ(f.error(), std::nullopt);
    EXPECT_TRUE(f.touchIDConfirmed());
    EXPECT_EQ(readFile(promptLog()), "unlock the setup check for Vemra\nunlock the setup check for Vemra\n");

    // From finish, next() moves to restore. A further next() stays there, so restore is the last
    // step.
    f.next();
    EXPECT_EQ(f.step(), Step::restore);
    f.next();
    EXPECT_EQ(f.step(), Step::restore);
}

TEST_F(OnboardingFlowTest, TheCopiedPassphraseIsConcealedAndClearedAgain)
{
    // The offscreen platform keeps no system clipboard whose clearing could be seen.
    if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "a clear shows only on a real clipboard";
    auto o = options();
    // A one-second clear keeps the wait short.
    o.clipboardSeconds = [] { return 1; };
    OnboardingFlow f(paths, o);
    f.copyGeneratedPassphrase();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), f.generatedPassphrase());
    // Besides the text, the copy carries the flow's concealed marker type.
    EXPECT_EQ(data->data(Clipboard::concealedType), "secret");
    // Once its timer runs out, the flow clears the text it put there.
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text().isEmpty(); }, 60000));

    // Something copied since stays.
    f.copyGeneratedPassphrase();
    // This copy replaces the flow's text before the flow's second timer fires. The flow must leave
    // it alone.
    ASSERT_TRUE(Clipboard::copy("mine"));
    // Past the flow's clear: a timer as long, started after it, fires after it.
    bool past = false;
    // This timer has the same length and is started after the flow's, so it fires after it. When
    // past is true, the flow's clear has already run.
    QTimer::singleShot(1000, [&] { past = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return past; }, 60000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "mine");
}

TEST_F(OnboardingFlowTest, AFailedSaveLeavesNoFileAndKeepsThePassphrase)
{
    OnboardingFlow& f = flow();
    // An own passphrase is used so the test can see it survive the failure.
    f.setOwnPassphrase(true);
    f.setPassphrase("a long enough sentence");
    f.setPassphraseRepeat("a long enough sentence");
    // A folder stands where the file should go: the rename fails.
    const QString taken = home.file("keys/taken.age");
    QDir().mkpath(taken);
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(taken); });
    f.saveBackup();
    settle(f);
    EXPECT_TRUE(f.error().has_value());
    EXPECT_EQ(f.backupSavedTo(), std::nullopt);
    // The passphrase is kept so the user can retry without typing it again.
    EXPECT_EQ(f.passphrase(), "a long enough sentence");
    // Only the blocking folder remains, hidden entries included, and that folder stays empty: a
    // failed save leaves no partial key file.
    EXPECT_EQ(QDir(home.file("keys")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"taken.age"});
    EXPECT_TRUE(QDir(taken).isEmpty());

    // A cancelled panel changes nothing, the error included.
    const std::optional<QString> before = f.error();
    // An empty answer means the panel was cancelled. saveBackup returns at once without starting
    // work, so no settle is needed.
    answerPanels([](const PanelRequest&) { return std::optional<QString>(); });
    f.saveBackup();
    EXPECT_FALSE(f.busy());
    EXPECT_EQ(f.error(), before);
}

TEST_F(OnboardingFlowTest, ARehearsalKeepsItsKeyOutOfTheKeyring)
{
    // --dry-run makes the flow a rehearsal.
    OnboardingFlow& f = flow({"--dry-run"});
    EXPECT_TRUE(f.isDryRun());
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(home.file("dry.age")); });
    f.saveBackup();
    settle(f);
    ASSERT_EQ(f.error(), std::nullopt);
    // The key file is saved but not put in the keyring. keychainError stays empty and
    // keyringAvailable is true, so this is a skip, not a failed or missing keyring.
    EXPECT_FALSE(f.keychainSaved());
    EXPECT_EQ(f.keychainError(), std::nullopt);
    EXPECT_TRUE(f.keyringAvailable());
    EXPECT_TRUE(BackupKeychain::items().empty());
}

// Only the key file saved last opens the vault made next: the one saved
// before it is known no more.
TEST_F(OnboardingFlowTest, SavedAgainOnlyTheLastKeyFileIsKnown)
{
    OnboardingFlow& f = flow();
    // Both saves below use the same device keys.
    f.createKeys();
    settle(f);
    f.setOwnPassphrase(true);
    // Both fields are set again each round, so the second save does not depend on what the first
    // left in them.
    for (const QString& name : {QStringLiteral("first.age"), QStringLiteral("second.age")}) {
        f.setPassphrase("a long enough sentence");
        f.setPassphraseRepeat("a long enough sentence");
        answerPanels([&](const PanelRequest&) { return std::optional<QString>(home.file(name)); });
        f.saveBackup();
        settle(f);
        ASSERT_EQ(f.error(), std::nullopt) << f.error()->toStdString();
    }
    // The record holds one digest, the second file's: a new save replaces the entry instead of
    // adding one.
    EXPECT_EQ(KnownKeyFiles::read(paths).keys(), QList<QByteArray>{KnownKeyFiles::digest(readFile(home.file("second.age")))});
    EXPECT_EQ(KnownKeyFiles::read(paths).values(), QStringList{*f.backupRecipient()});
}

// The setup saves its key file only where it lasts and only as a new file:
// not in the vault's folder, not where a run into the vault copy writes or
// clears, never over a file. Refused before any key is made.
TEST_F(OnboardingFlowTest, TheKeyFileGoesOnlyWhereItLastsAndOverNothing)
{
    // The mirror destination's vault subfolder is where the copy itself goes, which the flow
    // treats as rewritten on every run.
    const QString mirror = home.file("stick/Vemra");
    QDir().mkpath(mirror + "/vault");
    OnboardingFlow& f = flow({}, mirror);
    f.createKeys();
    settle(f);
    const QString taken = home.file("taken.age");
    writeFile(taken, "another vault's key file");
    const struct {
        QString file, error;
    } cases[] = {
        {paths.store() + "/vemra-backup-key.age",
         paths.store() + "/vemra-backup-key.age lies inside the vault's folder " + paths.root() +
             ", where Vemra may remove it and where it would be lost with the vault it must bring back; save the key "
             "file in another folder"},
        {mirror + "/vault/vemra-backup-key.age",
         mirror + "/vault/vemra-backup-key.age lies in " + mirror + "/vault, which every backup run rewrites or clears; "
             "save the key file beside the vault copy, in " + mirror + ", under a name of its own"},
        {taken, taken + " exists already, and a new key file never replaces a file; choose another name"},
    };
    // Each refusal happens synchronously, before any writing. busy stays false, no settle is
    // needed, and the error is the whole message.
    for (const auto& c : cases) {
        answerPanels([&](const PanelRequest&) { return std::optional<QString>(c.file); });
        f.saveBackup();
        EXPECT_FALSE(f.busy());
        EXPECT_EQ(f.error(), c.error);
        EXPECT_EQ(f.backupSavedTo(), std::nullopt);
    }
    // The refusals touched nothing: no store, an empty copy folder, the taken file unchanged and
    // no key file recorded.
    EXPECT_FALSE(QFileInfo::exists(paths.store()));
    EXPECT_TRUE(QDir(mirror + "/vault").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(readFile(taken), "another vault's key file");
    EXPECT_TRUE(KnownKeyFiles::read(paths).isEmpty());
}

// The real save panel proposes the day's name free in each folder the user
// moves to, while they keep the name proposed. It asks no "replace?": the
// setup refuses a name that is taken.
TEST_F(OnboardingFlowTest, TheSavePanelProposesAFreeNameInEachFolder)
{
    // This is the base name the panel proposes for today.
    const QString today = "vemra-backup-key-" + QDate::currentDate().toString("yyyy-MM-dd");
    const QString keys = home.file("keys"), stick = home.file("stick");
    QDir().mkpath(keys);
    QDir().mkpath(stick);
    // Today's name is already taken in stick, so a free variant must be proposed there.
    writeFile(stick + "/" + today + ".age", "another vault's key file");
    OnboardingFlow& f = flow();
    f.createKeys();
    settle(f);
    QStringList proposed;
    bool askedToReplace = false;
    // saveBackup opens the real modal dialog and blocks in its event loop, because no panel hook
    // is set in this test. This timer drives the dialog from inside that loop every 20 ms.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // A message box would be a replace question: it is recorded and rejected.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            askedToReplace = true;
            box->reject();
            return;
        }
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Once proposed is filled, the dialog has been driven, so later ticks do nothing.
        if (!panel || !proposed.isEmpty()) return;
        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        // Going back to stick after keys checks that the proposal is worked out again for each
        // folder, not kept from the last one: "-2", plain, "-2" again.
        for (const QString& folder : {stick, keys, stick}) {
            panel->setDirectory(folder);
            proposed << name->text();
        }
        // The user types the name that is taken there.
        name->setText(today + ".age");
        // Queued, so accept runs after this callback returns, inside the dialog's own loop.
        QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
    });
    answer.start(20);
    f.saveBackup();
    answer.stop();
    settle(f);
    EXPECT_EQ(proposed, (QStringList{today + "-2.age", today + ".age", today + "-2.age"}));
    EXPECT_FALSE(askedToReplace);
    // The taken name reaches the flow without a replace question, and the flow's own check refuses
    // it.
    EXPECT_EQ(f.error(), stick + "/" + today + ".age exists already, and a new key file never replaces a file; choose "
                                               "another name");
    EXPECT_EQ(readFile(stick + "/" + today + ".age"), "another vault's key file");
    EXPECT_EQ(f.backupSavedTo(), std::nullopt);
}

TEST_F(OnboardingFlowTest, AFailedStoreCreationCanBeRetried)
{
    OnboardingFlow& f = flow();
    f.createKeys();
    settle(f);
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(home.file("k.age")); });
    f.saveBackup();
    settle(f);
    ASSERT_TRUE(f.backupRecipient().has_value());
    // The metadata identity is kept aside and removed, so entering finish fails to make the store.
    const QByteArray meta = readFile(paths.metadataIdentity());
    QFile::remove(paths.metadataIdentity());
    // Leaving finish and entering it again is what starts store creation, since entering finish
    // makes the store.
    f.setStep(Step::backup);
    f.setStep(Step::finish);
    settle(f);
    // With the metadata identity gone, the keys count as not made.
    EXPECT_EQ(f.error(), "create the keys first");
    EXPECT_FALSE(f.storeDone());
    writeFile(paths.metadataIdentity(), meta);
    // With the file back, a direct createStore retry succeeds without changing step.
    f.createStore();
    settle(f);
    EXPECT_EQ(f.error(), std::nullopt);
    EXPECT_TRUE(f.storeDone());
}

TEST_F(OnboardingFlowTest, AStoreLeftByAnEarlierAttemptIsNotHandedOverWithANewKey)
{
    // An earlier setup made the keys and a store for another backup key.
    const Bootstrap earlier(paths, environment());
    earlier.createKeys();
    // The earlier store is made for a recipient from an unrelated key, not the one the flow will
    // save.
    earlier.createStore(keygen(home.file("old-key")));
    // At construction the flow finds the existing keys and store.
    OnboardingFlow& f = flow();
    EXPECT_TRUE(f.keysDone());
    EXPECT_TRUE(f.storeDone());
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(home.file("new.age")); });
    f.saveBackup();
    settle(f);
    // With a store already present, entering finish starts nothing. handOverProblem compares the
    // store's recipients with the key file just saved.
    f.setStep(Step::finish);
    EXPECT_FALSE(f.busy());  // the store exists: nothing is created
    EXPECT_EQ(f.handOverProblem(),
              "the store at " + paths.store() +
                  " was made for another backup key, so the key file just saved would open nothing in it");
}

// --- restore -----------------------------------------------------------------

class OnboardingRestoreTest : public OnboardingFixture {
protected:
    void SetUp() override
    {
        mirror = home.file("Backups/Vemra");
        // The copy is made from the source vault, and the key file beside it is encrypted with
        // this fixture's passphrase.
        Mirror(source.paths()).sync(mirror);
        keyFile = home.file("Backups/key.age");
        writeFile(keyFile, toByteArray(Bootstrap(source.paths(), source.environment()).encryptWithPassphrase(
                               backupKey(), passphrase)));
    }
    // This is the source vault's backup identity as raw bytes.
    Bytes backupKey() const { return toBytes(QByteArrayView(readFile(source.backupIdentity()))); }

    // Every entry of the copy reads back equal through the restored store.
    void expectRestored() const
    {
        // A fresh Store over the restored paths must list the same names, in the same order, as
        // the source, and decrypt each value equal.
        Store store(paths, Age(environment()));
        QStringList names;
        for (const EntryName& e : store.list()) names << e.value();
        EXPECT_EQ(names, source.secrets().keys());
        for (const auto& [name, value] : source.secrets().asKeyValueRange())
            EXPECT_EQ(store.readSecret(EntryName(name), "test").text(), value);
    }

    // Generated, as the owner's setup made it.
    const QString passphrase = Bootstrap::generatePassphrase(6);
    BackupVault source;
    QString mirror, keyFile;
};

TEST_F(OnboardingRestoreTest, AKeyFileRestoreReportsInOrderAndReadsBack)
{
    // --restore starts the flow on the restore step.
    OnboardingFlow& f = flow({"--restore"});
    EXPECT_EQ(f.step(), Step::restore);
    EXPECT_FALSE(f.restoreAsTrusted());
    EXPECT_EQ(f.restoreFolder(), std::nullopt);
    // Before any text is entered, the status is the instruction and is not complete.
    EXPECT_EQ(f.shareStatus(), (OnboardingFlow::ShareStatus{"One page per line, all its words in order.", false}));

    // A parent folder resolves to its copy; a foreign one is taken as it is.
    PanelRequest asked;
    answerPanels([&](const PanelRequest& r) {
        asked = r;
        return std::optional<QString>(home.path());
    });
    f.chooseRestoreFolder();
    EXPECT_TRUE(asked.folder);
    EXPECT_EQ(asked.message, "Choose the folder that holds the copy of the vault");
    EXPECT_EQ(f.restoreFolder(), home.path());
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(home.file("Backups")); });
    f.chooseRestoreFolder();
    // Backups holds a Vemra copy, so choosing the parent gives the copy folder.
    EXPECT_EQ(f.restoreFolder(), mirror);
    answerPanels([&](const PanelRequest& r) {
        asked = r;
        return std::optional<QString>(keyFile);
    });
    f.chooseRestoreKey();
    // The key panel opens in the chosen copy folder.
    EXPECT_EQ(asked.startFolder, mirror);
    EXPECT_EQ(f.restoreKeyFile(), keyFile);
    // Any non-empty passphrase makes the flow ready. Whether it is right shows only when the
    // restore runs.
    EXPECT_FALSE(f.restoreReady());
    f.setRestorePassphrase("not it");
    EXPECT_TRUE(f.restoreReady());

    // A wrong passphrase fails before anything is written: there is no report and no store.
    f.restore(std::nullopt, false);
    settle(f);
    EXPECT_EQ(f.error(), "the passphrase did not open the backup key");
    EXPECT_EQ(f.restoreReport(), std::nullopt);
    EXPECT_FALSE(QFile::exists(paths.store()));

    std::vector<std::pair<int, int>> steps;
    // Each progress signal records a (done, total) pair. The expected list is 0 to n, each paired
    // with n, so every step is reported once, in order, starting from zero.
    QObject::connect(&f, &OnboardingFlow::restoreProgressChanged, [&] { steps.push_back(*f.restoreProgress()); });
    f.setRestorePassphrase(passphrase);
    f.restore(std::nullopt, false);
    settle(f);
    ASSERT_EQ(f.error(), std::nullopt);
    ASSERT_TRUE(f.restoreReport().has_value());
    EXPECT_EQ(f.restoreReport()->entries, 5);
    EXPECT_EQ(f.restoreReport()->quarantined, 1);
    ASSERT_FALSE(steps.empty());
    const int n = steps.back().second;
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i <= n; ++i) expected.push_back({i, n});
    EXPECT_EQ(steps, expected);
    // A successful restore clears the passphrase but keeps the key file path.
    EXPECT_EQ(f.restorePassphrase(), "");
    EXPECT_EQ(f.restoreKeyFile(), keyFile);
    expectRestored();
    // The key that opened the copy: the restored vault knows its file.
    EXPECT_EQ(KnownKeyFiles::read(paths), (KnownKeyFiles::Record{{KnownKeyFiles::digest(readFile(keyFile)), source.backupRecipient()}}));
    // Not a rehearsal: nothing recorded.
    EXPECT_FALSE(AppSettings().restoreTested(false));

    // A second restore into the same root is refused because the store now exists.
    f.setRestorePassphrase(passphrase);
    f.restore(std::nullopt, false);
    settle(f);
    EXPECT_EQ(f.error(), "a store at " + paths.store() + " already exists.");
}

TEST_F(OnboardingRestoreTest, PagesFromTextAndPhotosRebuildTheKeyAndRecordTheRehearsal)
{
    // The raw backup key is split into three pages, any two of which rebuild it, with an empty
    // passphrase.
    const QStringList shares = SLIP39::generate(AgeIdentity::rawKey(backupKey()), 2, 3, QString());
    // With --trusted and --dry-run, the mirror destination passed in becomes the preselected
    // restore folder.
    OnboardingFlow& f = flow({"--dry-run", "--restore", "--trusted"}, mirror);
    EXPECT_TRUE(f.restoreAsTrusted());
    EXPECT_EQ(f.restoreFolder(), mirror);

    struct Case {
        QString text;
        QString status;
        bool complete;
    } cases[] = {
        {"\n \t\n\u2028", "One page per line, all its words in order.", false},
        {"  " + shares[0] + "\t\n", "1 page accepted, 1 more needed.", false},
        {shares[0] + "\u2029" + shares[1], "2 pages accepted. That is enough.", true},
        {shares[0] + "\r\n" + shares[1] + "\x0b" + shares[2], "3 pages accepted. That is enough.", true},
        {shares[0] + "\n" + shares[1] + " wrongword\n", "", false},
    };
    // Blank lines of any kind count as no page, and whitespace around a page is ignored. Paragraph
    // separators, CRLF and vertical tabs all split pages. An unknown word makes the status name
    // its line and leaves the set incomplete.
    for (const Case& c : cases) {
        f.setShareText(c.text);
        const OnboardingFlow::ShareStatus status = f.shareStatus();
        if (c.status.isEmpty())
            EXPECT_TRUE(status.text.startsWith("Line 2: ")) << status.text.toStdString();
        else
            EXPECT_EQ(status.text, c.status);
        EXPECT_EQ(status.complete, c.complete);
    }

    // Photos: each page's code once; a photo without a code says so.
    f.setShareText(shares[0]);
    QStringList photos;
    for (int i : {0, 1}) {
        photos << home.file(QStringLiteral("page-%1.png").arg(i));
        ASSERT_TRUE(TrustedPrinting::qr(shares[i])->save(photos.back()));
    }
    const QString blank = home.file("blank.png");
    // A plain white image has no code: the flow reports it and keeps the text.
    QImage white(200, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    white.save(blank);
    answerPanels([&](const PanelRequest&) { return std::optional<QString>(blank); });
    f.addSharesFromPhoto();
    EXPECT_EQ(f.error(), "No code found in that photo. Try a sharper photo, or type the words.");
    answerPanels([&](const PanelRequest& r) {
        EXPECT_TRUE(r.multiple);
        // Several chosen files come back joined by newlines. The first page, already present, is
        // not added twice, and each page ends with a newline.
        return std::optional<QString>(photos.join(u'\n'));
    });
    f.addSharesFromPhoto();
    EXPECT_EQ(f.error(), std::nullopt);
    EXPECT_EQ(f.shareText(), shares[0] + "\n" + shares[1] + "\n");
    EXPECT_EQ(f.shareStatus().text, "2 pages accepted. That is enough.");
    EXPECT_TRUE(f.restoreReady());

    // The snapshot proves the restore writes nothing into the copy.
    const QMap<QString, QByteArray> mirrorBefore = snapshot(mirror);
    f.restore(std::nullopt, true);
    settle(f);
    ASSERT_EQ(f.error(), std::nullopt);
    // A successful restore clears the typed pages.
    EXPECT_EQ(f.shareText(), "");
    expectRestored();
    EXPECT_EQ(snapshot(mirror), mirrorBefore);
    AppSettings settings;
    // A rehearsal in trusted mode is recorded under the trusted flag only.
    EXPECT_TRUE(settings.restoreTested(true));
    EXPECT_TRUE(settings.restoreTestedAt(true).has_value());
    EXPECT_FALSE(settings.restoreTested(false));
}

TEST_F(OnboardingRestoreTest, TheKeyringRestoresWithoutAFile)
{
    const QString recipient = Restorer::recipient(backupKey(), environment());
    // Two keyring items exist. Only the first matches the copy's backup recipient, so the flow
    // must choose by the copy, not take any item.
    BackupKeychain::store(backupKey(), recipient, "Vemra backup key");
    BackupKeychain::store(toBytes(QByteArrayView("AGE-SECRET-KEY-1OTHER")), "age1other", "Vemra backup key");
    OnboardingFlow& f = flow({"--dry-run", "--restore"}, mirror);
    // The keyring lookup runs in the background, so its result is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.keychainRecipient().has_value(); }, 60000));
    EXPECT_EQ(f.keychainRecipient(), recipient);
    // In trusted mode a folder change looks again; a foreign folder matches nothing.
    f.setRestoreFolder(home.path());
    // A foreign folder clears the match at once, before any new lookup ends.
    EXPECT_EQ(f.keychainRecipient(), std::nullopt);
    f.setRestoreFolder(mirror);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.keychainRecipient().has_value(); }, 60000));

    allowPrompt(false);
    f.restoreWithKeychain();
    settle(f);
    EXPECT_EQ(f.error(), "cancelled");
    // With the prompt refused, the restore stops before anything is made, not even the vault root.
    EXPECT_FALSE(QFile::exists(paths.root()));
    allowPrompt(true);
    f.restoreWithKeychain();
    settle(f);
    ASSERT_EQ(f.error(), std::nullopt);
    EXPECT_TRUE(f.restoreReport().has_value());
    // The first prompt the flow showed was for reading the backup key from the keyring.
    EXPECT_EQ(readFile(promptLog()).split('\n').first(), "read the backup key from the keyring");
    expectRestored();
    AppSettings settings;
    // A rehearsal in plain mode is recorded under the non-trusted flag only.
    EXPECT_TRUE(settings.restoreTested(false));
    EXPECT_FALSE(settings.restoreTested(true));
}

TEST_F(OnboardingRestoreTest, AnUnfinishedRestoreBlocksSetupAndRunsAgainWithTheKeyBesideTheCopy)
{
    // Keys made, a marked root and a staging folder: a restore killed half way.
    Bootstrap(paths, environment()).createKeys();
    // A staging folder in the root, together with the mark, makes the root look like a restore
    // stopped half way.
    QDir().mkpath(paths.root() + "/.store.restoring-AbC123");
    markUnfinishedRestore(mirror);
    // The checklist's key file lies beside the copy; a link there is no key file.
    const QString beside = mirror + "/vemra-backup-key-2026-01-01.age";
    QFile::copy(keyFile, beside);
    // A link under a key-file name must not be chosen, so the regular file beside the copy is
    // preselected.
    ASSERT_TRUE(QFile::link("/dev/zero", mirror + "/vemra-backup-key-2027-01-01.age"));

    OnboardingFlow& f = flow();
    // The flow reads the mark at construction and preselects the copy it names and the key file
    // beside it.
    EXPECT_EQ(f.unfinishedRestore(), (Restorer::Unfinished{mirror, true}));
    EXPECT_EQ(f.restoreFolder(), mirror);
    EXPECT_EQ(f.restoreKeyFile(), beside);
    // No new vault beside the leftover.
    f.next();
    EXPECT_EQ(f.step(), Step::welcome);
    EXPECT_EQ(f.error(), "An earlier restore did not finish: start it again or remove what it made before setting up "
                         "a new vault.");
    f.createKeys();
    EXPECT_FALSE(f.busy());

    // Restarting moves to restore and clears the blocking error.
    f.restartRestore();
    EXPECT_EQ(f.step(), Step::restore);
    EXPECT_EQ(f.error(), std::nullopt);
    f.setRestorePassphrase(passphrase);
    f.restore(std::nullopt, false);
    settle(f);
    ASSERT_EQ(f.error(), std::nullopt);
    EXPECT_EQ(f.unfinishedRestore(), std::nullopt);
    // The root holds only the vault's own entries afterwards: the staging folder and the mark are
    // gone.
    EXPECT_EQ(QDir(paths.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"backup-key-files", "identities", "identities.meta", "quarantine", "store"}));
    expectRestored();
}

TEST_F(OnboardingRestoreTest, RemovingAnUnfinishedRestoreClearsTheWayForANewVault)
{
    Bootstrap(paths, environment()).createKeys();
    // An empty copy is stored as not known, so the flow has no folder to preselect.
    markUnfinishedRestore({});
    OnboardingFlow& f = flow();
    EXPECT_EQ(f.unfinishedRestore(), (Restorer::Unfinished{std::nullopt, true}));
    EXPECT_TRUE(f.keysDone());
    // Discarding runs in the background and removes the mark and the device keys it lists, so
    // setup starts again from the keys step.
    f.discardUnfinishedRestore();
    settle(f);
    EXPECT_EQ(f.unfinishedRestore(), std::nullopt);
    EXPECT_FALSE(f.keysDone());
    EXPECT_FALSE(QFile::exists(paths.secretIdentity()));
    f.next();
    EXPECT_EQ(f.step(), Step::keys);
}

}  // namespace
}  // namespace vemra::test
