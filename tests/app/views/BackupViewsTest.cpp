// The trusted people pane and the setup, pages and replace-key sheets on a
// real vault, offscreen, with a keyring of their own.
#include "../BackupFixture.h"
#include "PaneHelpers.h"
#include "support/XSelection.h"
#include "support/TypeText.h"
#include "app/views/SecretText.h"
#include "app/pages/TrustedPrinting.h"
#include "app/views/CheckRow.h"
#include "app/views/Controls.h"
#include "app/views/FilePanels.h"
#include "app/views/SwitchRow.h"
#include "app/views/Theme.h"
#include "app/views/CopiedNote.h"
#include "app/views/backup/ReplaceKeySheet.h"
#include "app/views/backup/TrustedPagesList.h"
#include "app/views/backup/TrustedPagesSheet.h"
#include "app/views/backup/TrustedSettings.h"
#include "app/views/backup/TrustedSetupSheet.h"
#include "app/views/settings/BackupSettings.h"
#include "core/trusted/AgeIdentity.h"
#include "core/trusted/SLIP39.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDirIterator>
#include <QPrintDialog>
#include <QTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include "app/views/TintedLabel.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <sys/stat.h>

namespace vemra::test {
namespace {

using namespace vemra::views;

// Fixture for the backup panes and sheets. Each test hosts at most one pane in `host`, and the
// panel hooks it sets push what the app asked for onto `panels`. All widgets built by a test hang
// off `host`, so deleting it takes them down with it.
class BackupViews : public BackupFixture {
protected:
    // The panel hook is reset before `host` is deleted. The hooks set in the tests capture the
    // test body's locals by reference, and those locals are gone by the time the fixture is
    // destroyed.
    ~BackupViews() override
    {
        // An empty hook, so no panel request made while the widgets are torn down can reach a
        // lambda whose captures have ended.
        setPanelHook({});
        delete host;
    }

    // A pane in a settings-like window.
    template <class Pane>
    Pane& hosted(bool stretch)
    {
        // Overwrites `host` without deleting an earlier one. Tests therefore call `hosted` once,
        // or else build their own host.
        host = new QWidget;
        host->setObjectName("surface");
        // Without this attribute a plain QWidget does not paint the background a style sheet gives
        // it, and the surface would show through unthemed.
        host->setAttribute(Qt::WA_StyledBackground);
        applyTheme(host, false);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(24, 24, 24, 24);
        // Parented to `host`, which owns it, so the returned reference stays valid until the
        // fixture deletes `host`.
        auto* hostedPane = new Pane(*model, host);
        layout->addWidget(hostedPane);
        if (stretch) layout->addStretch(1);
        host->resize(620, 760);
        host->show();
        // Lets layout and show events run so that sizes, visibility and texts are final before the
        // test looks at them.
        settle();
        return *hostedPane;
    }

    // Also keeps the pane in `pane`, so later steps can reach the same TrustedSettings without
    // passing it around.
    TrustedSettings& openPane() { return *(pane = &hosted<TrustedSettings>(false)); }

    // Replaces the whole content of a field. The field is focused and selected first, so the typed
    // key events overwrite it rather than append to it.
    void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        typeText(field, text);
    }

    BackupSettings& openBackupPane() { return hosted<BackupSettings>(true); }

    // First CheckRow under `in` whose text begins with `text`. Rows hidden inside `in` are
    // skipped, so a stale row left in the widget tree is not taken for the shown one. Returns
    // nullptr when none matches.
    static CheckRow* checkRowStarting(QWidget* in, const QString& text)
    {
        for (CheckRow* row : in->findChildren<CheckRow*>())
            if (row->text().startsWith(text) && row->isVisibleTo(in)) return row;
        return nullptr;
    }

    // The report's keyring line after a replacement that the keyring took,
    // or where there is none.
    static QString keyringLine()
    {
        return BackupKeychain::accessGroup()
                   ? QStringLiteral("The keyring holds the new key")
                   : QStringLiteral("Not in the keyring: this computer has no keyring (Secret Service) for Vemra");
    }

