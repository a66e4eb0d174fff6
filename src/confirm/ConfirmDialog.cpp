/*
 * Shows a modal, always-on-top dialog with a reason, Allow and Cancel, in which Allow accepts only
 * a press made at least settleMilliseconds after the moment Sight holds, and only while the dialog
 * is shown whole. An event filter on Allow stores each press time, and the clicked handler judges
 * that stored press, not the release. Sight's changed signal and a single-shot timer both call
 * showWhetherSettled, which flips the "settling" property so Allow looks ready exactly when it
 * would count. Each activation of the window calls Sight::again.
 */
#include "ConfirmDialog.h"

#include "app/views/Controls.h"
#include "app/views/TintedLabel.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vemra {

using namespace views;

ConfirmDialog::ConfirmDialog(const QString& reason, Sight::Clock clock, QWidget* parent)
    : QDialog(parent), settling_(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Vemra"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(true);
    setObjectName(QStringLiteral("surface"));
    setAttribute(Qt::WA_StyledBackground);

    lock_ = new QLabel(this);
    auto* title = new TintedLabel(QStringLiteral("Vemra"), theme::Font::title, theme::Color::textPrimary, false, this);
    reason_ = new TintedLabel(reason, theme::Font::body, theme::Color::textPrimary, true, this);
    reason_->setTextInteractionFlags(Qt::NoTextInteraction);

    allow_ = new FlatButton(QStringLiteral("Allow"), true, this);
    cancel_ = new FlatButton(QStringLiteral("Cancel"), false, this);
    allow_->setAutoDefault(false);
    // With Cancel the default and Allow not auto-default, Enter declines.
    cancel_->setDefault(true);
    cancel_->setFocus();
    // Judged by the press: one made too soon does not count however late it
    // is let go.
    allow_->installEventFilter(this);
    // The filter sets pressing_ before this signal fires, so pressed_ takes the time of this
    // press.
    connect(allow_, &QPushButton::pressed, this, [this] { pressed_ = pressing_; });
    connect(allow_, &QPushButton::clicked, this, [this] {
        sight_->catchUp();
        // A click with no recorded press is not accepted.
        const bool allowed = pressed_ && counts(*pressed_);
        // Cleared on every click, so each accept needs a fresh press.
        pressed_.reset();
        if (allowed) accept();
    });
    // Allow looks ready only once it counts.
    allow_->setProperty("settling", true);
    // Single-shot: showWhetherSettled re-arms it while the wait is not over.
    settling_->setSingleShot(true);
    connect(settling_, &QTimer::timeout, this, &ConfirmDialog::showWhetherSettled);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(title);
    text->addWidget(reason_);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(lock_, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(allow_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(20);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setFixedWidth(420);
    // Lightness runs 0 to 255; a window colour below 128 selects the dark theme.
    applyTheme(QApplication::palette().color(QPalette::Window).lightness() < 128);
    sight_ = new Sight(this, std::move(clock));
    connect(sight_, &Sight::changed, this, &ConfirmDialog::showWhetherSettled);
}

void ConfirmDialog::applyTheme(bool dark)
{
    setProperty(theme::darkProperty, dark);
    setPalette(theme::palette(dark));
    setStyleSheet(theme::styleSheet(dark));
    lock_->setPixmap(
        theme::symbol(QStringLiteral("lock.fill"), theme::color(theme::Color::accent, dark), 28, devicePixelRatioF()));
}

QString ConfirmDialog::reasonText() const { return reason_->text(); }

bool ConfirmDialog::whole() const
{
    // Another client may size it down (and take away the limits it asked of
    // its window manager): cut short, it would hide part of what it asks.
    return width() >= minimumWidth() && height() >= heightForWidth(width());
}

bool ConfirmDialog::settled() const
{
    const std::optional<Sight::Moment>& since = sight_->since();
    // Without a moment in Sight the dialog is never settled.
    return whole() && since && sight_->now() - since->clock >= settleMilliseconds;
}

bool ConfirmDialog::counts(quint32 pressedAt) const
{
    // With since->input at 4294967290 and a press at 10, the unsigned difference is 16; a press
    // before that moment gives a negative value and does not count.
    const std::optional<Sight::Moment>& since = sight_->since();
    // Input times wrap: what counts is how far apart they are.
    return whole() && since && qint32(pressedAt - since->input) >= settleMilliseconds;
}

void ConfirmDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Only becoming active resets Sight, not losing activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) sight_->again();
}

bool ConfirmDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Events for other objects go the default way.
    if (watched != allow_) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        pressing_ = sight_->timeOf(*static_cast<QInputEvent*>(event));
        break;
    case QEvent::KeyPress:
        // A key held down repeats: only the press that put it down counts.
        pressing_ = sight_->pressedAt(*static_cast<QKeyEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
        // Release clears pressing_, but pressed_ already holds the press from the pressed signal.
        pressing_.reset();
        break;
    default:
        break;
    }
    // Returning false lets the button still receive every event.
    return false;
}

void ConfirmDialog::showWhetherSettled()
{
    const bool ready = settled();
    // The property is true while not ready, so equality means it is stale; repolishing makes the
    // style sheet read the new value.
    if (allow_->property("settling").toBool() == ready) {
        allow_->setProperty("settling", !ready);
        allow_->style()->unpolish(allow_);
        allow_->style()->polish(allow_);
    }
    settling_->stop();
    // The timer waits out the time that is left, but never less than 50 ms: with 20 ms left it
    // waits 50.
    if (const std::optional<Sight::Moment>& since = sight_->since(); since && !ready)
        settling_->start(int(std::max<qint64>(50, settleMilliseconds - (sight_->now() - since->clock))));
}

}  // namespace vemra
