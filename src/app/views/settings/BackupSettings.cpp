/*
 * Builds the Backup pane as three groups (the copy of the vault, the check list, the backup key)
 * and keeps every label, check and button in step with the model through sync(), which rereads the
 * whole state and sets each widget each time it runs. The constructor connects a list of model
 * change signals to sync(), and while the pane is shown tick() also reruns readSettings() and
 * sync() each second. Button handlers open a panel, a sheet or a confirmation; each sheet and the
 * confirmation is held in a QPointer, so a handler returns at once while its last one still exists
 * and can open another once that one is deleted.
 */
#include "BackupSettings.h"

#include "../CheckRow.h"
#include "../Controls.h"
#include "../Explanation.h"
#include "../FilePanels.h"
#include "../SwitchRow.h"
#include "../TintedLabel.h"
#include "../backup/ReplaceKeySheet.h"
#include "ElidedLabel.h"
#include "KeychainCopySheet.h"
#include "SettingsTexts.h"
#include "app/AppSettings.h"
#include "app/BackupTexts.h"
#include "core/backup/BackupKeychain.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vemra::views {

namespace S = SettingsTexts;

namespace {

// A horizontal row appended to the group's layout, which takes ownership of it; buttons added to
// it sit side by side under what the group already holds.
QHBoxLayout* buttonRow(QVBoxLayout* group)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    group->addLayout(row);
    return row;
}

// Appends a titled column to the pane and returns it, so the caller's widgets go below the
// SectionLabel in that group's order.
QVBoxLayout* group(QVBoxLayout* pane, const QString& title, QWidget* parent)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(new SectionLabel(title, parent));
    pane->addLayout(column);
    return column;
}

// None when there is no moment; otherwise the moment, converted to UTC and written as an ISO date
// string, is handed to formatters::relative together with now.
std::optional<QString> relativeTime(const std::optional<QDateTime>& moment, const QDateTime& now)
{
    if (!moment) return std::nullopt;
    return formatters::relative(moment->toUTC().toString(Qt::ISODate), now);
}

}  // namespace

