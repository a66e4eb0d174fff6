/*
 * Declares a sheet that replaces the vault's backup key. It collects the old key's passphrase,
 * from a key file or the keychain, and a new passphrase, which is either generated or typed twice.
 * It then starts the replacement and shows the resulting report. The flags busy_, error_, report_
 * and pending_ hold the sheet's progress, and finishing() reports whether a new key is being kept
 * from a replacement that stopped after rewriting began. The widget accessors and the public
 * actions let callers read the fields and drive each step without going through the buttons.
 */
#pragma once

#include "../Sheet.h"
#include "app/AppModel.h"

#include <optional>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vemra::views {

class CopiedNote;
class FlatButton;
class FormRow;
class Panel;
class SecretText;
class SectionLabel;
class TintedLabel;

// Replaces the backup key: a new key and its passphrase file, the vault
// re-encrypted to it, then a report.
class ReplaceKeySheet : public Sheet {
    Q_OBJECT
public:
    ReplaceKeySheet(AppModel& model, std::optional<QString> keyFile, bool keychain, QWidget* parent);
    ~ReplaceKeySheet() override;

    // Characters as a reader counts them (graphemes).
    static int characters(const QString& text);

    bool newReady() const;
    bool ready() const;
    bool busy() const { return busy_; }
    const QString& generated() const { return generated_; }
    std::optional<QString> error() const { return error_; }
    // True exactly while pending_ holds a kept new key.
    bool finishing() const { return pending_.has_value(); }
    // Opened while a replacement begun elsewhere is unfinished: it finishes that one.
    bool resuming() const;
    const std::optional<AppModel::Replacement>& report() const { return report_; }
    bool oldFromKeychain() const { return oldFromKeychain_; }
    const std::optional<QString>& oldKeyFile() const { return oldKeyFile_; }

    // Direct handles on the inner passphrase fields and the replace button.
    QLineEdit* oldPassphraseField() const { return oldPassphrase_; }
    QLineEdit* newPassphraseField() const { return newPassphrase_; }
    QLineEdit* repeatField() const { return newRepeat_; }
    FlatButton* replaceButton() const { return replaceButton_; }

    void chooseKeyFile();
    void replace();
    void setOwnPassphrase(bool own);
    void anotherPassphrase();
    void copyGenerated();

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

private:
    // A replacement that stopped after rewriting began: the new key, kept.
    struct Pending {
        // Everything needed to retry the rewrite with the same new key: its source, identity
        // bytes, recipient text and key file path.
        AppModel::KeySource source;
        Bytes identity;
        QString recipient;
        QString keyFile;
    };
    void start(const AppModel::KeySource& source, const Bytes& identity, const QString& recipient,
               const AppModel::NewKeyFile& file);
    void sync();
    void finished(AppModel::Replacement replacement);
    void showReport();
    void forgetPassphrases();

    AppModel& model_;
    std::optional<QString> oldKeyFile_;
    QString generated_;
    // False by default, so the generated passphrase is the starting choice until
    // setOwnPassphrase(true) is called.
    bool ownPassphrase_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<AppModel::Replacement> report_;
    std::optional<QString> savedTo_;
    bool oldFromKeychain_;
    std::optional<Pending> pending_;
    // Starts false and defaults to false whenever a sheet is constructed.
    bool reportShown_ = false;

    QWidget* form_;
    TintedLabel* explanation_;
    Panel* oldPanel_;
    FormRow* fileRow_;
    TintedLabel* oldName_;
    QLineEdit* oldPassphrase_;
    QPushButton* sourceToggle_;
    SectionLabel* newSection_;
    QWidget* generatedBox_;
    SecretText* generatedText_;
    CopiedNote* copiedNote_;
    QWidget* ownBox_;
    QLineEdit* newPassphrase_;
    QLineEdit* newRepeat_;
    TintedLabel* errorLabel_;
    TintedLabel* progress_;
    QProgressBar* spinner_;
    FlatButton* cancel_;
    FlatButton* replaceButton_;
};

}  // namespace vemra::views
