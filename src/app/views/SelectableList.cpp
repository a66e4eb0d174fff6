/*
 * A QListView over a list of string keys that draws its own highlight instead of using Qt's
 * selection. Model exposes items_ as display data, and Delegate paints the selected or hovered
 * background, a 1 px bottom border and then the caller's RowPainter. The caller owns the
 * selection: clicks and arrow keys only emit selectionRequested, and selected_ changes only
 * through setSelectedKey. Any change to items_ or to row heights is followed by Model::reset so
 * the view measures again.
 */
#include "SelectableList.h"

#include "Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace vemra::views {

class SelectableList::Model : public QAbstractListModel {
public:
    // Reads the list's items_ directly; it holds no copy of them.
    explicit Model(SelectableList* list) : QAbstractListModel(list), list_(list) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(list_->items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Guards a row the view may still ask for before a reset reaches it.
        if (role == Qt::DisplayRole && index.row() < list_->items_.size()) return list_->items_.at(index.row());
        return {};
    }
    void reset()
    {
        // The data is already replaced when this runs, so the begin/end pair only tells the view
        // to rebuild.
        beginResetModel();
        endResetModel();
    }

private:
    SelectableList* list_;
};

class SelectableList::Delegate : public QStyledItemDelegate {
public:
    Delegate(SelectableList* list, int height, RowPainter painter)
        : QStyledItemDelegate(list), list_(list), height_(height), painter_(std::move(painter))
    {
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // One extra pixel per row holds the border: a rowHeight of 40 gives 41.
        return {100, (heights_ ? heights_(index.data().toString()) : height_) + 1};
    }
    // Set by setRowHeights; while empty, every row uses height_.
    std::function<int(const QString&)> heights_;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString key = index.data().toString();
        const QRect row = option.rect.adjusted(0, 0, 0, -1);
        // An empty selected_ matches no key.
        const bool selected = list_->selected_ == key;
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        if (selected) painter->fillRect(row, theme::color(theme::Color::selection, list_));
        else if (hovered) painter->fillRect(row, theme::color(theme::Color::hover, list_));
        // The border goes in the bottom pixel, which `row` leaves out.
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                          theme::color(theme::Color::border, list_));
        // Save and restore keep the row painter's changes from reaching the next row.
        painter->save();
        // 16 px comes off each side before the content is painted.
        painter_(*painter, row.adjusted(16, 0, -16, 0), key, list_);
        painter->restore();
    }

private:
    SelectableList* list_;
    int height_;
    RowPainter painter_;
};

SelectableList::SelectableList(int rowHeight, RowPainter painter, QWidget* parent)
    : QListView(parent), model_(new Model(this))
{
    setModel(model_);
    delegate_ = new Delegate(this, rowHeight, std::move(painter));
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    // Qt's selection is off; the highlight comes only from selected_.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse tracking and WA_Hover are both needed for the delegate to see State_MouseOver.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void SelectableList::setRowHeights(std::function<int(const QString& key)> height)
{
    delegate_->heights_ = std::move(height);
    // Sizes are uniform only while no height function is set; the reset makes the view measure
    // again.
    setUniformItemSizes(!delegate_->heights_);
    model_->reset();
}

void SelectableList::setItems(const QStringList& items)
{
    // The same list repaints without a reset, since highlights or painted content may differ.
    if (items == items_) {
        viewport()->update();
        return;
    }
    // The scroll position survives the reset.
    const int scroll = verticalScrollBar()->value();
    items_ = items;
    model_->reset();
    verticalScrollBar()->setValue(scroll);
}

void SelectableList::setSelectedKey(const std::optional<QString>& key)
{
    const bool changed = key != selected_;
    selected_ = key;
    // Only a change to a key that is in the list scrolls; clearing the key leaves the scroll
    // alone.
    if (changed && key) {
        const qsizetype row = items_.indexOf(*key);
        if (row >= 0) scrollTo(model_->index(int(row)), QAbstractItemView::EnsureVisible);
    }
    viewport()->update();
}

void SelectableList::move(int step)
{
    if (items_.isEmpty()) return;
    const qsizetype current = selected_ ? items_.indexOf(*selected_) : -1;
    // Clamped to the ends. With none selected, current is -1: +1 gives row 0 and -1 gives max(-2,
    // 0) = 0. It emits even when the target is the current row.
    const qsizetype target = std::min<qsizetype>(std::max<qsizetype>(current + step, 0), items_.size() - 1);
    Q_EMIT selectionRequested(items_.at(target));
}

void SelectableList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        move(+1);
        event->accept();
        return;
    case Qt::Key_Up:
        move(-1);
        event->accept();
        return;
    case Qt::Key_Escape:
        if (onEscape) {
            onEscape();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    // Every other key is ignored, so it goes on to the parent.
    event->ignore();
}

void SelectableList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A context click acts on its row without choosing it.
    if (index.isValid() && event->button() == Qt::LeftButton) {
        Q_EMIT selectionRequested(items_.at(index.row()));
        setFocus(Qt::MouseFocusReason);
    }
    // Every press is accepted and QListView never sees it, so no drag or Qt selection starts.
    event->accept();
}

// Each click of a double click chooses the row as a single press does.
void SelectableList::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace vemra::views
