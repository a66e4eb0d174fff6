#include "PickList.h"

#include "app/views/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vemra::views {

namespace {
constexpr int inset = 6;         // the highlight stops short of the edges
constexpr int sidePadding = 10;  // inside the highlight
constexpr int symbolFrame = 18;
constexpr int symbolSize = 12;
constexpr int lineGap = 1;
}  // namespace

PickList::PickList(Style style, QWidget* parent) : QWidget(parent), style_(std::move(style))
{
    setObjectName("pickList");
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int PickList::rowHeight(const Row& row) const
{
    const int title = QFontMetrics(theme::font(theme::Font::body)).height();
    const int subtitle = QFontMetrics(theme::font(theme::Font::secondary)).height();
    const bool second = row.subtitle.has_value() || style_.subtitleLine;
    const int content = title + (second ? lineGap + subtitle : 0) + 2 * style_.verticalPadding;
    return std::max(style_.minimumHeight, content);
}

void PickList::setRows(std::vector<Row> rows, int highlighted)
{
    rows_ = std::move(rows);
    highlighted_ = highlighted;
    tops_.clear();
    int y = style_.listPadding;
    for (const Row& row : rows_) {
        tops_.push_back(y);
        y += rowHeight(row);
    }
    tops_.push_back(y);
    setFixedHeight(y + style_.listPadding);
    pointerRow_ = -1;
    updateGeometry();
    update();
}

void PickList::setHighlighted(int highlighted)
{
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
}

QRect PickList::rowRect(int index) const
{
    if (index < 0 || index >= int(rows_.size())) return {};
    return QRect(0, tops_[size_t(index)], width(), tops_[size_t(index) + 1] - tops_[size_t(index)]);
}

int PickList::rowAt(const QPoint& point) const
{
    for (int i = 0; i < int(rows_.size()); ++i)
        if (rowRect(i).contains(point)) return i;
    return -1;
}

QSize PickList::sizeHint() const { return {width(), tops_.empty() ? 2 * style_.listPadding : tops_.back() + style_.listPadding}; }

void PickList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = theme::font(theme::Font::body);
    const QFont subtitleFont = theme::font(theme::Font::secondary);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subtitleHeight = QFontMetrics(subtitleFont).height();
    for (int i = 0; i < int(rows_.size()); ++i) {
        const Row& row = rows_[size_t(i)];
        const QRect whole = rowRect(i).adjusted(inset, 0, -inset, 0);
        const bool highlighted = i == highlighted_;
        if (highlighted) {
            QPainterPath path;
            path.addRoundedRect(QRectF(whole), 6, 6);
            painter.fillPath(path, theme::color(theme::Color::hover, this));
        }
        const QRect content = whole.adjusted(sidePadding, 0, -sidePadding, 0);
        const qreal dpr = devicePixelRatioF();
        painter.drawPixmap(content.left() + (symbolFrame - symbolSize) / 2, content.center().y() - symbolSize / 2 + 1,
                           theme::symbol(row.symbol, theme::color(theme::Color::textSecondary, this), symbolSize, dpr));
        int right = content.right();
        if (row.trailing && (!style_.trailingWhenHighlighted || highlighted)) {
            painter.setFont(style_.trailingFont);
            painter.setPen(theme::color(theme::Color::textTertiary, this));
            const int w = painter.fontMetrics().horizontalAdvance(*row.trailing);
            painter.drawText(QRect(right - w, content.top(), w, content.height()), Qt::AlignVCenter | Qt::AlignRight,
                             *row.trailing);
            right -= w + 8;
        }
        const int left = content.left() + symbolFrame + style_.spacing;
        const int width = std::max(0, right - left);
        const bool second = row.subtitle.has_value() || style_.subtitleLine;
        const int block = titleHeight + (second ? lineGap + subtitleHeight : 0);
        const int top = content.top() + (content.height() - block) / 2;
        painter.setFont(titleFont);
        painter.setPen(theme::color(theme::Color::textPrimary, this));
        painter.drawText(QRect(left, top, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(row.title, Qt::ElideRight, width));
        if (row.subtitle) {
            painter.setFont(subtitleFont);
            painter.setPen(theme::color(theme::Color::textSecondary, this));
            painter.drawText(QRect(left, top + titleHeight + lineGap, width, subtitleHeight),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(*row.subtitle, Qt::ElideMiddle, width));
        }
    }
}

void PickList::mouseMoveEvent(QMouseEvent* event)
{
    // Only entering a row counts: a pointer resting on one must not take the
    // highlight back from the arrow keys.
    const int row = rowAt(event->position().toPoint());
    if (row != pointerRow_) {
        pointerRow_ = row;
        if (row >= 0) Q_EMIT entered(row);
    }
    QWidget::mouseMoveEvent(event);
}

void PickList::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && row >= 0) Q_EMIT clicked(row);
    event->accept();
}

void PickList::leaveEvent(QEvent* event)
{
    pointerRow_ = -1;
    QWidget::leaveEvent(event);
}

}  // namespace vemra::views
