#pragma once

#include "../Sheet.h"
#include "app/AppModel.h"

#include <optional>

class QLineEdit;
class QProgressBar;

namespace vemra::views {

class CheckRow;
class FlatButton;
class Panel;
class TintedLabel;

// Copies the backup key into the keyring: the key file is opened once with
// its passphrase, checked against the vault and stored. The passphrase is
// not kept. Cancel closes the sheet but never stops a copy under way.
class KeychainCopySheet : public Sheet {
    Q_OBJECT
public:
    KeychainCopySheet(AppModel& model, std::optional<QString> keyFile, QWidget* parent);

    const std::optional<QString>& keyFile() const { return keyFile_; }
    bool busy() const { return busy_; }
    bool done() const { return done_; }
    const std::optional<QString>& error() const { return error_; }
    QLineEdit* passphraseField() const { return passphrase_; }
    FlatButton* copyButton() const { return copyButton_; }
    FlatButton* doneButton() const { return doneButton_; }
    TintedLabel* keyFileLabel() const { return keyName_; }

    void chooseKeyFile();
    void copy();

private:
    void sync();

    AppModel& model_;
    std::optional<QString> keyFile_;
    bool busy_ = false;
    bool done_ = false;
    std::optional<QString> error_;

    QWidget* form_;
    TintedLabel* keyName_;
    QLineEdit* passphrase_;
    TintedLabel* errorLabel_;
    QProgressBar* spinner_;
    FlatButton* copyButton_;
    QWidget* confirmation_;
    FlatButton* doneButton_;
};

}  // namespace vemra::views
