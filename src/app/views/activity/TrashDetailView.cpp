#include "TrashDetailView.h"

#include "TrashListView.h"
#include "app/AppModel.h"
#include "app/views/Controls.h"
#include "app/views/Theme.h"
#include "app/views/settings/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

namespace {

QString dateTimeText(const QDateTime& moment)
{
    return formatters::dateTime(moment.toUTC().toString(Qt::ISODate)).value_or(QString());
}

// The header, then a column 24 px in, at most 720 wide; returns the column.
QVBoxLayout* detailPage(QWidget* page, ColumnHeader*& header)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header = new ColumnHeader(24, true, page);
    column->addWidget(header);
    auto* body = new QWidget(page);
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(24, 12, 24, 0);
    auto* stack = new QWidget(body);
    stack->setMaximumWidth(720);
    auto* lines = new QVBoxLayout(stack);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(16);
    outer->addWidget(stack, 1);
    outer->addStretch(0);
    column->addWidget(body, 1);
    return lines;
}

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

}  // namespace

TrashDetailView::TrashDetailView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("surface");
    setAttribute(Qt::WA_StyledBackground);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    for (auto signal : {&AppModel::trashRowsChanged, &AppModel::quarantineItemsChanged, &AppModel::trashSelectionChanged})
        connect(&model_, signal, this, &TrashDetailView::scheduleSync);
    sync();
}

void TrashDetailView::scheduleSync()
{
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void TrashDetailView::sync()
{
    pending_ = false;
    if (page_) {
        page_->hide();
        page_->deleteLater();
    }
    page_ = nullptr;
    const auto selected = model_.trashSelection();
    if (selected && selected->startsWith(TrashListView::sealedPrefix)) {
        for (const QuarantineItem& item : model_.quarantineItems())
            if (TrashListView::sealedPrefix + item.id == *selected) {
                page_ = sealedPage(item);
                break;
            }
    }
    if (selected && !page_) {
        for (const TrashRow& row : model_.trashRows())
            if (row.id == *selected) {
                page_ = entryPage(row);
                break;
            }
    }
    if (!page_) page_ = emptyPage();
    column_->addWidget(page_);
}

QWidget* TrashDetailView::emptyPage()
{
    auto* page = new QWidget(this);
    page->setObjectName("trashEmpty");
    auto* column = new QVBoxLayout(page);
    column->setSpacing(8);
    column->addStretch();
    auto* symbol = new QLabel(page);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(
        theme::symbol(QStringLiteral("trash"), theme::color(theme::Color::textTertiary, this), 30, devicePixelRatioF()));
    column->addWidget(symbol);
    QLabel* text = plainLabel(tr("Trashed entries can be restored"), theme::Font::body, "secondary", page);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch();
    return page;
}

QWidget* TrashDetailView::entryPage(const TrashRow& row)
{
    auto* page = new QWidget(this);
    page->setObjectName("trashEntry");
    ColumnHeader* header = nullptr;
    QVBoxLayout* lines = detailPage(page, header);
    header->row()->addWidget(columnTitle(row.name.value(), header));
    header->row()->addStretch();
    lines->addWidget(plainLabel(tr("Deleted %1").arg(dateTimeText(row.deletedAt)), theme::Font::body, "secondary", page));
    auto* restore = new FlatButton(tr("Restore"), true, page);
    AppModel* model = &model_;
    const EntryName name = row.name;
    connect(restore, &QPushButton::clicked, this,
            [model, name] { model->restore(name, [model] { model->setTrashSelection(std::nullopt); }); });
    lines->addWidget(restore, 0, Qt::AlignLeft);
    lines->addStretch();
    return page;
}

QWidget* TrashDetailView::sealedPage(const QuarantineItem& item)
{
    auto* page = new QWidget(this);
    page->setObjectName("trashSealed");
    ColumnHeader* header = nullptr;
    QVBoxLayout* lines = detailPage(page, header);
    header->row()->addWidget(columnTitle(item.originalPath.section(u'/', -1), header));
    header->row()->addWidget(new KindBadge(tr("sealed file"), header));
    header->row()->addStretch();

    lines->addWidget(selectable(plainLabel(tr("Was at %1").arg(formatters::abbreviatingHome(item.originalPath)),
                                           theme::Font::body, "secondary", page)));
    const QString separator = QStringLiteral("  \u00B7  ");
    QString sealed = tr("Sealed %1").arg(dateTimeText(item.sealedAt)) + separator + QString::number(item.size) +
                     QStringLiteral(" bytes");
    if (item.note) sealed += separator + *item.note;
    lines->addWidget(selectable(plainLabel(sealed, theme::Font::secondary, "tertiary", page)));
    QLabel* about = plainLabel(tr("The file is encrypted to your confirmed key. Restore puts it back where it was "
                                  "after you confirm. Delete removes the sealed copy for good."),
                               theme::Font::secondary, "tertiary", page);
    about->setWordWrap(true);
    lines->addWidget(about);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    auto* restore = new FlatButton(tr("Restore"), true, page);
    auto* remove = new FlatButton(tr("Delete for good"), false, page);
    AppModel* model = &model_;
    const QuarantineItem captured = item;
    const auto clear = [model] { model->setTrashSelection(std::nullopt); };
    connect(restore, &QPushButton::clicked, this, [model, captured, clear] { model->restoreQuarantined(captured, clear); });
    connect(remove, &QPushButton::clicked, this, [model, captured, clear] { model->deleteQuarantined(captured, clear); });
    buttons->addWidget(restore);
    buttons->addWidget(remove);
    buttons->addStretch();
    lines->addLayout(buttons);
    lines->addStretch();
    return page;
}

}  // namespace vemra::views
