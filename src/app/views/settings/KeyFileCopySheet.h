#pragma once

#include "KeyFileSheet.h"

namespace vemra::views {

// Asks the passphrase of a key file the user picked to lie next to the vault
// copy: the model copies it only once it has opened with it and holds a
// current backup key of this vault. Closes when the copy is done; the
// window's toast says so.
class KeyFileCopySheet : public KeyFileSheet {
    Q_OBJECT
public:
    KeyFileCopySheet(AppModel& model, const QString& keyFile, QWidget* parent);

    FlatButton* copyButton() const { return actionButton(); }

protected:
    void start(const QString& file, const QString& passphrase, std::function<void()> done,
               AppModel::OnError failed) override;
    void succeeded() override { accept(); }
    void sync() override;
};

}  // namespace vemra::views
