#pragma once

#include "entry/RevealPopup.h"
#include "core/EntryName.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QSpacerItem;
class QLabel;
class QStackedWidget;
class QPushButton;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class IconButton;
class IconMenuButton;
class SelectableList;

// The search field of the entry list: a magnifying glass, the text, and a
// clear button while there is any text.
class SearchField : public QWidget {
    Q_OBJECT
public:
    SearchField(const QString& placeholder, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    std::function<void()> onDownArrow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* edit_;
    QPushButton* clear_;
    std::function<void()> paintGlass_;
};

// The middle column for all entries or a group: search, kind filter, chips
// and the keyboard-driven list of entries.
class EntryListView : public QWidget {
    Q_OBJECT
public:
    explicit EntryListView(AppModel& model, QWidget* parent = nullptr);

    SearchField* searchField() const { return search_; }
    SelectableList* list() const { return list_; }
    // Brings the view in step with the model now (otherwise once per event-loop turn).
    void sync();
    // The row menu's Reveal Secret: the detail shows a selected entry's
    // reveal; any other's shows in a popup beside its row.
    void revealFromList(const EntryName& entry);
    RevealPopup* revealPopup() const { return popup_; }

private:
    void scheduleSync();
    void showContextMenu(const QPoint& position);

    AppModel& model_;
    IconButton* showSidebar_;
    QSpacerItem* showSidebarIndent_;
    SearchField* search_;
    IconMenuButton* filter_;
    QWidget* chips_;
    QHBoxLayout* chipsRow_;
    QWidget* chipsLine_;
    QStackedWidget* body_;
    QLabel* emptyText_;
    QPushButton* addFirst_;
    SelectableList* list_;
    QPointer<RevealPopup> popup_;
    bool pending_ = false;
};

}  // namespace vemra::views