    QWidget* host = nullptr;
    TrustedSettings* pane = nullptr;
    // Every PanelRequest the hooks received, in order. Tests read `back()` for the most recent
    // title, message, proposed name or start folder.
    std::vector<PanelRequest> panels;
};

// Walks the trusted-people flow end to end on one vault: not ready, ready, setup, saved pages,
// printing again, replacing the key, stale pages and removal.
TEST_F(BackupViews, PaneSetupPagesAndReplacement)
{
    for (int i = 0; i < 3; ++i) put(QStringLiteral("web/site-%1").arg(i), "pw");
    enableMirror();
    start();
    TrustedSettings& p = openPane();

    // No circle, no vault copy yet.
    QPushButton* add = buttonNamed(host, "Add trusted people…");
    ASSERT_TRUE(add);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(shows(host, "First finish the Backup checklist: vault copy and key file."));
    EXPECT_FALSE(buttonNamed(host, "Test a recovery as a trusted person…")->isEnabled());
    shoot(host, "trusted-pane-not-ready");

    // A copy beside another vault's key file: still not ready, and why.
    await([&](auto done) { model->backupNow(done); });
    // Another vault's key file under a backup key's file name. The name alone must not make it
    // count.
    writeOtherVaultsKeyFile(mirror() + "/vemra-backup-key-2025-06-01.age");
    // The model rescans the mirror only when asked, so the pane sees the new file only after this
    // call.
    model->refreshKeyFiles();
    settle();
    EXPECT_FALSE(add->isEnabled());
    const QString notKnown = "vemra-backup-key-2025-06-01.age is not known to be this vault's backup key, so it does not "
                             "count. If it is, choose it with Copy the key file here… (it stays where it is), or open it with its "
                             "passphrase in Replace the backup key…";
    EXPECT_TRUE(shows(host, notKnown));
    shoot(host, "trusted-pane-unknown-key-file");

    // This vault's key file beside it: ready, without reopening the pane.
    ASSERT_EQ(copyKeyFile(writeKeyFile(home.file("vemra-backup-key-2026-01-01.age"), oldIdentity())), std::nullopt);
    settle();
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(shows(host, "First finish the Backup checklist: vault copy and key file."));
    EXPECT_FALSE(shows(host, notKnown));
    shoot(host, "trusted-pane-ready");

    // The setup sheet: two empty rows, threshold 2, the key file beside the copy.
    add->click();
    settle();
    TrustedSetupSheet* setup = p.setupSheet();
    ASSERT_TRUE(setup);
    // Two empty name rows to begin with.
    EXPECT_EQ(setup->names(), (QStringList{"", ""}));
    EXPECT_EQ(setup->keyFile(), mirror() + "/vemra-backup-key-2026-01-01.age");
    EXPECT_FALSE(setup->ready());
    // Nobody named yet: no count of people to show.
    EXPECT_FALSE(setup->thresholdMenu()->isEnabled());
    EXPECT_EQ(setup->thresholdMenu()->accessibleName(), "Name a person first");
    shoot(setup, "trusted-setup-empty");
    // Two more rows, four in all, to try a blank name and a repeated one.
    buttonNamed(setup, "Add person")->click();
    buttonNamed(setup, "Add person")->click();
    settle();
    // The blank-only row is dropped and the repeated name is kept, which leaves three people. The
    // threshold menu then has one item per possible count, 1 to 3, and item 1, "Any 2", is the one
    // checked.
    const QStringList typed{"Ann", "  ", "Bob", "Ann"};
    for (int i = 0; i < 4; ++i) type(setup->nameFields()[i], typed[i]);
    EXPECT_EQ(setup->validNames(), (QStringList{"Ann", "Bob", "Ann"}));
    EXPECT_EQ(setup->effectiveThreshold(), 2);
    EXPECT_TRUE(setup->thresholdMenu()->isEnabled());
    const std::vector<MenuItem> items = setup->thresholdMenu()->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].title, "Any 2 of them");
    EXPECT_TRUE(items[1].checked);
    // Return on "Choose…" presses nothing.
    QPushButton* choose = buttonNamed(setup, "Choose…");
    int chooserRuns = 0;
    // Answers like a cancelled panel, so if the chooser did open, nothing would be chosen.
    setPanelHook([&](const PanelRequest& r) {
        ++chooserRuns;
        panels.push_back(r);
        return std::nullopt;
    });
    choose->setFocus();
    QTest::keyClick(choose, Qt::Key_Return);
    EXPECT_EQ(chooserRuns, 0);
    EXPECT_FALSE(setup->busy());
    type(setup->passphraseField(), passphrase);
    EXPECT_TRUE(setup->ready());
    shoot(setup, "trusted-setup-form");
    // Return in the passphrase field submits the form. Making the pages runs in the background,
    // hence the wait of up to a minute.
    QTest::keyClick(setup->passphraseField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup->busy(); }, 60000));
    settle();
    // The pages list appears only on success. On failure the sheet's error is printed with the
    // assertion.
    ASSERT_TRUE(setup->findChild<TrustedPagesList*>()) << setup->error().value_or("").toStdString();
    EXPECT_EQ(setup->title()->text(), "Pages ready");
    shoot(setup, "trusted-setup-pages");

    // Each page saved as PDF: 0600, one A4 page, its QR code holds its share.
    setPanelHook([&](const PanelRequest& r) -> std::optional<QString> {
        panels.push_back(r);
        return home.file(r.proposedName);
    });
    // One "Save PDF…" button per person on the pages list, three here.
    const QList<QPushButton*> saves = [&] {
        QList<QPushButton*> out;
        for (QPushButton* b : setup->findChildren<QPushButton*>())
            if (b->text() == "Save PDF…") out << b;
        return out;
    }();
    ASSERT_EQ(saves.size(), 3);
    QStringList codes;
    for (QPushButton* save : saves) {
        save->click();
        const PanelRequest& r = panels.back();
        EXPECT_EQ(r.title, "Save the recovery page");
        const QString file = home.file(r.proposedName);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        // All permission bits, setuid and sticky included, must be exactly owner read and write.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        const QByteArray pdf = readFile(file);
        std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pdf.constData(), int(pdf.size())));
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->pages(), 1);
        std::unique_ptr<poppler::page> page(doc->create_page(0));
        // A4 in PDF points is 595 by 842. A tolerance of 1 allows for rounding in the page box.
        EXPECT_NEAR(page->page_rect().width(), 595, 1);
        EXPECT_NEAR(page->page_rect().height(), 842, 1);
        poppler::page_renderer renderer;
        // Rendered at 150 dpi and handed to the same QR reader used for printed pages. Each page
        // must yield exactly one share.
        const poppler::image image = renderer.render_page(page.get(), 150, 150);
        const QString png = home.file("page.png");
        QImage(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(), image.bytes_per_row(),
               QImage::Format_ARGB32)
            .save(png);
        const QStringList found = TrustedPrinting::mnemonics(png);
        ASSERT_EQ(found.size(), 1);
        codes << found.first();
    }
    // The save message of the last page names the person that page is for, and warns against
    // keeping it with the vault copy.
    EXPECT_EQ(panels.back().message, "Give the file to Ann yourself. Do not leave it next to the vault copy.");
    // Any 2 of the 3 shares meet the threshold. Their combination must give the identity that
    // opens the first age file in the mirror's vault folder.
    const Bytes joined = AgeIdentity::identity(SLIP39::combine({codes[0], codes[1]}, {}));
    EXPECT_TRUE(opens(joined, ageFiles(mirror() + "/vault").first()));

    // Return on the finished sheet closes it, and the pane drops its pointer to it.
    QTest::keyClick(setup, Qt::Key_Return);
    settle();
    EXPECT_FALSE(p.setupSheet());

    // The circle, current.
    EXPECT_TRUE(shows(host, "page 3"));
    EXPECT_TRUE(buttonNamed(host, "Change people…"));
    QString summary;
    // The summary line carries the date the pages were made, so only its fixed start is matched.
    for (QLabel* l : host->findChildren<QLabel*>())
        if (l->text().startsWith("Any 2 of 3 people can recover the vault. Pages made ")) summary = l->text();
    EXPECT_FALSE(summary.isEmpty());
    shoot(host, "trusted-pane-circle");

    // Printing again: the pages sheet; its words go when it closes.
    buttonNamed(host, "Print pages again…")->click();
    // Loading the shares to print again runs in the background, so the test waits for the sheet to
    // appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.pagesSheet() != nullptr; }, 60000));
    settle();
    EXPECT_EQ(p.loadedShares().size(), 3u);
    shoot(p.pagesSheet(), "trusted-pages-sheet");
    QTest::keyClick(p.pagesSheet(), Qt::Key_Return);
    settle();
    // Once the pages sheet closes, the recovered shares are no longer kept in the pane.
    EXPECT_TRUE(p.loadedShares().empty());

    // Replacing the key: form, progress, report.
    auto* replace = new ReplaceKeySheet(*model, model->keyFilesInMirror().last(), false, host);
    replace->show();
    settle();
    // The generated passphrase is six space-separated words.
    EXPECT_EQ(replace->generated().split(' ').size(), 6);
    type(replace->oldPassphraseField(), passphrase);
    EXPECT_TRUE(replace->ready());
    shoot(replace, "replace-key-form");
    // Saving over the old key file is refused; it stays.
    const QByteArray oldBytes = readFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    // Answers the save panel with the old key file's own path. The sheet must refuse this before
    // starting, and leave the file's bytes as they were.
    setPanelHook([&](const PanelRequest& r) -> std::optional<QString> {
        panels.push_back(r);
        return mirror() + "/vemra-backup-key-2026-01-01.age";
    });
    replace->replaceButton()->click();
    EXPECT_EQ(replace->error(),
              "vemra-backup-key-2026-01-01.age is a backup key file of this vault; save the new key under another name");
    EXPECT_FALSE(replace->busy());
    EXPECT_EQ(readFile(mirror() + "/vemra-backup-key-2026-01-01.age"), oldBytes);
    EXPECT_EQ(panels.back().title, "Save the new backup key");
    // The save panel opens in the mirror folder, beside the vault copy.
    EXPECT_EQ(panels.back().startFolder, mirror());

    const QString newKey = mirror() + "/vemra-backup-key-2026-12-06.age";
    setPanelHook([&](const PanelRequest&) -> std::optional<QString> { return newKey; });
    // Something the store set aside that no key opens stays as it is, named.
    const QString aside = ".set-aside/reported/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    QDir().mkpath(vault.paths().store() + "/" + aside);
    writeFile(vault.paths().store() + "/" + aside + "/s.age", "not age");
    // Both test flags are set to true first, so that their reset to false by the replacement can
    // be seen.
    QSettings(QStringLiteral("Vemra"), QStringLiteral("Vemra")).setValue("trustedRestoreTested", true);
    QSettings(QStringLiteral("Vemra"), QStringLiteral("Vemra")).setValue("restoreTested", true);
    bool progressShot = false;
    // Checked as the progress comes, before any later event can move it on:
    // the sheet, connected first, shows it already.
    QObject::connect(model.get(), &AppModel::rotationProgressChanged, replace, [&] {
        if (!progressShot && model->rotationProgress() && model->rotationProgress()->first > 0) {
            progressShot = true;
            EXPECT_TRUE(shows(replace, QStringLiteral("Re-encrypting, %1 of %2 steps")
                                           .arg(model->rotationProgress()->first)
                                           .arg(model->rotationProgress()->second)));
            // Escape does not close the sheet while it works.
            QTest::keyClick(replace, Qt::Key_Escape);
            EXPECT_TRUE(replace->isVisible());
            const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
            replace->grab().toImage().save(folder + "/replace-key-progress-light.png");
        }
    });
    // Return in the old passphrase field starts the replacement. Re-encrypting can take long,
    // hence the four-minute wait for a report or an error.
    QTest::keyClick(replace->oldPassphraseField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return replace->report().has_value() || (!replace->busy() && replace->error()); }, 240000));
    ASSERT_TRUE(replace->report()) << replace->error().value_or("").toStdString();
    settle();
    EXPECT_TRUE(progressShot);
    EXPECT_EQ(replace->title()->text(), "Backup key replaced");
    QStringList checks;
    for (CheckRow* row : replace->findChildren<CheckRow*>()) checks << row->text();
    // The report rows in order: the count of files, the new key file, the keyring, the old key
    // file moved to the Trash, and the heading for what was left as it was.
    EXPECT_EQ(checks, (QStringList{QStringLiteral("%1 files re-encrypted to the new key").arg(replace->report()->report.files),
                                   "New key file: vemra-backup-key-2026-12-06.age", keyringLine(),
                                   "Moved to the Trash: vemra-backup-key-2026-01-01.age",
                                   "Left as they were, as the old backup key does not open them:"}));
    EXPECT_TRUE(shows(replace, aside + "/s.age"));
    EXPECT_TRUE(shows(replace, "The pages of your trusted people are worthless now. Create new pages under Trusted people."));
    QSettings settings(QStringLiteral("Vemra"), QStringLiteral("Vemra"));
    // A replacement makes both recovery tests due again, so both flags are now false.
    EXPECT_EQ(settings.value("trustedRestoreTested").toBool(), false);
    EXPECT_EQ(settings.value("restoreTested").toBool(), false);
    shoot(replace, "replace-key-report");
    QTest::keyClick(replace, Qt::Key_Return);
    settle();

    // The pages are stale now.
    EXPECT_TRUE(shows(host, "The backup key changed after these pages. They are worthless now. Make new pages."));
    EXPECT_FALSE(buttonNamed(host, "Print pages again…")->isEnabled());
    QPushButton* again = buttonNamed(host, "Create new pages…");
    ASSERT_TRUE(again);
    // The new-pages button carries the object name that styles it as the prominent action.
    EXPECT_EQ(again->objectName(), "flatProminent");
    shoot(host, "trusted-pane-stale");

    // Removal asks first.
    buttonNamed(host, "Remove…")->click();
    settle();
    // Removing the circle first opens a confirmation box, found by its object name.
    auto* box = host->findChild<QMessageBox*>("removeTrustedConfirmation");
    ASSERT_TRUE(box);
    buttonNamed(box, "Remove")->click();
    // Removal finishes in the background. The circle is gone once the model reports none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->trustedCircle(); }, 60000));
    settle();
    EXPECT_TRUE(buttonNamed(host, "Add trusted people…"));
}

