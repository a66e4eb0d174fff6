#pragma once

#include "../backup/ReplaceKeySheet.h"
#include "KeyFileCopySheet.h"
#include "KeychainCopySheet.h"
#include "app/AppModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QProgressBar;

namespace vemra::views {

class CheckRow;
class ElidedLabel;
class FlatButton;
class SwitchRow;
class TintedLabel;

// The Backup section: "Am I backed up?" answered in one place, with every
// backup action: the automatic copy of the vault and its folder, a copy now,
// the key file beside the copy, a restore rehearsal, and the backup key
// (its copy in the keyring, its replacement).
class BackupSettings : public QWidget {
    Q_OBJECT
public:
    explicit BackupSettings(AppModel& model, QWidget* parent = nullptr);

    // The name shown for a folder: its last path component.
    static QString folderName(const QString& folder);

    void chooseFolder();
    void copyKeyFile();
    void openReplaceSheet();
    void openKeychainSheet();
    // Asks first; "Remove" removes the key from the keyring.
    void confirmKeychainRemoval();

    ReplaceKeySheet* replaceSheet() const { return replaceSheet_; }
    KeychainCopySheet* keychainSheet() const { return keychainSheet_; }
    KeyFileCopySheet* copySheet() const { return copySheet_; }
    QMessageBox* removalConfirmation() const { return removeConfirm_; }
    bool restoreTested() const { return restoreTested_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void readSettings();
    void sync();
    void tick();

    AppModel& model_;
    bool restoreTested_ = false;
    QPointer<ReplaceKeySheet> replaceSheet_;
    QPointer<KeychainCopySheet> keychainSheet_;
    QPointer<KeyFileCopySheet> copySheet_;
    QPointer<QMessageBox> removeConfirm_;
    std::shared_ptr<Scheduler::Handle> tick_;

    SwitchRow* mirrorSwitch_;
    ElidedLabel* path_;
    QWidget* errorBlock_;
    TintedLabel* error_;
    TintedLabel* lastCopy_;
    // Why the program archive beside the copy was left as it was.
    TintedLabel* archive_;
    TintedLabel* turnedOn_;
    FlatButton* backUpNow_;
    QProgressBar* spinner_;
    TintedLabel* activity_;
    CheckRow* copyCheck_;
    FlatButton* checkBackUpNow_;
    CheckRow* keyFileCheck_;
    TintedLabel* unknownKeyFiles_ = nullptr;
    TintedLabel* earlierKeyFiles_ = nullptr;
    TintedLabel* recordProblem_ = nullptr;
    CheckRow* testedCheck_;
    CheckRow* keyringCheck_;
    FlatButton* copyKeyFile_;
    FlatButton* testRestore_;
    TintedLabel* keyCount_;
    FlatButton* removeFromKeyring_;
    FlatButton* copyIntoKeyring_;
    FlatButton* replace_;
    TintedLabel* keyNote_;
};

}  // namespace vemra::views
