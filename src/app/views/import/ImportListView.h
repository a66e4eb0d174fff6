#pragma once

#include "app/AppModel.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class FlatButton;
class IconMenuButton;
class PathLabel;
class SelectableList;
class TintedLabel;

// One scanned file in the import list: a document symbol, the file's name
// over its folder (home as "~"), and how many of its candidates wait, or a
// badge when it still holds imported values to seal.
namespace fileRow {
inline constexpr int height = 50;
void paint(QPainter& painter, const QRect& rect, const AppModel::ScanFile& file, const QString& home,
           const QWidget* widget);
}  // namespace fileRow

// The middle column of the import screen: what a scan does and a way to start
// one; a running scan's progress and its Cancel; or the scanned files that
// hold candidates. Starting a scan always goes through the scope sheet.
class ImportListView : public QWidget {
    Q_OBJECT
public:
    explicit ImportListView(AppModel& model, QWidget* parent = nullptr);

    SelectableList* list() const { return list_; }
    FlatButton* scanButton() const { return scanButton_; }
    FlatButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleSync();
    void sync();
    void presentSheet();

    AppModel& model_;
    IconMenuButton* filter_;
    FlatButton* scanButton_;
    FlatButton* cancel_;
    QStackedWidget* body_;
    QWidget* empty_;
    QWidget* scanningPage_;
    TintedLabel* counts_;
    PathLabel* current_;
    QWidget* results_;
    TintedLabel* summary_;
    QStackedWidget* resultBody_;
    SelectableList* list_;
    QWidget* nothing_;
    QLabel* nothingSymbol_;
    TintedLabel* nothingText_;
    QStringList paths_;
    // The rows as last read from the model, by path, for painting.
    QHash<QString, AppModel::ScanFile> rows_;
    QString home_;
    bool pending_ = false;
    bool sheetOpen_ = false;
};

}  // namespace vemra::views