BackupSettings::BackupSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* pane = new QVBoxLayout(this);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(20);

    // The copy of the vault
    QVBoxLayout* copy = group(pane, S::copyOfVault, this);
    // With no folder yet, turning the copy on asks for one; cancelled, it stays off.
    mirrorSwitch_ = new SwitchRow({}, [this] { return model_.mirrorEnabled(); },
                                  [this](bool on) {
                                      // The second test reads the destination again after
                                      // chooseFolder(), so a folder chosen in the panel lets the
                                      // switch turn on, while a cancelled panel leaves none and
                                      // setMirrorEnabled is not called; turning off is never held
                                      // back.
                                      if (on && !model_.mirrorDestination()) chooseFolder();
                                      if (!on || model_.mirrorDestination()) model_.setMirrorEnabled(on);
                                  },
                                  this);
    copy->addWidget(mirrorSwitch_);
    copy->addWidget(new Explanation(S::ciphertextOnly, this));
    path_ = new ElidedLabel({}, theme::Font::mono, theme::Color::textSecondary, this);
    copy->addWidget(path_);
    // The error text and the folder-access explanation share one block so that sync() shows or
    // hides both together, depending only on whether there is a backup error.
    errorBlock_ = new QWidget(this);
    auto* errorColumn = new QVBoxLayout(errorBlock_);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(4);
    error_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, errorBlock_);
    errorColumn->addWidget(error_);
    errorColumn->addWidget(new Explanation(S::folderAccess, errorBlock_));
    copy->addWidget(errorBlock_);
    lastCopy_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, true, this);
    copy->addWidget(lastCopy_);
    archive_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, this);
    copy->addWidget(archive_);
    turnedOn_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, true, this);
    // Hidden at first; only a successful chooseFolder() shows it, and sync() hides it again once
    // the copy is turned off.
    turnedOn_->hide();
    copy->addWidget(turnedOn_);
    QHBoxLayout* copyButtons = buttonRow(copy);
    auto* change = new FlatButton(S::changeFolder, false, this);
    QObject::connect(change, &QPushButton::clicked, this, &BackupSettings::chooseFolder);
    backUpNow_ = new FlatButton(S::backUpNow, false, this);
    QObject::connect(backUpNow_, &QPushButton::clicked, this, [this] { model_.backupNow(); });
    spinner_ = busyIndicator(this);
    copyButtons->addWidget(change);
    copyButtons->addWidget(backUpNow_);
    copyButtons->addWidget(spinner_);
    activity_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, false, this);
    copyButtons->addWidget(activity_);
    copyButtons->addStretch(1);
    pane->addWidget(line(Qt::Horizontal, this));

    // The check list
    QVBoxLayout* checks = group(pane, S::amIBackedUp, this);
    copyCheck_ = new CheckRow(false, {}, this);
    keyFileCheck_ = new CheckRow(false, {}, this);
    testedCheck_ = new CheckRow(false, S::restoreTested, this);
    keyringCheck_ = new CheckRow(false, {}, this);
    checks->addWidget(copyCheck_);
    checks->addWidget(keyFileCheck_);
    // Under the key file's row, in line with its text.
    unknownKeyFiles_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, true, this);
    earlierKeyFiles_ = new TintedLabel({}, theme::Font::secondary, theme::Color::textSecondary, true, this);
    recordProblem_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, this);
    // The notes are added in this order, so they show as the record problem, then earlier key
    // files, then unknown ones; the left margin of 26 lines them up with the check row's text.
    for (TintedLabel* note : {recordProblem_, earlierKeyFiles_, unknownKeyFiles_}) {
        note->setContentsMargins(26, 0, 0, 0);
        checks->addWidget(note);
    }
    checks->addWidget(testedCheck_);
    checks->addWidget(keyringCheck_);
    QHBoxLayout* checkButtons = buttonRow(checks);
    checkBackUpNow_ = new FlatButton(S::backUpNow, false, this);
    QObject::connect(checkBackUpNow_, &QPushButton::clicked, this, [this] { model_.backupNow(); });
    checkButtons->addWidget(checkBackUpNow_);
    copyKeyFile_ = new FlatButton(S::copyKeyFileHere, false, this);
    QObject::connect(copyKeyFile_, &QPushButton::clicked, this, &BackupSettings::copyKeyFile);
    testRestore_ = new FlatButton(S::testRestore, false, this);
    // The rehearsal runs outside this pane; its success reaches the tested check only through the
    // stored setting that readSettings() picks up on a later tick.
    QObject::connect(testRestore_, &QPushButton::clicked, this, [] { AppModel::launchDryRunRestore(false); });
    checkButtons->addWidget(copyKeyFile_);
    checkButtons->addWidget(testRestore_);
    checkButtons->addStretch(1);
    checks->addWidget(new Explanation(S::testNote, this));
    pane->addWidget(line(Qt::Horizontal, this));

    // The backup key
    QVBoxLayout* key = group(pane, S::backupKey, this);
    keyCount_ = new TintedLabel({}, theme::Font::body, theme::Color::textPrimary, true, this);
    key->addWidget(keyCount_);
    QHBoxLayout* keyButtons = buttonRow(key);
    removeFromKeyring_ = new FlatButton(S::removeFromKeyring, false, this);
    QObject::connect(removeFromKeyring_, &QPushButton::clicked, this, &BackupSettings::confirmKeychainRemoval);
    copyIntoKeyring_ = new FlatButton(S::copyIntoKeyring, false, this);
    QObject::connect(copyIntoKeyring_, &QPushButton::clicked, this, &BackupSettings::openKeychainSheet);
    replace_ = new FlatButton(S::replaceKey, false, this);
    QObject::connect(replace_, &QPushButton::clicked, this, &BackupSettings::openReplaceSheet);
    keyButtons->addWidget(removeFromKeyring_);
    keyButtons->addWidget(copyIntoKeyring_);
    keyButtons->addWidget(replace_);
    keyButtons->addStretch(1);
    keyNote_ = new Explanation({}, this);
    key->addWidget(keyNote_);

    // One handler for every listed signal: any of these changes redraws the whole pane. State that
    // sync() reads with no signal in this list is shown afresh on the next listed signal or on the
    // next tick while the pane is shown.
    for (auto signal : {&AppModel::mirrorEnabledChanged, &AppModel::mirrorDestinationChanged, &AppModel::lastBackupChanged,
                        &AppModel::lastBackupEntriesChanged, &AppModel::backupErrorChanged,
                        &AppModel::archiveNotWrittenChanged, &AppModel::backingUpChanged,
                        &AppModel::backupActivityChanged, &AppModel::copyUpToDateChanged,
                        &AppModel::keyFilesInMirrorChanged, &AppModel::backupKeyCountChanged,
                        &AppModel::keychainItemsChanged, &AppModel::currentBackupRecipientsChanged})
        QObject::connect(&model_, signal, this, [this] { sync(); });
    // The stored flag is read before the first sync() so the tested check is right from the first
    // paint, not only after a tick.
    readSettings();
    sync();
}

