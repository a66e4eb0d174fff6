#pragma once

#include <QWidget>

class QVBoxLayout;

namespace vemra {
class AppModel;
}

namespace vemra::views {

// The selected audit record, read by its position in the model's whole list;
// a position outside it shows the empty state.
class AuditDetailView : public QWidget {
    Q_OBJECT
public:
    explicit AuditDetailView(AppModel& model, QWidget* parent = nullptr);
    // The shown page: "auditEmpty" or "auditRecord".
    QWidget* page() const { return page_; }
    void sync();

private:
    void scheduleSync();
    QWidget* emptyPage();
    QWidget* recordPage(int position);

    AppModel& model_;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
    bool pending_ = false;
};

}  // namespace vemra::views