// Beside the copy: this vault's key file, one of its key files from before
// key files were known, another vault's key file under today's name and an
// age archive. The pane ticks and offers only the known one and names the
// others; the replacement, with the earlier file opened, proposes a name no
// file bears and moves only this vault's key files to the Trash.
TEST_F(BackupViews, OnlyThisVaultsKeyFilesCountInThePaneAndTheReplacement)
{
    for (int i = 0; i < 3; ++i) put(QStringLiteral("web/site-%1").arg(i), "pw");
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    // The name the app proposes for a new key file today, which the other vault's file is made to
    // take.
    const QString today = "vemra-backup-key-" + QDate::currentDate().toString("yyyy-MM-dd");
    const QString own = writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    // Written with this vault's old identity but not recorded as known, so the pane does not count
    // it.
    const QString earlier = writeKeyFile(mirror() + "/vemra-backup-key-2025-06-01.age", oldIdentity());
    const QString other = writeOtherVaultsKeyFile(mirror() + "/" + today + ".age");
    const QString archive = writeAgeArchive(mirror() + "/photos.tar.age");
    // The bytes of the two files that are not this vault's, kept to show that nothing touched
    // them.
    const QMap<QString, QByteArray> notOurs{{other, readFile(other)}, {archive, readFile(archive)}};
    model->refreshKeyFiles();
    BackupSettings& pane = openBackupPane();

    // The checklist row is done and names only the key file known to this vault.
    CheckRow* keyFile = checkRowStarting(host, "Key file next to the copy");
    ASSERT_TRUE(keyFile);
    EXPECT_TRUE(keyFile->done());
    EXPECT_EQ(keyFile->text(), "Key file next to the copy: vemra-backup-key-2026-01-01.age");
    EXPECT_TRUE(shows(host, "photos.tar.age, vemra-backup-key-2025-06-01.age, " + today +
                                  ".age are not known to be this vault's backup keys, so they do not count. If one is, "
                                  "choose it with Copy the key file here… (it stays where it is), or open it with its passphrase in "
                                  "Replace the backup key…"));
    shoot(host, "settings-backup-unknown-key-files");

    buttonNamed(host, "Replace the backup key…")->click();
    settle();
    ReplaceKeySheet* sheet = pane.replaceSheet();
    ASSERT_TRUE(sheet);
    // The sheet starts with the known key file as the old key.
    EXPECT_EQ(sheet->oldKeyFile(), own);
    shoot(sheet, "replace-key-beside-unknown-files");
    // The user opens the earlier key file instead.
    std::vector<PanelRequest> panels;
    // Open panels get the earlier key file and save panels get their proposed name in the mirror,
    // so exactly two requests are expected.
    setPanelHook([&](const PanelRequest& r) -> std::optional<QString> {
        panels.push_back(r);
        return r.save ? mirror() + "/" + r.proposedName : earlier;
    });
    buttonNamed(sheet, "Choose…")->click();
    EXPECT_EQ(sheet->oldKeyFile(), earlier);
    type(sheet->oldPassphraseField(), passphrase);
    sheet->replaceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->report().has_value() || (!sheet->busy() && sheet->error()); }, 240000));
    ASSERT_TRUE(sheet->report()) << sheet->error().value_or("").toStdString();
    settle();
    ASSERT_EQ(panels.size(), 2u);
    // A file under today's name already exists, the other vault's, so the proposed name takes the
    // suffix "-2" and no file is overwritten.
    EXPECT_EQ(panels.back().proposedName, today + "-2.age");
    EXPECT_TRUE(shows(sheet, "New key file: " + today + "-2.age"));
    // Having opened the earlier file proves it is this vault's key, so it goes to the Trash along
    // with the known one.
    EXPECT_TRUE(shows(sheet, "Moved to the Trash: vemra-backup-key-2025-06-01.age, vemra-backup-key-2026-01-01.age"));
    EXPECT_EQ(QDir(trash()).entryList(QDir::Files),
              (QStringList{"vemra-backup-key-2025-06-01.age", "vemra-backup-key-2026-01-01.age"}));
    // The archive and the other vault's key file keep their bytes.
    for (const auto& [file, bytes] : notOurs.asKeyValueRange()) EXPECT_EQ(readFile(file), bytes) << file.toStdString();
    shoot(sheet, "replace-key-report-beside-unknown-files");
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();

    // The pane's row follows the new key file without being reopened.
    EXPECT_EQ(keyFile->text(), "Key file next to the copy: " + today + "-2.age");
    EXPECT_TRUE(shows(host, "photos.tar.age, " + today +
                                  ".age are not known to be this vault's backup keys, so they do not count. If one is, "
                                  "choose it with Copy the key file here… (it stays where it is), or open it with its passphrase in "
                                  "Replace the backup key…"));

    // A record of known key files that cannot be read: nothing counts, and why.
    const QString record = vault.paths().knownKeyFiles();
    // A record of known key files that holds no digest. After a rescan no key file counts, and the
    // pane names that file and the bad line.
    writeFile(record, "not a list of key files\n");
    model->refreshKeyFiles();
    settle();
    EXPECT_FALSE(keyFile->done());
    EXPECT_EQ(keyFile->text(), "Key file next to the copy");
    EXPECT_TRUE(shows(host, "No key file counts: the list of this vault's backup key files " + record +
                                  " has something other than a digest on line 1. Repair or remove that file, then choose "
                                  "the key file again with Copy the key file here…"));
    shoot(host, "settings-backup-key-record-unreadable");
}

