#pragma once

#include "app/AppModel.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QPushButton;
class QProgressBar;
class QVBoxLayout;

namespace vemra::views {

class FlatButton;
class Panel;
class SwitchRow;
class TintedLabel;
class TrustedSetupSheet;
class TrustedPagesSheet;

// The "Trusted people" section of the settings: the circle and its pages,
// how a trusted person reaches the vault copy, and the recovery rehearsal.
class TrustedSettings : public QWidget {
    Q_OBJECT
public:
    explicit TrustedSettings(AppModel& model, QWidget* parent = nullptr);

    // The sheets this pane has open, if any.
    TrustedSetupSheet* setupSheet() const { return setupSheet_; }
    TrustedPagesSheet* pagesSheet() const { return pagesSheet_; }
    bool loading() const { return loading_; }
    bool trustedRestoreTested() const { return trustedRestoreTested_; }
    // The shares of the last reprint, held while the pages sheet is open.
    const std::vector<TrustedShare>& loadedShares() const { return loadedShares_; }

    void openSetup();
    void reprint();
    // Asks first; "Remove" removes the circle.
    void confirmRemoval();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void rebuildPeople();
    void readSettings();
    void openPages();

    AppModel& model_;
    bool trustedRestoreTested_ = false;
    bool loading_ = false;
    std::vector<TrustedShare> loadedShares_;
    QPointer<TrustedSetupSheet> setupSheet_;
    QPointer<TrustedPagesSheet> pagesSheet_;
    QPointer<QWidget> watchedWindow_;

    TintedLabel* intro_;
    FlatButton* add_;
    TintedLabel* notReady_;
    TintedLabel* unknownKeyFiles_;
    TintedLabel* summary_;
    TintedLabel* keyChanged_;
    Panel* peoplePanel_;
    QVBoxLayout* peopleRows_;
    QWidget* circleButtons_;
    FlatButton* printAgain_;
    FlatButton* change_;
    FlatButton* remove_;
    QProgressBar* spinner_;
    TintedLabel* printNote_;
    SwitchRow* legacy_;
    FlatButton* test_;
    TintedLabel* tested_;
};

}  // namespace vemra::views