// For example "/home/me/Backups" gives "Backups"; the name goes into the switch label and the copy
// texts.
QString BackupSettings::folderName(const QString& folder) { return QFileInfo(folder).fileName(); }

void BackupSettings::showEvent(QShowEvent* event)
{
    // Each show starts the one-second chain anew, with a sync() at once so nothing shown is a
    // second old.
    QWidget::showEvent(event);
    tick();
}

void BackupSettings::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Cancelling the pending tick and dropping the handle stops the chain, so nothing is reread or
    // redrawn while the pane is hidden.
    if (tick_) tick_->cancel();
    tick_.reset();
}

// Every second while shown: the relative times move on, and a restore
// rehearsal, a program of its own, writes "restoreTested" when it succeeds.
void BackupSettings::tick()
{
    // Any pending tick is cancelled first, so a show while one is still scheduled leaves only the
    // new one pending rather than two chains.
    if (tick_) tick_->cancel();
    readSettings();
    sync();
    // The callback calls tick() again, which schedules the next one, so the chain runs until
    // hideEvent() cancels it; each round replaces the handle.
    tick_ = model_.scheduler()->after(1, this, [this] { tick(); });
}

void BackupSettings::readSettings()
{
    // The shared store is synced before the read, so a value the rehearsal program wrote since the
    // last read can be seen here.
    AppSettings::store().sync();
    // False when nothing has been stored.
    restoreTested_ = AppSettings().restoreTested(false);
}

