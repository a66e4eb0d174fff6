#include "AuditListView.h"

#include "CallerBadge.h"
#include "app/AppModel.h"
#include "app/views/Controls.h"
#include "app/views/SelectableList.h"
#include "app/views/Theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

namespace {

// Hours and minutes of a strict ISO 8601 time; anything else as stored.
QString timeText(const QString& time)
{
    const auto moment = formatters::parseISO(time);
    return moment ? formatters::time(*moment) : time;
}

constexpr int badgeMaxWidth = 120;

// The badge column is as wide as the widest badge, so the verbs and entries
// of all rows line up.
void paintRow(QPainter& painter, const QRect& rect, const AuditRecord& record, int badgeColumn, const QWidget* widget)
{
    constexpr int spacing = 8;
    int x = rect.left();
    painter.setFont(theme::font(theme::Font::secondary));
    painter.setPen(theme::color(theme::Color::textTertiary, widget));
    painter.drawText(QRect(x, rect.top(), 38, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(timeText(record.time), Qt::ElideRight, 38));
    x += 38 + spacing;
    CallerBadge::paint(painter, record.caller, x, rect.center().y(), badgeMaxWidth, widget);
    x += badgeColumn + spacing;
    painter.setFont(theme::font(theme::Font::secondary));
    painter.setPen(theme::color(theme::Color::textSecondary, widget));
    painter.drawText(QRect(x, rect.top(), 52, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(record.verb, Qt::ElideRight, 52));
    x += 52 + spacing;
    const int width = std::max(0, rect.right() - 4 - x);
    painter.setFont(theme::font(theme::Font::body));
    painter.setPen(theme::color(theme::Color::textPrimary, widget));
    const QString entry = record.entry.isEmpty() ? QStringLiteral("\u2014") : record.entry;
    painter.drawText(QRect(x, rect.top(), width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(entry, Qt::ElideRight, width));
}

}  // namespace

AuditListView::AuditListView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("surface");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new ColumnHeader(16, true, this);
    auto* segmented = new QWidget(header);
    segmented->setObjectName("segmented");
    segmented->setAttribute(Qt::WA_StyledBackground);
    segmented->setFixedHeight(26);
    auto* segmentRow = new QHBoxLayout(segmented);
    segmentRow->setContentsMargins(2, 2, 2, 2);
    segmentRow->setSpacing(2);
    segments_ = new QButtonGroup(this);
    const std::pair<Filter, QString> cases[] = {{Filter::all, tr("All")}, {Filter::agents, tr("Agents")},
                                                {Filter::humans, tr("Humans")}};
    for (const auto& [filter, title] : cases) {
        auto* segment = new QPushButton(title, segmented);
        segment->setObjectName("segment");
        segment->setCheckable(true);
        segment->setFont(theme::font(theme::Font::secondary));
        segment->setFocusPolicy(Qt::NoFocus);
        segment->setFixedHeight(22);
        segments_->addButton(segment, int(filter));
        segmentRow->addWidget(segment);
    }
    segments_->button(int(Filter::all))->setChecked(true);
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { setFilter(Filter(id)); });
    header->row()->addWidget(segmented);
    header->row()->addStretch();
    column->addWidget(header);

    body_ = new QStackedWidget(this);
    empty_ = plainLabel(tr("No activity yet"), theme::Font::body, "secondary", body_);
    empty_->setAlignment(Qt::AlignCenter);
    body_->addWidget(empty_);
    list_ = new SelectableList(
        28,
        [this](QPainter& painter, const QRect& rect, const QString& key, const QWidget* widget) {
            bool ok = false;
            const int position = key.toInt(&ok);
            if (ok && position >= 0 && position < model_.auditRecords().size())
                paintRow(painter, rect, model_.auditRecords().at(position), badgeColumn_, widget);
        },
        body_);
    connect(list_, &SelectableList::selectionRequested, this, [this](const QString& key) { model_.setAuditSelection(key.toInt()); });
    body_->addWidget(list_);
    column->addWidget(body_, 1);

    for (auto signal : {&AppModel::auditRecordsChanged, &AppModel::auditSelectionChanged})
        connect(&model_, signal, this, &AuditListView::scheduleSync);
    sync();
}

bool AuditListView::passes(Filter filter, const AuditRecord& record)
{
    switch (filter) {
    case Filter::all: return true;
    case Filter::agents: return !CallerBadge::isHuman(record.caller);
    case Filter::humans: return CallerBadge::isHuman(record.caller);
    }
    return true;
}

QList<std::pair<int, AuditRecord>> AuditListView::records() const
{
    QList<std::pair<int, AuditRecord>> kept;
    const AppModel::AuditRecords& all = model_.auditRecords();
    for (int i = 0; i < all.size(); ++i)
        if (passes(filter_, all.at(i))) kept.append({i, all.at(i)});
    return kept;
}

void AuditListView::setFilter(Filter filter)
{
    filter_ = filter;
    segments_->button(int(filter))->setChecked(true);
    sync();
}

void AuditListView::scheduleSync()
{
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void AuditListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Others append to the log too: the command-line tool, agents' refusals.
    model_.reloadAudit();
}

bool AuditListView::event(QEvent* event)
{
    // Back from the terminal where the reads were made. The window passes
    // its activation on to the children it shows.
    if (event->type() == QEvent::WindowActivate) model_.reloadAudit();
    return QWidget::event(event);
}

void AuditListView::sync()
{
    pending_ = false;
    QSet<QString> callers;
    for (const AuditRecord& record : model_.auditRecords()) callers.insert(record.caller);
    badgeColumn_ = 0;
    for (const QString& caller : callers) badgeColumn_ = std::max(badgeColumn_, CallerBadge::width(caller, badgeMaxWidth));
    QStringList keys;
    for (const auto& kept : records()) keys << QString::number(kept.first);
    list_->setItems(keys);
    body_->setCurrentWidget(keys.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
    const auto selected = model_.auditSelection();
    list_->setSelectedKey(selected ? std::optional(QString::number(*selected)) : std::nullopt);
}

}  // namespace vemra::views
