/*
 * Paints a secret string as wrapped text with no editor behind it, so there is nothing to select.
 * setText splits text_ into one QTextLayout per line, each reading text_'s buffer in place, so
 * layouts_ must go before text_ is wiped or replaced. layOut lays every paragraph out at one width
 * and remembers it in laidOutWidth_ and laidOutHeight_; heightForWidth keeps the height for each
 * asked width in heights_; paintEvent and resizeEvent lay out at the current width. Copy keys are
 * claimed at ShortcutOverride and turned into copyRequested.
 */
#include "SecretText.h"

#include "core/Bytes.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vemra::views {

namespace {
// Room for the focus mark around the text.
constexpr int padX = 6;
constexpr int padY = 4;
// The widest a hint asks for: longer text wraps to the room it is given.
constexpr int widestHint = 360;
}  // namespace

SecretText::SecretText(theme::Font font, theme::Color color, QWidget* parent) : QWidget(parent), color_(color)
{
    setFont(theme::font(font));
    setFocusPolicy(Qt::StrongFocus);
    // No menu of this widget's or its parents': its only copy is the owner's.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Height-for-width lets layouts ask heightForWidth for the wrapped height at the width they
    // offer.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// clear drops the layouts before it wipes, so none is left pointing at the wiped buffer.
SecretText::~SecretText() { clear(); }

void SecretText::setText(QString text)
{
    // The layouts view text_'s buffer, so they go before it is wiped and replaced.
    dropLayouts();
    wipe(text_);
    text_ = std::move(text);
    // Each paragraph is laid out in place, over a view of the one string.
    qsizetype start = 0;
    // The `<=` gives a text that ends in a newline a last, empty paragraph, and an empty text one
    // empty layout. "a\r\nb" gives "a" (the \r is dropped) and then "b", after which start is 5,
    // past size 4.
    while (start <= text_.size()) {
        qsizetype end = text_.indexOf(u'\n', start);
        if (end < 0) end = text_.size();
        qsizetype shownEnd = end;
        if (shownEnd > start && text_.at(shownEnd - 1) == u'\r') --shownEnd;
        auto layout =
            std::make_unique<QTextLayout>(QString::fromRawData(text_.constData() + start, shownEnd - start), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layouts_.push_back(std::move(layout));
        start = end + 1;
    }
    updateGeometry();
    update();
}

void SecretText::clear()
{
    dropLayouts();
    wipe(text_);
    updateGeometry();
    update();
}

void SecretText::dropLayouts() const
{
    // heights_ and laidOutWidth_ = -1 go too, so the next layOut works from scratch.
    layouts_.clear();
    heights_.clear();
    laidOutWidth_ = -1;
    laidOutHeight_ = 0;
}

void SecretText::setColor(theme::Color color)
{
    color_ = color;
    update();
}

void SecretText::setStruckOut(bool struck)
{
    QFont f = font();
    f.setStrikeOut(struck);
    setFont(f);
    // The layouts take the new font; clearing heights_ and laidOutWidth_ makes the next measure
    // lay them out again.
    for (auto& layout : layouts_) layout->setFont(f);
    heights_.clear();
    laidOutWidth_ = -1;
    updateGeometry();
    update();
}

int SecretText::layOut(int width) const
{
    // At least 13 px, so each line is at least 1 px wide.
    width = std::max(width, 2 * padX + 1);
    // Same width as last time: the layouts already stand as they are.
    if (width == laidOutWidth_) return laidOutHeight_;
    const qreal lineWidth = width - 2 * padX;
    qreal y = padY;
    for (const auto& layout : layouts_) {
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(lineWidth);
            // Every layout sits at (padX, padY) and its lines carry y - padY, so lines stack
            // straight down across all paragraphs.
            line.setPosition(QPointF(0, y - padY));
            y += line.height();
        }
        layout->endLayout();
        layout->setPosition(QPointF(padX, padY));
    }
    laidOutWidth_ = width;
    // Example: two 17.5 px lines give y = 4 + 35 = 39, so the height is 39 + 4 = 43.
    laidOutHeight_ = int(std::ceil(y)) + padY;
    return laidOutHeight_;
}

int SecretText::heightForWidth(int width) const
{
    // Only before any setText or after clear: setText always leaves at least one layout.
    if (layouts_.empty()) return QFontMetrics(font()).height() + 2 * padY;
    // Layouts ask for a few widths over and over; a long text is laid out once for each.
    if (const auto known = heights_.constFind(width); known != heights_.constEnd()) return *known;
    // This lays the layouts out at `width`; the next paint at another width lays them out again.
    const int height = layOut(width);
    heights_.insert(width, height);
    return height;
}

QSize SecretText::sizeHint() const
{
    // A glance at each paragraph's start is enough to know whether it reaches the widest hint.
    const QFontMetricsF metrics(font());
    // Example: an average character of 8 px gives 360 / 8 + 1 = 46 characters measured per
    // paragraph, so the width is an estimate from each start.
    const qsizetype enough = qsizetype(widestHint / std::max<qreal>(1, metrics.averageCharWidth())) + 1;
    qreal widest = 0;
    for (const auto& layout : layouts_) {
        const QString& paragraph = layout->text();
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromRawData(paragraph.constData(),
                                                                                  std::min(paragraph.size(), enough))));
        if (widest >= widestHint) break;
    }
    // The text's width is capped at 360, so w is at most 372.
    const int w = std::min(int(std::ceil(widest)), widestHint) + 2 * padX;
    return {w, heightForWidth(w)};
}

QSize SecretText::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {2 * padX + metrics.averageCharWidth() * 4, metrics.height() + 2 * padY};
}

void SecretText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Lays out at the new width now, so paint finds the lines placed.
    layOut(width());
}

bool SecretText::isCopyKey(const QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) return true;
    // Ctrl+Shift+C counts only with exactly those two modifiers held.
    return event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
}

bool SecretText::event(QEvent* event)
{
    // Ours while focused, before the window's own Ctrl+Shift+C.
    if (event->type() == QEvent::ShortcutOverride && isCopyKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override sends the key here as a key press instead of to the shortcut.
        event->accept();
        return true;
    }
    // Focus changes repaint to show or hide the focus mark.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
    return QWidget::event(event);
}

void SecretText::keyPressEvent(QKeyEvent* event)
{
    if (isCopyKey(event)) {
        Q_EMIT copyRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SecretText::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight), 1.5);
        painter.setPen(pen);
        // Inset by half the 1.5 px pen, so the stroke stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
    // Lays out again if the width changed since the last layOut, for example after setStruckOut.
    layOut(width());
    painter.setPen(theme::color(color_, this));
    const QRectF clip = event->rect();
    for (const auto& layout : layouts_) {
        const QRectF bounds = layout->boundingRect().translated(layout->position());
        // Paragraphs are stacked in order, so those above the clip are skipped and the first one
        // below it ends the loop.
        if (bounds.bottom() < clip.top()) continue;
        if (bounds.top() > clip.bottom()) break;
        layout->draw(&painter, QPointF(), {}, clip);
    }
}

}  // namespace vemra::views
