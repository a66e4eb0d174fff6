#pragma once

#include "SettingsSection.h"
#include "app/AppModel.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace vemra::views {

class SettingsRow;
class ViewSettings;

// The settings window: the list of sections on the left, the chosen section's
// title and its scrolling pane on the right. The chosen section is stored
// under "settingsSection"; a stored value that names no section shows
// General and stays stored until the user picks one. Every switch builds the
// pane anew, so its own state starts afresh.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel& model, ViewSettings& settings, QWidget* parent = nullptr);

    SettingsSection current() const;
    // What a click on the section's row does.
    void choose(SettingsSection section);

    QWidget* pane() const { return pane_; }
    QLabel* title() const { return title_; }
    QScrollArea* scrollArea() const { return scroll_; }
    SettingsRow* row(SettingsSection section) const;

protected:
    // Tab follows the pane as it stands, rules added since included.
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild();

    AppModel& model_;
    ViewSettings& settings_;
    QLabel* title_;
    QScrollArea* scroll_;
    QWidget* pane_ = nullptr;
};

}  // namespace vemra::views
