/*
 * Shows the audit record the model has selected, or a placeholder when the selection is missing or
 * out of range. Changes to the records or the selection schedule one rebuild for the next
 * event-loop pass. sync then drops the previous page and builds a fresh one: a header with the
 * verb and caller, above a scrolling panel of fields and a footer naming the audit log's path.
 */
#include "AuditDetailView.h"

#include "CallerBadge.h"
#include "app/AppModel.h"
#include "app/views/Controls.h"
#include "app/views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

namespace {

// One labelled row of the record panel: a fixed 100 px secondary name beside a selectable,
// wrapping value, set in the mono font when `mono` is true.
QWidget* detailLine(const QString& label, const QString& value, bool mono, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setAccessibleName(label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);
    QLabel* name = plainLabel(label, theme::Font::body, "secondary", row);
    name->setFixedWidth(100);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(name, 0, Qt::AlignTop);
    QLabel* text = plainLabel(value, mono ? theme::Font::mono : theme::Font::body, "value", row);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

}  // namespace

AuditDetailView::AuditDetailView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("surface");
    setAttribute(Qt::WA_StyledBackground);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    for (auto signal : {&AppModel::auditRecordsChanged, &AppModel::auditSelectionChanged})
        connect(&model_, signal, this, &AuditDetailView::scheduleSync);
    sync();
}

void AuditDetailView::scheduleSync()
{
    // Only one deferred sync is queued at a time. A sync that runs sooner clears pending_, so the
    // queued one then does nothing.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void AuditDetailView::sync()
{
    pending_ = false;
    if (page_) {
        // Hiding takes the old page out of the layout at once, so the new page gets the whole
        // column while deletion waits for the event loop.
        page_->hide();
        page_->deleteLater();
    }
    const auto selected = model_.auditSelection();
    // The selection is checked against the current records because it may point past them. For
    // example, selection 5 with 3 records shows the empty page.
    const bool valid = selected && *selected >= 0 && *selected < model_.auditRecords().size();
    page_ = valid ? recordPage(*selected) : emptyPage();
    column_->addWidget(page_);
}

QWidget* AuditDetailView::emptyPage()
{
    auto* page = new QWidget(this);
    page->setObjectName("auditEmpty");
    auto* column = new QVBoxLayout(page);
    column->setSpacing(8);
    column->addStretch();
    auto* symbol = new QLabel(page);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(theme::symbol(QStringLiteral("list.bullet.rectangle"), theme::color(theme::Color::textTertiary, this),
                                    30, devicePixelRatioF()));
    column->addWidget(symbol);
    QLabel* text = plainLabel(tr("Every use of a secret, by you or by an agent"), theme::Font::body, "secondary", page);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch();
    return page;
}

QWidget* AuditDetailView::recordPage(int position)
{
    const AuditRecord record = model_.auditRecords().at(position);
    auto* page = new QWidget(this);
    page->setObjectName("auditRecord");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new ColumnHeader(24, true, page);
    header->row()->addWidget(plainLabel(record.verb, theme::Font::title, "verb", header));
    header->row()->addWidget(new CallerBadge(record.caller, header));
    header->row()->addStretch();
    column->addWidget(header);

    auto* scroller = new QScrollArea(page);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroller);
    content->setObjectName("surface");
    content->setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(24, 12, 24, 28);
    auto* stack = new QWidget(content);
    stack->setMaximumWidth(720);
    auto* lines = new QVBoxLayout(stack);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(22);
    auto* panel = new Panel(stack);
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);
    // An empty entry or command shows this dash, so the row never looks blank.
    const QString dash = QStringLiteral("\u2014");
    // Time shows formatted when formatters::dateTime reads it, otherwise the stored string as it
    // is.
    const struct {
        QString label, value;
        bool mono;
    } fields[] = {
        {tr("Time"), formatters::dateTime(record.time).value_or(record.time), false},
        {tr("Caller"), record.caller, false},
        {tr("Entry"), record.entry.isEmpty() ? dash : record.entry, true},
        {tr("Command"), record.command.isEmpty() ? dash : record.command, true},
        {tr("Result"), record.result, false},
    };
    bool first = true;
    for (const auto& field : fields) {
        // Dividers go only between rows: five fields get four lines.
        if (!first) panelColumn->addWidget(line(Qt::Horizontal, panel));
        first = false;
        panelColumn->addWidget(detailLine(field.label, field.value, field.mono, panel));
    }
    lines->addWidget(panel);
    QLabel* footer = plainLabel(tr("Values are never logged. The log is %1.")
                                    .arg(formatters::abbreviatingHome(model_.paths().auditLog())),
                                theme::Font::secondary, "tertiary", stack);
    footer->setAccessibleName(QStringLiteral("auditFooter"));
    footer->setWordWrap(true);
    lines->addWidget(footer);
    lines->addStretch();
    outer->addWidget(stack, 1);
    // With the stack capped at 720 px, this trailing stretch takes the spare width on wide
    // windows, keeping the text at the left.
    outer->addStretch(0);
    scroller->setWidget(content);
    column->addWidget(scroller, 1);
    return page;
}

}  // namespace vemra::views
