#pragma once

#include "../Sheet.h"
#include "app/AppModel.h"

#include <optional>
#include <vector>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vemra::views {

class DropdownMenu;
class FlatButton;
class Panel;
class TintedLabel;

// Creates the trusted circle or changes its people, then shows the pages.
class TrustedSetupSheet : public Sheet {
    Q_OBJECT
public:
    TrustedSetupSheet(AppModel& model, std::optional<TrustedCircle> existing, std::optional<QString> keyFile,
                      bool keychain, QWidget* parent);

    static QString label(int threshold, int count);

    QStringList validNames() const;
    int effectiveThreshold() const;
    bool ready() const;
    bool busy() const { return busy_; }
    const QStringList& names() const { return names_; }
    bool useKeychain() const { return useKeychain_; }
    const std::optional<QString>& keyFile() const { return keyFile_; }
    std::optional<QString> error() const { return error_; }
    DropdownMenu* thresholdMenu() const { return thresholdMenu_; }
    QList<QLineEdit*> nameFields() const { return nameFields_; }
    QLineEdit* passphraseField() const { return passphraseField_; }

    void chooseKeyFile();
    void create();

private:
    void rebuildNames();
    void sync();
    void showPages();

    AppModel& model_;
    std::optional<TrustedCircle> existing_;
    QStringList names_;
    int threshold_;
    std::optional<QString> keyFile_;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<AppModel::Shares> shares_;
    bool useKeychain_;
    bool pagesShown_ = false;

    QWidget* form_;
    TintedLabel* explanation_;
    TintedLabel* stillValid_;
    Panel* namesPanel_;
    QVBoxLayout* namesRows_;
    QList<QLineEdit*> nameFields_;
    QList<QPushButton*> removeButtons_;
    QPushButton* addPerson_;
    DropdownMenu* thresholdMenu_;
    Panel* keyPanel_;
    TintedLabel* keyFileName_;
    QLineEdit* passphraseField_;
    QPushButton* sourceToggle_;
    TintedLabel* errorLabel_;
    QProgressBar* spinner_;
    FlatButton* cancel_;
    FlatButton* createButton_;
};

}  // namespace vemra::views
