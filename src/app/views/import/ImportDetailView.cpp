/*
 * Fills the detail side of the import screen with a stacked widget: a FileReviewView for the
 * selected file while it has candidates, else a placeholder page with a symbol and a hint.
 * Selection and scan-result signals schedule a sync that runs once on the next event-loop turn.
 * Sync replaces the review whenever the selected path changes and picks the page to show.
 */
#include "ImportDetailView.h"

#include "FileReviewView.h"

#include "app/AppModel.h"
#include "app/views/TintedLabel.h"

#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

ImportDetailView::ImportDetailView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("detail");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_);
    empty_ = new QWidget(stack_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    symbol_ = new QLabel(empty_);
    symbol_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(symbol_);
    text_ = new TintedLabel(QString(), theme::Font::body, theme::Color::textSecondary, true, empty_);
    text_->setObjectName("detailPlaceholder");
    text_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(text_);
    emptyColumn->addStretch(1);
    stack_->addWidget(empty_);

    for (auto signal : {&AppModel::importFileSelectionChanged, &AppModel::scanResultChanged})
        connect(&model_, signal, this, &ImportDetailView::scheduleSync);
    // Run directly so the right page shows before the first change.
    sync();
}

void ImportDetailView::scheduleSync()
{
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void ImportDetailView::sync()
{
    pending_ = false;
    const auto& selected = model_.importFileSelection();
    // A selected file with no candidates left, for instance after they were all processed, falls
    // back to the placeholder.
    const bool reviewing = selected && !model_.candidates(*selected).isEmpty();
    // The old review is hidden at once and deleted later; review_ is a QPointer, so it also reads
    // null if the view is destroyed elsewhere.
    if (review_ && (!reviewing || review_->path() != *selected)) {
        stack_->removeWidget(review_);
        review_->hide();
        review_->deleteLater();
        review_ = nullptr;
    }
    if (reviewing) {
        if (!review_) {
            review_ = new FileReviewView(model_, *selected, stack_);
            stack_->addWidget(review_);
        }
        stack_->setCurrentWidget(review_);
        return;
    }
    // The symbol is drawn again on each sync at the widget's current device pixel ratio.
    symbol_->setPixmap(theme::symbol(QStringLiteral("square.and.arrow.down"), theme::color(theme::Color::textTertiary, this), 26,
                                     devicePixelRatioF()));
    // The hint depends on whether any scan result exists yet.
    text_->setText(model_.scanResult() ? tr("Select a file to review what it holds") : tr("Choose what to scan to begin"));
    stack_->setCurrentWidget(empty_);
}

}  // namespace vemra::views