// A rehearsal's recovery pages go to its throwaway folder, whatever the panel
// would answer, or to paper: its print dialog offers no file to print into.
// A new key file saved where a run into the vault copy or the vault's own
// folder would take it, or over a file, is refused before anything starts.
TEST_F(BackupViews, ReplaceSheetRefusesAPlaceWhereTheNewKeyWouldNotLast)
{
    put("web/site", "pw");
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    const QString oldKey = writeOwnKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age");
    const QString other = writeOtherVaultsKeyFile(mirror() + "/another-vault.age");
    model->refreshKeyFiles();
    openBackupPane();
    auto* sheet = new ReplaceKeySheet(*model, oldKey, false, host);
    sheet->show();
    settle();
    type(sheet->oldPassphraseField(), passphrase);
    // Snapshots of the vault and of the mirror, so the test can show that no refused attempt wrote
    // anything.
    const QMap<QString, QByteArray> vaultBefore = vault.snapshot(), mirrorBefore = test::snapshot(mirror());
    const QString store = vault.paths().store();
    // Three refused places, each with its exact message: inside the vault copy's folder, inside
    // the vault's own folder, and over an existing file.
    const struct {
        QString file, error;
    } cases[] = {
        {mirror() + "/vault/new-key.age",
         mirror() + "/vault/new-key.age lies in " + mirror() + "/vault, which every backup run rewrites or clears; save "
             "the key file beside the vault copy, in " + mirror() + ", under a name of its own"},
        {store + "/new-key.age", store + "/new-key.age lies inside the vault's folder " + vault.paths().root() +
                                     ", where Vemra may remove it and where it would be lost with the vault it must "
                                     "bring back; save the key file in another folder"},
        {other, other + " exists already, and a new key file never replaces a file; choose another name"},
    };
    for (const auto& c : cases) {
        // Each save request must be marked as asking for a new file.
        setPanelHook([&](const PanelRequest& r) -> std::optional<QString> {
            EXPECT_TRUE(r.newFile);
            return c.file;
        });
        sheet->replaceButton()->click();
        // Every refusal happens before the work starts, so the sheet never turns busy.
        EXPECT_FALSE(sheet->busy());
        EXPECT_EQ(sheet->error(), c.error);
        settle();
        EXPECT_TRUE(shows(sheet, c.error));
    }
    shoot(sheet, "replace-key-place-refused");
    EXPECT_EQ(vault.snapshot(), vaultBefore);
    EXPECT_EQ(test::snapshot(mirror()), mirrorBefore);
}

