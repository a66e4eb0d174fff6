#pragma once

#include "OnboardingFlow.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class CheckRow;
class CopiedNote;
class FlatButton;
class KindBadge;
class SecretText;
class StepDots;
class TintedLabel;
class WrappingLabel;

// The first-run window: one centred card over the setup or restore flow it
// owns, shown by the main window while the vault cannot be opened. Every
// element follows the flow's state; its buttons call the flow, and "Open
// Vemra" connects the model and refreshes it, which replaces this page.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(AppModel& model, QWidget* parent = nullptr);

    OnboardingFlow& flow() { return *flow_; }
    // Under the generated passphrase: what its Copy did.
    CopiedNote* copiedNote() const { return copiedNote_; }
    QWidget* card() const { return card_; }
    // The card with its margins and room below it for a message line.
    QSize sizeHint() const override;
    // Applies the flow's state now (otherwise once per event-loop turn).
    void sync();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab goes through the card's screen top to bottom, then its buttons.
    bool focusNextPrevChild(bool next) override;

private:
    void build();
    QWidget* buildWelcome();
    QWidget* buildKeys();
    QWidget* buildBackupSaved();
    QWidget* buildBackupOwn();
    QWidget* buildBackupGenerated();
    QWidget* buildFinish();
    QWidget* buildRestoreReport();
    QWidget* buildRestoreForm();
    void scheduleSync();
    // Centres the card when `recentre`; otherwise its top stays where it is
    // and a line that appears grows it downwards.
    void placeCard(bool recentre);
    // A rehearsal's window holds nothing but the card: it takes the size of
    // each card, where the main window gives the first-run card room to spare.
    void fitWindow();
    void handOver();
    // The one button Return presses on this screen.
    QPushButton* defaultButton() const;

    AppModel& model_;
    OnboardingFlow* flow_;
    bool pending_ = false;

    QWidget* card_ = nullptr;
    QSpacerItem* cardTop_ = nullptr;
    int screen_ = -1;
    bool sizing_ = false;
    // The size the window was last given to fit the card.
    std::optional<QSize> fitted_;
    int mainMinimumHeight_ = 0;
    KindBadge* badge_ = nullptr;
    StepDots* dots_ = nullptr;
    TintedLabel* title_ = nullptr;
    TintedLabel* explanation_ = nullptr;
    TintedLabel* error_ = nullptr;
    QProgressBar* spinner_ = nullptr;

    QWidget* welcome_ = nullptr;
    QWidget* leftover_ = nullptr;
    TintedLabel* leftoverText_ = nullptr;
    TintedLabel* leftoverFrom_ = nullptr;
    QWidget* keys_ = nullptr;
    CheckRow* secretKeyRow_ = nullptr;
    CheckRow* metadataKeyRow_ = nullptr;
    QWidget* backupSaved_ = nullptr;
    CheckRow* savedRow_ = nullptr;
    CheckRow* keyringRow_ = nullptr;
    QWidget* moveItOff_ = nullptr;
    // Where a dry run keeps its key, on the backup step.
    QWidget* rehearsalKeyNote_ = nullptr;
    QWidget* backupOwn_ = nullptr;
    QLineEdit* passphrase_ = nullptr;
    QLineEdit* passphraseRepeat_ = nullptr;
    TintedLabel* passphraseProblem_ = nullptr;
    QWidget* backupGenerated_ = nullptr;
    SecretText* generated_ = nullptr;
    CopiedNote* copiedNote_ = nullptr;
    QWidget* finish_ = nullptr;
    CheckRow* storeRow_ = nullptr;
    CheckRow* silentRow_ = nullptr;
    CheckRow* confirmedRow_ = nullptr;
    QWidget* restoreReport_ = nullptr;
    CheckRow* entriesRow_ = nullptr;
    CheckRow* sealedRow_ = nullptr;
    CheckRow* rulesRow_ = nullptr;
    WrappingLabel* rulesNote_ = nullptr;
    CheckRow* notRestoredRow_ = nullptr;
    WrappingLabel* notRestoredPaths_ = nullptr;
    QWidget* restoreForm_ = nullptr;
    QWidget* keyringRestore_ = nullptr;
    FlatButton* keyringRestoreButton_ = nullptr;
    TintedLabel* folder_ = nullptr;
    QWidget* trustedBox_ = nullptr;
    QPlainTextEdit* words_ = nullptr;
    TintedLabel* shareStatus_ = nullptr;
    QWidget* keyFileBox_ = nullptr;
    TintedLabel* keyFile_ = nullptr;
    QLineEdit* restorePassphrase_ = nullptr;
    QPushButton* modeLink_ = nullptr;
    TintedLabel* folderWarning_ = nullptr;
    TintedLabel* progress_ = nullptr;

    FlatButton* restoreAVault_ = nullptr;
    FlatButton* start_ = nullptr;
    FlatButton* createKeys_ = nullptr;
    FlatButton* continue_ = nullptr;
    FlatButton* saveBackup_ = nullptr;
    FlatButton* confirm_ = nullptr;
    FlatButton* retryStore_ = nullptr;
    FlatButton* openVemra_ = nullptr;
    FlatButton* back_ = nullptr;
    FlatButton* restore_ = nullptr;
    FlatButton* removeLeftover_ = nullptr;
    FlatButton* restoreAgain_ = nullptr;
};

}  // namespace vemra::views
