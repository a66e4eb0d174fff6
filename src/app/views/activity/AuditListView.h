#pragma once

#include "core/AuditRecord.h"

#include <QList>
#include <QWidget>

#include <utility>

class QButtonGroup;
class QLabel;
class QStackedWidget;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class SelectableList;

// The audit log in the middle column, newest first, filtered by who asked.
// The selection is a position in the model's whole list, so it outlives
// a filter change and a reload.
class AuditListView : public QWidget {
    Q_OBJECT
public:
    enum class Filter { all, agents, humans };

    explicit AuditListView(AppModel& model, QWidget* parent = nullptr);

    Filter filter() const { return filter_; }
    void setFilter(Filter filter);
    SelectableList* list() const { return list_; }
    QLabel* emptyText() const { return empty_; }
    // The kept records with their positions in the whole list.
    QList<std::pair<int, AuditRecord>> records() const;
    static bool passes(Filter filter, const AuditRecord& record);
    void sync();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void scheduleSync();

    AppModel& model_;
    Filter filter_ = Filter::all;
    QButtonGroup* segments_;
    QStackedWidget* body_;
    QLabel* empty_;
    SelectableList* list_;
    bool pending_ = false;
    int badgeColumn_ = 0;
};

}  // namespace vemra::views