TEST_F(BackupViews, ARehearsalsPagesGoToItsFolderOrToPaper)
{
    // A rehearsal run. The model's root is its throwaway folder.
    start({"--dry-run"});
    const QString root = model->paths().root();
    const TrustedShare share{TrustedPerson::make("Ann"), "academic acid acrobat"};
    // The pages list for a circle of one person with a threshold of 1, built directly as the host.
    host = new TrustedPagesList({share}, TrustedCircle{{share.person}, 1, {}, {}, false});
    host->show();
    settle();
    // A file the panel points at, holding text of its own. A rehearsal must leave it alone and
    // write the PDF under the same file name into the throwaway folder instead.
    const QString real = home.file(TrustedPrinting::proposedFileName(share));
    writeFile(real, "the page given to Ann\n");
    setPanelHook([&](const PanelRequest&) { return std::optional<QString>(real); });
    buttonNamed(host, "Save PDF…")->click();
    EXPECT_EQ(readFile(real), "the page given to Ann\n");
    EXPECT_TRUE(readFile(root + "/" + QFileInfo(real).fileName()).startsWith("%PDF"));

    std::optional<bool> toFile;
    QStringList printers;
    // The click below opens a modal print dialog that runs its own event loop. This timer fires
    // inside that loop every 20 ms, reads the dialog's print-to-file option and the entries of all
    // its combo boxes, then rejects it so the click returns.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        answer.stop();
        toFile = dialog->testOption(QAbstractPrintDialog::PrintToFile);
        for (const QComboBox* box : dialog->findChildren<QComboBox*>())
            for (int i = 0; i < box->count(); ++i) printers << box->itemText(i);
        dialog->reject();
    });
    answer.start(20);
    buttonNamed(host, "Print…")->click();
    // The option must have been read and be off. A nullopt here would mean no print dialog was
    // found.
    EXPECT_EQ(toFile, false);
    EXPECT_FALSE(printers.contains("Print to File (PDF)")) << printers.join(", ").toStdString();
}

// A rehearsal replaces the key of its throwaway vault only, and its sheet says
// so: the vault copy, the key file beside it and the keyring stay as they were.
TEST_F(BackupViews, ARehearsalReplacesOnlyTheKeyOfItsThrowawayVault)
{
    enableMirror();
    const QString oldKey = writeKeyFile(mirror() + "/vemra-backup-key-2026-01-01.age", oldIdentity());
    // The keyring part is checked only where a Secret Service answers. There the old identity is
    // stored first, so the test can show that it is still there afterwards.
    const bool keyring = BackupKeychain::accessGroup().has_value();
    if (keyring) BackupKeychain::store(oldIdentity(), vault.backupRecipient(), "Vemra backup key");
    start({"--dry-run"});
    // Its vault: a copy of the user's.
    const QString root = model->paths().root();
    // Copies every file of the user's vault, hidden ones included, into the throwaway root at the
    // same relative path. The rehearsal then has a real vault of its own to re-encrypt.
    for (QDirIterator it(vault.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        const QString target = root + file.mid(vault.root().size());
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(file, target));
    }
    // The model connects to the copied vault and refreshes, and must reach the ready state before
    // the sheet opens.
    model->connect();
    await([&](auto done) { model->refresh(done); });
    ASSERT_EQ(model->state().kind, AppModel::State::Kind::ready);
    const QMap<QString, QByteArray> mirrorBefore = snapshot(mirror());
    const std::vector<BackupKeychain::Item> keyringBefore = keyringItems();
    openPane();

    auto* sheet = new ReplaceKeySheet(*model, oldKey, false, host);
    sheet->show();
    settle();
    EXPECT_TRUE(shows(sheet, "A rehearsal replaces the key of its throwaway vault only: Vemra makes a new backup key, "
                             "re-encrypts the entries there to it and saves the new key file in the throwaway folder. "
                             "Your key files and the pages of trusted people keep working. You need the old key file and "
                             "its passphrase."));
    type(sheet->oldPassphraseField(), passphrase);
    shoot(sheet, "replace-key-rehearsal-form");
    sheet->replaceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->report().has_value() || (!sheet->busy() && sheet->error()); }, 240000));
    ASSERT_TRUE(sheet->report()) << sheet->error().value_or("").toStdString();
    settle();
    // A vault with no entries yet: only its index.
    ASSERT_EQ(sheet->report()->report.files, 1);
    const QString newKey = sheet->report()->keyFile;
    // The new key file is saved under the throwaway root and nowhere near the vault copy.
    EXPECT_TRUE(newKey.startsWith(root + "/")) << newKey.toStdString();
    QStringList checks;
    for (CheckRow* row : sheet->findChildren<CheckRow*>()) checks << row->text();
    EXPECT_EQ(checks, (QStringList{"1 file re-encrypted to the new key",
                                   "New key file: " + formatters::abbreviatingHome(newKey),
                                   "Old key files stay beside the vault copy: a rehearsal does not touch your vault copy"}));
    // Two lines hold it whole.
    EXPECT_EQ(sheet->findChildren<CheckRow*>().back()->shownText(), checks.back());
    EXPECT_TRUE(shows(sheet, "A rehearsal writes nothing to the keyring. The new key opens only the throwaway vault, which "
                             "goes when this window closes: your key files and the pages of trusted people keep working, "
                             "and the restore test stays as it was."));
    EXPECT_FALSE(shows(sheet, "The keyring holds the new key"));
    EXPECT_FALSE(shows(sheet, "Keep the new passphrase where the old one was. Old key files on other disks are useless now, "
                              "delete them yourself. The restore test is due again."));
    shoot(sheet, "replace-key-rehearsal-report");
    EXPECT_EQ(snapshot(mirror()), mirrorBefore);
    // The keyring has as many items as before, and its first item still holds the old recipient.
    EXPECT_EQ(keyringItems().size(), keyringBefore.size());
    if (keyring) {
        EXPECT_EQ(keyringItems().front().recipient, vault.backupRecipient());
    }
}

