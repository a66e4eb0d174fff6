/*
 * Shows a clipboard mark and a countdown line that ticks once a second until a deadline set by
 * start. The shared Scheduler clock is read on every tick rather than the ticks being counted, so
 * the text follows the clock even if ticks are late. When tick gets no time left, it drops the
 * deadline, stops the timer and hides both labels. The fixed height keeps the empty line in place,
 * and the mark is repainted on palette changes.
 */
#include "CopiedNote.h"

#include "Controls.h"
#include "Theme.h"
#include "app/Scheduler.h"
#include "entry/SecretSection.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace vemra::views {

CopiedNote::CopiedNote(std::shared_ptr<Scheduler> clock, QWidget* parent) : QWidget(parent), clock_(std::move(clock))
{
    setObjectName("copiedNote");
    // Its line is kept when empty, so nothing moves when it shows.
    setFixedHeight(14);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    mark_ = new QLabel(this);
    row->addWidget(mark_);
    text_ = plainLabel(QString(), theme::Font::secondary, "success", this);
    row->addWidget(text_);
    row->addStretch(1);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &CopiedNote::tick);
    paintMark();
    // No deadline is set yet, so this hides both labels and leaves the timer stopped.
    tick();
}

void CopiedNote::start(int seconds)
{
    // The seconds are widened to 64 bits before multiplying, so a large count cannot overflow int
    // on its way to milliseconds.
    until_ = clock_->now().addMSecs(qint64(seconds) * 1000);
    timer_->start();
    // Called at once so the note appears now, not a full second later at the first timeout.
    tick();
}

void CopiedNote::tick()
{
    // With no deadline this is empty without asking the clock, and an empty result below also ends
    // any running countdown.
    const std::optional<qint64> left = until_ ? SecretStatusLine::remaining(clock_->now(), *until_) : std::nullopt;
    if (!left) {
        until_.reset();
        timer_->stop();
    }
    mark_->setVisible(left.has_value());
    text_->setVisible(left.has_value());
    if (left) text_->setText(tr("Copied. Clears in %1 s").arg(*left));
}

void CopiedNote::changeEvent(QEvent* event)
{
    // The theme changed: the mark takes the new colour.
    if (event->type() == QEvent::PaletteChange) paintMark();
    QWidget::changeEvent(event);
}

void CopiedNote::paintMark()
{
    mark_->setPixmap(theme::symbol(QStringLiteral("doc.on.clipboard"), theme::color(theme::Color::success, this), 11,
                                   devicePixelRatioF()));
}

}  // namespace vemra::views
