#pragma once

#include "SettingsSection.h"
#include "app/AppModel.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace vemra::views {

class SettingsRow;
class ToastView;
class ViewSettings;

// The settings window: the list of sections on the left, the chosen section's
// title and its scrolling pane on the right. The chosen section is stored
// under "settingsSection"; a stored value that names no section shows
// General and stays stored until the user picks one. Every switch builds the
// pane anew, so its own state starts afresh.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // The size it opens at, and its smallest where the screen has room.
    static constexpr QSize defaultSize{760, 600};

    SettingsView(AppModel& model, ViewSettings& settings, QWidget* parent = nullptr);

    // Shows the window over `owner`, frame and all within the available area
    // of the screen that holds it: smaller than its usual size only where
    // that area is.
    void openOver(const QWidget* owner);

    SettingsSection current() const;
    // What a click on the section's row does.
    void choose(SettingsSection section);

    QWidget* pane() const { return pane_; }
    QLabel* title() const { return title_; }
    QScrollArea* scrollArea() const { return scroll_; }
    SettingsRow* row(SettingsSection section) const;
    ToastView* toast() const { return toast_; }

protected:
    // Tab follows the pane as it stands, rules added since included.
    bool focusNextPrevChild(bool next) override;
    // Escape closes the window, as it closes its sheets, dropping what a
    // pane has not finished: closing would otherwise finish it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void place();

    AppModel& model_;
    ViewSettings& settings_;
    QLabel* title_;
    QScrollArea* scroll_;
    QWidget* pane_ = nullptr;
    ToastView* toast_;
    // Where the window was last asked to open.
    QPointer<const QWidget> owner_;
};

}  // namespace vemra::views