// The old key from the keyring: no key file asked for, the keyring's text,
// and afterwards the keyring holds the new key only.
TEST_F(BackupViews, ReplaceSheetFromTheKeyring)
{
    // Needs a Secret Service on the session bus, and is skipped without one.
    if (!BackupKeychain::accessGroup()) GTEST_SKIP() << "no Secret Service on this bus";
    for (int i = 0; i < 8; ++i) put(QStringLiteral("web/site-%1").arg(i), "pw");
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    ASSERT_EQ(copyKeyFile(writeKeyFile(home.file("vemra-backup-key-2026-01-01.age"), oldIdentity())), std::nullopt);
    BackupKeychain::store(oldIdentity(), vault.backupRecipient(), "Vemra backup key");
    // The model reads the keyring again, so that the sheet can offer the stored key.
    await([&](auto done) { model->refreshKeychain(done); });
    openPane();

    // With true as the third argument the sheet takes the old key from the keyring. No passphrase
    // is needed, so it is ready at once.
    auto* sheet = new ReplaceKeySheet(*model, model->keyFilesInMirror().last(), true, host);
    sheet->show();
    settle();
    EXPECT_TRUE(shows(sheet, "Vemra makes a new backup key, re-encrypts every entry to it and saves the new key file. The old "
                             "key comes from the keyring, after you confirm, and is replaced there. The old key file stops "
                             "working, and so do the pages of trusted people."));
    EXPECT_FALSE(sheet->oldPassphraseField()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->ready());
    shoot(sheet, "replace-key-keyring-form");
    // Back to the file: the file and an empty passphrase, not ready; and again.
    buttonNamed(sheet, "Use the old key file and passphrase instead")->click();
    EXPECT_TRUE(sheet->oldPassphraseField()->isVisibleTo(sheet));
    EXPECT_TRUE(shows(sheet, "vemra-backup-key-2026-01-01.age"));
    EXPECT_FALSE(sheet->ready());
    buttonNamed(sheet, "Use the key from the keyring instead")->click();
    EXPECT_TRUE(sheet->ready());

    const QString newKey = mirror() + "/vemra-backup-key-2026-12-06.age";
    setPanelHook([&](const PanelRequest&) -> std::optional<QString> { return newKey; });
    // Something the store set aside that no key opens stays as it is, named.
    const QString aside = ".set-aside/reported/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    QDir().mkpath(vault.paths().store() + "/" + aside);
    writeFile(vault.paths().store() + "/" + aside + "/s.age", "not age");
    // The words are read before starting, because the sheet clears them once the new key file
    // opens the vault.
    const QString words = sheet->generated();
    sheet->replaceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->report().has_value() || (!sheet->busy() && sheet->error()); }, 240000));
    ASSERT_TRUE(sheet->report()) << sheet->error().value_or("").toStdString();
    settle();
    EXPECT_TRUE(shows(sheet, "The keyring holds the new key"));
    EXPECT_TRUE(shows(sheet, "Keep the new passphrase where the old one was. Old key files on other disks are useless now, "
                             "delete them yourself. The restore test is due again."));
    // A single item that holds the new recipient: the old key was replaced in the keyring, not
    // kept beside the new one.
    const auto items = keyringItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().recipient, sheet->report()->report.newRecipient);
    EXPECT_EQ(model->keyFilesInMirror(), QStringList{newKey});
    // The words are gone from the sheet once the new key file opens the vault.
    EXPECT_TRUE(sheet->generated().isEmpty());
    // The new key file, opened with the generated words, gives the same identity the keyring now
    // holds.
    EXPECT_EQ(bootstrap().decryptWithPassphrase(newKey, words),
              *BackupKeychain::identity(items.front().recipient));
    shoot(sheet, "replace-key-keyring-report");
}

// The report says what the keyring did with the new key: a keyring that
// refuses it (its collection locked once it was found) is named with its
// reason, never said to hold the key. Alone in its keyring session, as
// nothing here unlocks that collection again.
TEST_F(BackupViews, TheReportSaysTheKeyringRefusedTheNewKey)
{
    if (!BackupKeychain::accessGroup()) GTEST_SKIP() << "no Secret Service on this bus";
    for (int i = 0; i < 3; ++i) put(QStringLiteral("web/site-%1").arg(i), "pw");
    enableMirror();
    start();
    await([&](auto done) { model->backupNow(done); });
    ASSERT_EQ(copyKeyFile(writeKeyFile(home.file("vemra-backup-key-2026-01-01.age"), oldIdentity())), std::nullopt);
    // Locks the Secret Service's default collection over D-Bus, after the keyring was found.
    // Storing the new key then fails.
    const SubprocessResult locked = Subprocess::run(
        "/usr/bin/gdbus",
        {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets", "--method",
         "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/aliases/default']"},
        processEnvironment());
    ASSERT_EQ(locked.status, 0) << locked.stderrText().toStdString();
    openPane();

    auto* sheet = new ReplaceKeySheet(*model, model->keyFilesInMirror().last(), false, host);
    sheet->show();
    settle();
    type(sheet->oldPassphraseField(), passphrase);
    const QString newKey = mirror() + "/vemra-backup-key-2026-12-06.age";
    setPanelHook([&](const PanelRequest&) -> std::optional<QString> { return newKey; });
    sheet->replaceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->report().has_value() || (!sheet->busy() && sheet->error()); }, 240000));
    ASSERT_TRUE(sheet->report()) << sheet->error().value_or("").toStdString();
    settle();
    // The key change itself succeeds. Only the keyring step is reported as refused, with a row
    // that is not ticked and whose reason mentions the lock.
    EXPECT_EQ(sheet->report()->keyring.kind, AppModel::KeyringStep::Kind::refused);
    CheckRow* line = checkRowStarting(sheet, "Not in the keyring: the keyring refused the key: ");
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->done());
    EXPECT_TRUE(line->text().contains("locked")) << line->text().toStdString();
    EXPECT_FALSE(shows(sheet, "The keyring holds the new key"));
    EXPECT_TRUE(shows(sheet, "Keep the new passphrase where the old one was. Old key files on other disks are useless now, "
                             "delete them yourself. The restore test is due again."));
    // The replacement itself is whole: the new key file opens the vault.
    EXPECT_EQ(model->keyFilesInMirror(), QStringList{newKey});
    shoot(sheet, "replace-key-keyring-refused-report");
}

