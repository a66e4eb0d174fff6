#pragma once

#include "FileReviewView.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace vemra {
class AppModel;
}

namespace vemra::views {

class TintedLabel;

// The detail column of the import screen: the review of the selected file
// while it has candidates, else a placeholder that says what to do.
class ImportDetailView : public QWidget {
    Q_OBJECT
public:
    explicit ImportDetailView(AppModel& model, QWidget* parent = nullptr);
    FileReviewView* review() const { return review_; }
    TintedLabel* placeholder() const { return text_; }

private:
    void scheduleSync();
    void sync();

    AppModel& model_;
    QStackedWidget* stack_;
    QWidget* empty_;
    QLabel* symbol_;
    TintedLabel* text_;
    QPointer<FileReviewView> review_;
    bool pending_ = false;
};

}  // namespace vemra::views