void BackupSettings::sync()
{
    const std::optional<QString>& destination = model_.mirrorDestination();
    const std::optional<QDateTime>& last = model_.lastBackup();
    const std::optional<QString>& failure = model_.backupError();
    const QStringList& keyFiles = model_.keyFilesInMirror();
    const bool keyring = BackupKeychain::accessGroup().has_value();
    const bool inKeyring = model_.keychainCurrentRecipient().has_value();
    const int keys = model_.backupKeyCount();

    mirrorSwitch_->setLabel(S::keepCopyIn.arg(destination ? folderName(*destination) : S::aFolderYouChoose));
    mirrorSwitch_->sync();
    // A path in the path font; the sentence that stands in for one in the text's.
    path_->setFont(theme::font(destination ? theme::Font::mono : theme::Font::secondary));
    path_->setFullText(destination ? formatters::abbreviatingHome(*destination) : S::noFolder);
    errorBlock_->setVisible(failure.has_value());
    error_->setText(failure.value_or(QString()));
    // Measured against the scheduler's clock, the same one that drives tick(), so the text moves
    // on each second while shown.
    const std::optional<QString> when = relativeTime(last, model_.scheduler()->now());
    const QString entries = BackupTexts::entries(model_.lastBackupEntries());
    // With no last backup the text says there is no copy yet; otherwise it gives the relative time
    // and the entry count text, e.g. the last run's count with "2 minutes ago" style time.
    lastCopy_->setText(last ? S::lastCopy.arg(when.value_or(QString()), entries) : S::noCopyYet);
    archive_->setVisible(model_.archiveNotWritten().has_value());
    archive_->setText(model_.archiveNotWritten().value_or(QString()));
    // Says what choosing the folder did; gone once the switch is turned off.
    if (!model_.mirrorEnabled()) turnedOn_->hide();
    // "Back up now" needs a folder and no run in progress; the spinner and activity text show only
    // during a run, the activity text only when it is not empty.
    backUpNow_->setEnabled(destination && !model_.backingUp());
    spinner_->setVisible(model_.backingUp());
    activity_->setVisible(model_.backingUp() && !model_.backupActivity().isEmpty());
    activity_->setText(model_.backupActivity());

    // A failed run after a success keeps what the last copy was, not done;
    // so does a copy that changes made since have left behind.
    const bool current = model_.vaultCopyCurrent();
    // Traced case by case: no last copy gives the "copy in folder" text; a last copy with no
    // failure but not current gives the older text and shows the extra "Back up now"; every other
    // case, including a failure after a success, gives the done text with the last entries and
    // time.
    const bool older = last && !failure && !current;
    copyCheck_->setDone(current);
    copyCheck_->setText(!last   ? S::vaultCopyIn.arg(destination ? folderName(*destination) : S::aFolder)
                        : older ? S::vaultCopyOlder.arg(when.value_or(QString()))
                                : S::vaultCopyDone.arg(entries, when.value_or(QString())));
    // A second "Back up now" inside the check list, shown only for an older copy and disabled
    // during a run, like the one above.
    checkBackUpNow_->setVisible(older);
    checkBackUpNow_->setEnabled(!model_.backingUp());
    // Done as soon as the mirror holds any key file; their file names are joined with ", ", e.g.
    // "a.key, b.key".
    keyFileCheck_->setDone(!keyFiles.isEmpty());
    QStringList names;
    for (const QString& file : keyFiles) names << QFileInfo(file).fileName();
    keyFileCheck_->setText(names.isEmpty() ? S::keyFileNext : S::keyFileNextNamed.arg(names.join(QStringLiteral(", "))));
    const std::optional<QString>& recordProblem = model_.keyFileRecordProblem();
    recordProblem_->setVisible(recordProblem.has_value());
    // The text is set only while there is a problem; while hidden the label may keep older text,
    // which is never shown.
    if (recordProblem) recordProblem_->setText(BackupTexts::noKeyFileCounts.arg(*recordProblem));
    QStringList unknown;
    for (const QString& file : model_.unknownFilesInMirror()) unknown << QFileInfo(file).fileName();
    // With the record unreadable no file counts, and that one line says why.
    unknownKeyFiles_->setVisible(!unknown.isEmpty() && !recordProblem);
    if (!unknown.isEmpty()) unknownKeyFiles_->setText(BackupTexts::notKnownKeyFiles(unknown));
    QStringList earlier;
    for (const QString& file : model_.retiredKeyFilesInMirror()) earlier << QFileInfo(file).fileName();
    // Same rule as the unknown files: hidden whenever the record problem line is shown.
    earlierKeyFiles_->setVisible(!earlier.isEmpty() && !recordProblem);
    if (!earlier.isEmpty()) earlierKeyFiles_->setText(BackupTexts::earlierKeyFiles(earlier));
    // Comes from the stored setting read in readSettings(), not from the model.
    testedCheck_->setDone(restoreTested_);
    // The keyring row shows only when an access group exists; it is done when the model has a
    // current recipient in the keychain.
    keyringCheck_->setVisible(keyring);
    keyringCheck_->setDone(inKeyring);
    keyringCheck_->setText(inKeyring ? S::keyInKeyring : S::keyInKeyringOptional);
    // Copying the key file needs a folder; a restore rehearsal needs a last backup.
    copyKeyFile_->setEnabled(destination.has_value());
    testRestore_->setEnabled(last.has_value());

    // 0 keys gives the no-key text; 1 uses the singular text with 1; 3 uses the plural text with
    // 3.
    keyCount_->setText(keys == 0 ? S::noBackupKey : (keys == 1 ? S::keyCountOne : S::keyCountMany).arg(keys));
    // With a keyring exactly one of remove and copy shows, depending on whether the key is already
    // in it; without one neither shows.
    removeFromKeyring_->setVisible(keyring && inKeyring);
    copyIntoKeyring_->setVisible(keyring && !inKeyring);
    // Copying into the keyring and replacing both need at least one backup key.
    copyIntoKeyring_->setEnabled(keys != 0);
    replace_->setEnabled(keys != 0);
    keyNote_->setText(keyring ? S::keyringNote : S::noKeyringNote);
}

