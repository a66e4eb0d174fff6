#pragma once

#include <QWidget>

class QVBoxLayout;

namespace vemra {
class AppModel;
struct QuarantineItem;
struct TrashRow;
}

namespace vemra::views {

// The chosen trashed entry or sealed file with its actions; every action
// clears the selection when the model is done, also after a failure.
class TrashDetailView : public QWidget {
    Q_OBJECT
public:
    explicit TrashDetailView(AppModel& model, QWidget* parent = nullptr);
    // The shown page: "trashEmpty", "trashEntry" or "trashSealed".
    QWidget* page() const { return page_; }
    void sync();

private:
    void scheduleSync();
    QWidget* emptyPage();
    QWidget* entryPage(const TrashRow& row);
    QWidget* sealedPage(const QuarantineItem& item);

    AppModel& model_;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
    bool pending_ = false;
};

}  // namespace vemra::views
