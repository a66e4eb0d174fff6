#pragma once

#include "Sight.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace vemra {

// The presence prompt: shows why a secret is wanted and lets the user allow
// or refuse. Cancel is the default button, so a stray Enter refuses. It wears
// the app's theme, light or dark as the desktop is.
//
// Allow counts only for a press made once the prompt had been in view for a
// moment: painted, and neither covered nor hidden since, counted again
// whenever it comes to the front, is moved, or shows again after being
// covered. A click or key meant for what was there before, or made before the
// prompt could be seen and handled late, never allows; nor does a key held
// down from before, however often it repeats. Cancel counts at once.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int settleMilliseconds = 700;

    explicit ConfirmDialog(const QString& reason, Sight::Clock clock = {}, QWidget* parent = nullptr);

    QPushButton* allowButton() const { return allow_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString reasonText() const;
    void applyTheme(bool dark);
    // Whether Allow pressed now would count.
    bool settled() const;
    const Sight& sight() const { return *sight_; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether it is big enough to show all it holds.
    bool whole() const;
    bool counts(quint32 pressedAt) const;
    void showWhetherSettled();

    Sight* sight_;
    // When the press Allow is taking in was made; kept while the pointer
    // moves, so a press dragged off and back keeps its time.
    std::optional<quint32> pressing_;
    // When Allow last went down.
    std::optional<quint32> pressed_;
    QTimer* settling_;
    QPushButton* allow_;
    QPushButton* cancel_;
    QLabel* reason_;
    QLabel* lock_;
};

}  // namespace vemra
