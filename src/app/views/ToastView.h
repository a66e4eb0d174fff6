#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vemra {
class AppModel;
}

namespace vemra::views {

// A message at the bottom of a window, with its action's button when it has one.
// It sits at the bottom, centred where that leaves every control of the view
// beneath in sight, else moved aside, made narrower or raised to where it does.
// Each window that shows the model's toast holds one, and a toast shows in one
// of them: the window that was active when it came, where the user acted, or
// the one a dialog, sheet or panel active then was opened over (just closed,
// it leaves none active for a moment: the window last active counts); the
// main window's (`fallback`) when none was, or once that window is gone.
class ToastView : public QWidget {
    Q_OBJECT
public:
    ToastView(AppModel& model, bool fallback, QWidget* parent);
    ~ToastView() override;
    // The strip at the bottom of the window that a toast may cover, with
    // room above it: views keep what the user reads next out of it.
    static constexpr int coveredHeight = 72;
    void sync();
    // Places it again once the view beneath has changed.
    void schedulePlacement();
    QLabel* text() const { return text_; }
    QPushButton* action() const { return action_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the model's toast is this one's to show.
    bool hostsToast() const;
    void place();
    // Lays the text out for a toast `width` wide; the size it then takes.
    QSize wrap(int width);
    // The controls of the view beneath, where they show, in the parent's coordinates.
    QList<QRect> controlsBeneath() const;

    AppModel& model_;
    const bool fallback_;
    QWidget* dot_;
    QLabel* text_;
    QPushButton* action_;
    bool placing_ = false;
    bool syncing_ = false;
};

}  // namespace vemra::views
