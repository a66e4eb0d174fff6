#pragma once

#include "ViewSettings.h"
#include "app/FolderGroup.h"

#include <QPushButton>
#include <QWidget>

class QVBoxLayout;

namespace vemra {
class AppModel;
}

namespace vemra::views {

// The left column: all entries, the folder groups with their kinds, and the
// activity views. Collapsed groups are remembered by title.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(AppModel& model, ViewSettings& settings, QWidget* parent = nullptr);

    bool isCollapsed(const QString& title) const;
    void setCollapsed(const QString& title, bool collapsed);

    // Rebuilds the rows from the model now (otherwise once per event-loop turn).
    void rebuild();

private:
    void scheduleRebuild();

    AppModel& model_;
    ViewSettings& settings_;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    bool pending_ = false;
};

// One selectable sidebar row; `onHover` hears the pointer come and go.
class SidebarButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    std::function<void(bool)> onHover;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

}  // namespace vemra::views
