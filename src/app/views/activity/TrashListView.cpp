#include "TrashListView.h"

#include "app/AppModel.h"
#include "app/views/Controls.h"
#include "app/views/SelectableList.h"
#include "app/views/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

namespace {

constexpr int rowHeight = 32;
constexpr int labelHeight = 24;

QString isoText(const QDateTime& moment) { return moment.toUTC().toString(Qt::ISODate); }

// A name on the left, a relative time on the right, in the lower `rowHeight` of `rect`.
void paintLine(QPainter& painter, const QRect& rect, const QString& name, const QDateTime& when, const QWidget* widget)
{
    const QRect line(rect.left(), rect.bottom() - rowHeight + 1, rect.width(), rowHeight);
    const QString relative = formatters::relative(isoText(when)).value_or(QString());
    painter.setFont(theme::font(theme::Font::secondary));
    painter.setPen(theme::color(theme::Color::textTertiary, widget));
    const int w = painter.fontMetrics().horizontalAdvance(relative);
    painter.drawText(QRect(line.right() - w, line.top(), w, line.height()), Qt::AlignRight | Qt::AlignVCenter, relative);
    const int width = std::max(0, line.width() - w - 8);
    painter.setFont(theme::font(theme::Font::body));
    painter.setPen(theme::color(theme::Color::textPrimary, widget));
    painter.drawText(QRect(line.left(), line.top(), width, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(name, Qt::ElideRight, width));
}

}  // namespace

TrashListView::TrashListView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("surface");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new ColumnHeader(16, true, this);
    header->row()->addWidget(plainLabel(tr("Entries stay 30 days"), theme::Font::secondary, "tertiary", header));
    header->row()->addStretch();
    emptyOlder_ = new FlatButton(tr("Empty older"), false, header);
    emptyOlder_->setFixedHeight(24);
    emptyOlder_->setFont(theme::font(theme::Font::secondary));
    AppModel* m = &model_;
    connect(emptyOlder_, &QPushButton::clicked, this, [m] { m->emptyTrash(); });
    header->row()->addWidget(emptyOlder_);
    column->addWidget(header);

    body_ = new QStackedWidget(this);
    empty_ = plainLabel(tr("The trash is empty"), theme::Font::body, "secondary", body_);
    empty_->setAlignment(Qt::AlignCenter);
    body_->addWidget(empty_);
    list_ = new SelectableList(
        rowHeight,
        [this](QPainter& painter, const QRect& rect, const QString& key, const QWidget* widget) {
            if (key.startsWith(sealedPrefix)) {
                const AppModel::QuarantineItems& items = model_.quarantineItems();
                for (const QuarantineItem& item : items) {
                    if (sealedPrefix + item.id != key) continue;
                    if (item.id == items.first().id) {
                        QFont label = theme::font(theme::Font::label);
                        label.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
                        painter.setFont(label);
                        painter.setPen(theme::color(theme::Color::textTertiary, widget));
                        painter.drawText(QRect(rect.left(), rect.top() + 8, rect.width(), labelHeight - 8),
                                         Qt::AlignLeft | Qt::AlignVCenter, tr("SEALED FILES"));
                    }
                    paintLine(painter, rect, item.originalPath.section(u'/', -1), item.sealedAt, widget);
                    return;
                }
            }
            for (const TrashRow& row : model_.trashRows()) {
                if (row.id != key) continue;
                paintLine(painter, rect, row.name.value(), row.deletedAt, widget);
                return;
            }
        },
        body_);
    list_->setRowHeights([this](const QString& key) {
        const AppModel::QuarantineItems& items = model_.quarantineItems();
        const bool labelled = !items.isEmpty() && key == sealedPrefix + items.first().id;
        return rowHeight + (labelled ? labelHeight : 0);
    });
    connect(list_, &SelectableList::selectionRequested, this, [this](const QString& key) { model_.setTrashSelection(key); });
    body_->addWidget(list_);
    column->addWidget(body_, 1);

    for (auto signal : {&AppModel::trashRowsChanged, &AppModel::quarantineItemsChanged, &AppModel::trashSelectionChanged})
        connect(&model_, signal, this, &TrashListView::scheduleSync);
    sync();
}

void TrashListView::scheduleSync()
{
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void TrashListView::sync()
{
    pending_ = false;
    QStringList keys;
    for (const TrashRow& row : model_.trashRows()) keys << row.id;
    for (const QuarantineItem& item : model_.quarantineItems()) keys << sealedPrefix + item.id;
    // Sealed files do not count: only trashed entries grow old.
    emptyOlder_->setEnabled(!model_.trashRows().isEmpty());
    list_->setItems(keys);
    body_->setCurrentWidget(keys.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
    list_->setSelectedKey(model_.trashSelection());
}

}  // namespace vemra::views
