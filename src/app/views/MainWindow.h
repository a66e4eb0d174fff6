#pragma once

#include "ToastView.h"
#include "ViewSettings.h"

#include <QMainWindow>
#include <QStackedWidget>
#include <QPointer>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class AuditDetailView;
class AuditListView;
class ImportDetailView;
class ImportListView;
class CommandPalette;
class TrashDetailView;
class TrashListView;
class EntryListView;
class SidebarView;

// The 1 px line between two columns, with a 7 px grip; a drag sets the bound
// width to the start width plus the movement, clamped, on every move.
class ColumnDivider : public QWidget {
    Q_OBJECT
public:
    ColumnDivider(ViewSettings& settings, QString key, ViewSettings::Range range, QWidget* parent = nullptr);
    std::function<void(double)> onWidth;
    // The width the column shows, where a drag starts: a narrow window may
    // show less than the stored width.
    std::function<double()> shownWidth;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ViewSettings& settings_;
    QString key_;
    ViewSettings::Range range_;
    std::optional<double> startWidth_;
    double pressX_ = 0;
};

// Sidebar, middle list and detail side by side, at the stored widths.
class MainSplitView : public QWidget {
    Q_OBJECT
public:
    MainSplitView(AppModel& model, ViewSettings& settings, QWidget* parent = nullptr);
    SidebarView* sidebar() const { return sidebar_; }
    EntryListView* entryList() const { return entryList_; }
    ColumnDivider* sidebarDivider() const { return sidebarDivider_; }
    ColumnDivider* listDivider() const { return listDivider_; }
    QWidget* middle() const { return middle_; }
    QWidget* detail() const { return detail_; }
    TrashListView* trashList() const { return trashList_; }
    AuditListView* auditList() const { return auditList_; }
    TrashDetailView* trashDetail() const { return trashDetail_; }
    AuditDetailView* auditDetail() const { return auditDetail_; }
    ImportListView* importList() const { return importList_; }
    ImportDetailView* importDetail() const { return importDetail_; }
    // The new-entry form or the selected entry's pane, when one is shown.
    QWidget* pane() const { return paneView_; }
    // Applies the model's state now (otherwise once per event-loop turn).
    void sync();

    // The widths the columns show in a row `width` wide, from the stored
    // ones: where the row is too narrow for the detail to keep `detailRoom`,
    // the list gives way first, down to its least width, then the sidebar.
    struct Columns {
        int sidebar, list, detail;
    };
    static Columns columns(int width, int sidebar, int list, bool sidebarVisible);
    static constexpr int detailRoom = 400;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutColumns();
    void scheduleSync();

    AppModel& model_;
    ViewSettings& settings_;
    SidebarView* sidebar_;
    ColumnDivider* sidebarDivider_;
    QStackedWidget* middle_;
    EntryListView* entryList_;
    ColumnDivider* listDivider_;
    QStackedWidget* detail_;
    ImportListView* importList_;
    ImportDetailView* importDetail_;
    TrashListView* trashList_;
    AuditListView* auditList_;
    AuditDetailView* auditDetail_;
    TrashDetailView* trashDetail_;
    QPointer<QWidget> paneView_;
    std::optional<QString> paneKey_;
    bool pending_ = false;
};

// The main window: spinner, setup or the split view by the model's state,
// the palette and the toast laid over it, and the menu bar.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize minimumWindowSize {880, 540};
    static constexpr QSize startSize {1100, 680};

    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainSplitView* split() const { return split_; }
    QStackedWidget* content() const { return content_; }
    ToastView* toast() const { return toast_; }
    // While the model's `paletteShown` holds; none otherwise.
    CommandPalette* commandPalette() const { return palette_; }
    QAction* action(const QString& title) const;
    ViewSettings& settings() { return settings_; }
    // Applies the model's state now (otherwise once per event-loop turn).
    void sync();
    // Shows the window, also after it was closed, and brings it to the front.
    void bringForward();
    // Follows the light or dark theme.
    void setTheme(bool dark);
    // The theme, and the rows that draw with it built again.
    void applyTheme(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    void placeOverlays();
    void scheduleSync();
    void openSettings();

    AppModel& model_;
    ViewSettings settings_;
    // Above the panes of a rehearsal.
    QLabel* rehearsalBanner_ = nullptr;
    QStackedWidget* content_;
    QWidget* loading_;
    // Made when setup is needed and dropped with its flow when it is not.
    QWidget* onboarding_ = nullptr;
    MainSplitView* split_;
    CommandPalette* palette_ = nullptr;
    QPointer<QWidget> focusBeforePalette_;
    ToastView* toast_;
    QList<QAction*> actions_;
    QAction* sidebarAction_ = nullptr;
    QPointer<QWidget> settingsWindow_;
    bool pending_ = false;
    bool themeApplying_ = false;
};

// The tray icon and its popup; none where there is no tray.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    TrayMenu(AppModel& model, MainWindow& window, QObject* parent = nullptr);
    ~TrayMenu() override;
    QWidget* popup() const { return popup_; }
    QMenu* contextMenu() const { return contextMenu_; }

private:
    void showPopup();
    // "Open Vemra" and "Quit Vemra" on the icon's context menu.
    void addContextMenu();
    QMenu* contextMenu_ = nullptr;
    AppModel& model_;
    MainWindow& window_;
    QSystemTrayIcon* icon_;
    QWidget* popup_;
};

}  // namespace vemra::views