// A replacement that broke off after rewriting began: the sheet keeps the new
// key and finishes with it; a sheet opened later finishes one broken off
// elsewhere, saving the new key out of the journal.
TEST_F(BackupViews, ReplaceSheetFinishesWhatBrokeOff)
{
    // Twenty entries numbered with two zero-padded digits, so the run has enough files to break
    // off partway.
    for (int i = 0; i < 20; ++i) put(QStringLiteral("web/site-%1").arg(i, 2, 10, QChar(u'0')), "pw");
    enableMirror();
    start(withFailingAge());
    await([&](auto done) { model->backupNow(done); });
    ASSERT_EQ(copyKeyFile(writeKeyFile(home.file("vemra-backup-key-2026-01-01.age"), oldIdentity())), std::nullopt);
    openPane();

    auto* sheet = new ReplaceKeySheet(*model, model->keyFilesInMirror().last(), false, host);
    sheet->show();
    settle();
    // A fresh sheet, with no earlier replacement to resume.
    EXPECT_FALSE(sheet->resuming());
    type(sheet->oldPassphraseField(), passphrase);
    const QString newKey = mirror() + "/vemra-backup-key-2026-12-06.age";
    // Counts the save panels. Finishing the broken run must not ask for a place a second time.
    int panelRuns = 0;
    setPanelHook([&](const PanelRequest&) -> std::optional<QString> {
        ++panelRuns;
        return newKey;
    });
    // Kept so the new key file can be opened with these words once the replacement finishes.
    const QString words = sheet->generated();
    armFailingAge();
    sheet->replaceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->busy(); }, 240000));
    settle();
    ASSERT_TRUE(sheet->error());
    // The error names where the new key file was kept, so the key needed to finish is not lost.
    EXPECT_TRUE(sheet->error()->contains("so the new key file was kept at " + newKey)) << sheet->error()->toStdString();
    EXPECT_TRUE(sheet->finishing());
    EXPECT_TRUE(model->unfinishedReplacement());
    // In the finishing state the sheet asks for no passphrase, offers no own passphrase and is
    // ready straight away.
    EXPECT_EQ(sheet->replaceButton()->text(), "Finish the replacement");
    EXPECT_FALSE(sheet->oldPassphraseField()->isVisibleTo(sheet));
    EXPECT_FALSE(buttonNamed(sheet, "Type my own passphrase instead"));
    EXPECT_FALSE(shows(sheet, "New passphrase"));
    EXPECT_TRUE(sheet->ready());
    shoot(sheet, "replace-key-unfinished");

    // The same new key finishes it: no panel, no second key file.
    QFile::remove(breakFlag());
    sheet->replaceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->report().has_value() || (!sheet->busy() && sheet->error()); }, 240000));
    ASSERT_TRUE(sheet->report()) << sheet->error().value_or("").toStdString();
    EXPECT_EQ(panelRuns, 1);
    EXPECT_FALSE(model->unfinishedReplacement());
    settle();
    QStringList checks;
    for (CheckRow* row : sheet->findChildren<CheckRow*>()) checks << row->text();
    EXPECT_EQ(checks, (QStringList{QStringLiteral("%1 files re-encrypted to the new key").arg(sheet->report()->report.files),
                                   "New key file: vemra-backup-key-2026-12-06.age", keyringLine(),
                                   "Moved to the Trash: vemra-backup-key-2026-01-01.age"}));
    // Every age file in the store opens with the key recovered from the new key file and the
    // words.
    const Bytes second = bootstrap().decryptWithPassphrase(newKey, words);
    for (const QString& file : ageFiles(vault.paths().store())) EXPECT_TRUE(opens(second, file)) << file.toStdString();
    EXPECT_TRUE(sheet->generated().isEmpty());
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();

    // Broken off by another attempt, then a new sheet: it finishes that one.
    const Bootstrap::BackupIdentity third = bootstrap().createBackupIdentity();
    armFailingAge();
    std::optional<AppModel::ReplaceFailure> failure;
    model->replaceBackupKey({AppModel::KeySource::Kind::file, newKey, words}, third.identity, third.recipient,
                            AppModel::stageKeyFile(model->paths(), mirror() + "/lost.age",
                                                   toByteArray(bootstrap().encryptWithPassphrase(third.identity, "lost words")),
                                                   std::make_shared<const QString>("lost words")),
                            [](AppModel::Replacement) {},
                            [&](AppModel::ReplaceFailure f) { failure = f; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }, 240000));
    EXPECT_TRUE(failure->unfinished) << failure->message.toStdString();
    QFile::remove(breakFlag());
    QFile::remove(mirror() + "/lost.age");
    model->refreshKeyFiles();

    sheet = new ReplaceKeySheet(*model, newKey, false, host);
    sheet->show();
    settle();
    // A sheet opened on the new key file finds the unfinished replacement and says how to finish
    // it.
    EXPECT_TRUE(sheet->resuming());
    EXPECT_TRUE(shows(sheet, "The last replacement of the backup key did not finish: part of the vault opens only with the "
                             "new key. Finish it with the old key file or the new one and its passphrase. With the old key, "
                             "Vemra saves the new key again, under the passphrase below."));
    EXPECT_EQ(sheet->replaceButton()->text(), "Finish the replacement…");
    // The words unlock the key file the broken run started from, which here serves as the old key.
    type(sheet->oldPassphraseField(), words);
    shoot(sheet, "replace-key-resume-form");
    const QString finalWords = sheet->generated();
    const QString finished = mirror() + "/vemra-backup-key-2026-12-07.age";
    setPanelHook([&](const PanelRequest&) -> std::optional<QString> { return finished; });
    sheet->replaceButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->report().has_value() || (!sheet->busy() && sheet->error()); }, 240000));
    ASSERT_TRUE(sheet->report()) << sheet->error().value_or("").toStdString();
    settle();
    EXPECT_FALSE(model->unfinishedReplacement());
    EXPECT_TRUE(shows(sheet, "New key file: vemra-backup-key-2026-12-07.age"));
    // The finished key file, opened with the sheet's final words, gives the third identity, and
    // every file in the store opens with it.
    EXPECT_EQ(bootstrap().decryptWithPassphrase(finished, finalWords), third.identity);
    for (const QString& file : ageFiles(vault.paths().store())) EXPECT_TRUE(opens(third.identity, file)) << file.toStdString();
    EXPECT_EQ(model->keyFilesInMirror(), QStringList{finished});
    shoot(sheet, "replace-key-resume-report");
}