void BackupSettings::chooseFolder()
{
    PanelRequest request;
    request.folder = true;
    request.message = S::chooseCopyFolder;
    // The panel starts in the current folder when there is one.
    if (model_.mirrorDestination()) request.startFolder = *model_.mirrorDestination();
    const std::optional<QString> folder = runPanel(window(), request);
    // Cancelled: nothing changes and no note is shown.
    if (!folder) return;
    // The note shows only when the model accepts the folder, worded for a rehearsal when
    // isDryRun() is true.
    if (model_.chooseMirrorFolder(*folder)) {
        turnedOn_->setText((model_.isDryRun() ? S::automaticCopyRehearsal : S::automaticCopyOn).arg(folderName(*folder)));
        turnedOn_->show();
    }
}

void BackupSettings::copyKeyFile()
{
    // A sheet already open: no second panel or sheet is started.
    if (copySheet_) return;
    PanelRequest request;
    request.message = BackupTexts::chooseKeyFileForMirror;
    const std::optional<QString> file = runPanel(window(), request);
    if (!file) return;
    // A rehearsal refuses at once, before any passphrase is asked for.
    if (model_.isDryRun()) return model_.copyKeyFileToMirror(*file, {}, {}, model_.failThen({}));
    // The sheet is parented to the window with the chosen file; copySheet_ becomes null once the
    // sheet is deleted, which lets the button open another.
    copySheet_ = new KeyFileCopySheet(model_, *file, window());
    copySheet_->open();
}

void BackupSettings::openReplaceSheet()
{
    if (replaceSheet_) return;
    const QStringList files = model_.keyFilesInMirror();
    // The sheet gets the last key file listed in the mirror, or none when there is none, and
    // whether the key is already in the keychain.
    replaceSheet_ = new ReplaceKeySheet(model_, files.isEmpty() ? std::nullopt : std::optional<QString>(files.last()),
                                        model_.keychainCurrentRecipient().has_value(), window());
    replaceSheet_->open();
}

void BackupSettings::openKeychainSheet()
{
    if (keychainSheet_) return;
    const QStringList files = model_.keyFilesInMirror();
    keychainSheet_ =
        new KeychainCopySheet(model_, files.isEmpty() ? std::nullopt : std::optional<QString>(files.last()), window());
    keychainSheet_->open();
}

void BackupSettings::confirmKeychainRemoval()
{
    // A confirmation already open: no second one.
    if (removeConfirm_) return;
    // The key is removed only from the confirmation's callback, never directly from the button.
    removeConfirm_ = openDestructiveQuestion(this, S::removeKeyQuestion, S::removeKeyMessage, S::removeButton, "removeKeyringConfirmation",
                                             [this] { model_.removeKeyFromKeychain(); });
}

}  // namespace vemra::views
