#pragma once

#include "KeyFileSheet.h"

namespace vemra::views {

class FlatButton;

// Copies the backup key into the keyring: the key file is opened once with
// its passphrase, checked against the vault and stored.
class KeychainCopySheet : public KeyFileSheet {
    Q_OBJECT
public:
    KeychainCopySheet(AppModel& model, std::optional<QString> keyFile, QWidget* parent);

    FlatButton* copyButton() const { return actionButton(); }
    FlatButton* doneButton() const { return doneButton_; }

    void copy() { act(); }

protected:
    void start(const QString& file, const QString& passphrase, std::function<void()> done,
               AppModel::OnError failed) override;
    void succeeded() override { sync(); }
    void sync() override;

private:
    QWidget* confirmation_;
    FlatButton* doneButton_;
};

}  // namespace vemra::views