TEST_F(BackupViews, ReplaceSheetPassphraseRules)
{
    start();
    // No old key file and no parent. The sheet is not ready while no old key is set.
    ReplaceKeySheet sheet(*model, std::nullopt, false, nullptr);
    EXPECT_FALSE(sheet.ready());
    sheet.setOwnPassphrase(true);
    // Twelve times "e" followed by a combining acute accent makes 24 UTF-16 units but 12
    // characters as counted.
    const QString accented = QString(QStringLiteral("e\u0301")).repeated(12);
    EXPECT_EQ(ReplaceKeySheet::characters(accented), 12);
    struct Case {
        QString passphrase, repeat;
        bool ready;
    };
    // The rule is at least 12 characters and an equal repeat. Eleven digits fail and twelve pass.
    // The accented text passes with 12; with chopped(2), one whole "e" plus accent is removed,
    // which leaves 11 and fails.
    for (const Case& c : std::vector<Case>{{"12345678901", "12345678901", false},
                                           {"123456789012", "123456789012", true},
                                           {"123456789012", "123456789013", false},
                                           {accented, accented, true},
                                           {accented.chopped(2), accented.chopped(2), false}}) {
        sheet.newPassphraseField()->setText(c.passphrase);
        sheet.repeatField()->setText(c.repeat);
        EXPECT_EQ(sheet.newReady(), c.ready) << c.passphrase.toStdString();
    }
    // A generated passphrase needs no typing; another one replaces all words.
    sheet.setOwnPassphrase(false);
    EXPECT_TRUE(sheet.newReady());
    const QString first = sheet.generated();
    // Another passphrase replaces the generated words.
    sheet.anotherPassphrase();
    EXPECT_NE(sheet.generated(), first);
    // Its Copy says what it did and for how long, as an entry's does, until
    // the clipboard is cleared; its line is there all along.
    auto* note = sheet.findChild<views::CopiedNote*>();
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->text()->isVisibleTo(&sheet));
    buttonNamed(&sheet, "Copy")->click();
    EXPECT_TRUE(note->text()->isVisibleTo(&sheet));
    EXPECT_EQ(note->text()->text(), QStringLiteral("Copied. Clears in %1 s").arg(model->clipboardSeconds()));
    // Moves the fake clock past the clipboard time. The note hides on its next tick.
    scheduler->advance(model->clipboardSeconds());
    note->tick();
    EXPECT_FALSE(note->text()->isVisibleTo(&sheet));
    // Threshold labels for k of n people, worded differently for one alone, any one, any k and
    // all.
    EXPECT_EQ(TrustedSetupSheet::label(1, 1), "This person alone");
    EXPECT_EQ(TrustedSetupSheet::label(1, 3), "Any one of them alone");
    EXPECT_EQ(TrustedSetupSheet::label(2, 3), "Any 2 of them");
    EXPECT_EQ(TrustedSetupSheet::label(3, 3), "All 3 together");
}

// On X11 the generated words never reach PRIMARY by mouse; Ctrl+C and Copy
// put them on the clipboard with the hint. Closing the sheet forgets them.
TEST_F(BackupViews, ReplaceSheetPassphraseCopiedOnlyByCopy)
{
    // PRIMARY exists only under a real X server, so the test is skipped elsewhere.
    if (!onX11()) GTEST_SKIP() << "PRIMARY exists only on a real X display";
    start();
    openPane();
    QPointer<ReplaceKeySheet> sheet = new ReplaceKeySheet(*model, std::nullopt, false, host);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 60000));
    settle();
    // Both selections are seeded with a known text, so that any write to them shows.
    xclipIn("primary", "before");
    xclipIn("clipboard", "before");
    auto* words = sheet->findChild<SecretText*>();
    ASSERT_TRUE(words);
    const QByteArray generated = sheet->generated().toUtf8();
    EXPECT_EQ(words->text().toUtf8(), generated);
    // A mouse selection over the words must not open a context menu, and must leave both
    // selections unchanged.
    EXPECT_FALSE(selectByMouse(words)) << "a context menu opened";
    EXPECT_EQ(xclipOut("primary"), "before");
    EXPECT_EQ(xclipOut("clipboard"), "before");
    words->setFocus();
    QTest::keyClick(words, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(xclipOut("clipboard"), generated);
    // The clipboard offers the password-manager hint as one of its targets beside the words.
    EXPECT_TRUE(xclipOut("clipboard", "TARGETS").value_or("").contains("x-kde-passwordManagerHint"));
    // The clipboard is seeded again, so that the Copy button's write can be told apart from
    // Ctrl+C's.
    xclipIn("clipboard", "before");
    buttonNamed(sheet, "Copy")->click();
    EXPECT_EQ(xclipOut("clipboard"), generated);
    EXPECT_EQ(xclipOut("primary"), "before");
    // Rejected but not deleted, as the QPointer shows. Closing clears the generated words from the
    // sheet and from the shown text.
    sheet->reject();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->generated().isEmpty());
    EXPECT_TRUE(words->text().isEmpty());
}

}  // namespace
}  // namespace vemra::test
