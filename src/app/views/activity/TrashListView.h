#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class SelectableList;

// Trashed entries, then the files sealed by the scanner, in the middle column.
// Keys are the trash rows' ids, then "q:" and each sealed file's id.
class TrashListView : public QWidget {
    Q_OBJECT
public:
    explicit TrashListView(AppModel& model, QWidget* parent = nullptr);

    SelectableList* list() const { return list_; }
    QPushButton* emptyOlder() const { return emptyOlder_; }
    QLabel* emptyText() const { return empty_; }
    void sync();

    static inline const QString sealedPrefix = QStringLiteral("q:");

private:
    void scheduleSync();

    AppModel& model_;
    QPushButton* emptyOlder_;
    QStackedWidget* body_;
    QLabel* empty_;
    SelectableList* list_;
    bool pending_ = false;
};

}  // namespace vemra::views
