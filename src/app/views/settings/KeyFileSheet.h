#pragma once

#include "../Sheet.h"
#include "app/AppModel.h"

#include <functional>
#include <optional>

class QLineEdit;
class QProgressBar;

namespace vemra::views {

class FlatButton;
class TintedLabel;

// A sheet that opens a backup key file once with its passphrase for one
// action of the model: the file (with Choose…), its masked passphrase, the
// error of the last try and the action bar. The passphrase is never kept: it
// is cleared once the action succeeds. Cancel closes the sheet but never
// stops an action under way.
class KeyFileSheet : public Sheet {
    Q_OBJECT
public:
    const std::optional<QString>& keyFile() const { return keyFile_; }
    bool busy() const { return busy_; }
    // The action succeeded; it is not offered again.
    bool done() const { return done_; }
    const std::optional<QString>& error() const { return error_; }
    QLineEdit* passphraseField() const { return passphrase_; }
    FlatButton* actionButton() const { return action_; }
    TintedLabel* keyFileLabel() const { return keyName_; }

    void chooseKeyFile();
    // Starts the action with the file and the typed passphrase.
    void act();

protected:
    struct Texts {
        QString title, explanation, action;
    };
    // `startFolder`: where Choose… opens.
    KeyFileSheet(AppModel& model, std::optional<QString> keyFile, const Texts& texts, QString startFolder,
                 QWidget* parent);

    // The model's action: `done` or `failed`, once.
    virtual void start(const QString& file, const QString& passphrase, std::function<void()> done,
                       AppModel::OnError failed) = 0;
    // After `done`.
    virtual void succeeded() = 0;
    virtual void sync();

    AppModel& model_;
    QWidget* form_;

private:
    std::optional<QString> keyFile_;
    QString startFolder_;
    bool busy_ = false;
    bool done_ = false;
    std::optional<QString> error_;

    TintedLabel* keyName_;
    QLineEdit* passphrase_;
    TintedLabel* errorLabel_;
    QProgressBar* spinner_;
    FlatButton* action_;
};

}  // namespace vemra::views
