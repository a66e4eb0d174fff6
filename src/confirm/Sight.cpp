#include "Sight.h"

#include "X11Sight.h"

#include <QEvent>
#include <QInputEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <chrono>

namespace vemra {

namespace {

qint64 steadyClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Sight::Sight(QWidget* window, Clock clock)
    : QObject(window), window_(window), clock_(clock ? std::move(clock) : Clock(&steadyClock))
{
    window_->winId();
    QWindow* handle = window_->windowHandle();
    handle->installEventFilter(this);
    x11_ = X11Sight::of(handle);
    if (x11_) {
        connect(x11_.get(), &X11Sight::time, this, &Sight::seen);
        connect(x11_.get(), &X11Sight::covered, this, &Sight::unseen);
        connect(x11_.get(), &X11Sight::uncovered, this, &Sight::again);
        // Seen in one place, it has yet to be seen in the other.
        connect(x11_.get(), &X11Sight::moved, this, [this] {
            unseen();
            again();
        });
    }
}

Sight::~Sight() = default;

quint32 Sight::timeOf(const QInputEvent& event) const
{
    // The server's time, as it stamped the event.
    if (x11_) return quint32(event.timestamp());
    return quint32(clock_());
}

std::optional<quint32> Sight::pressedAt(const QKeyEvent& event) const
{
    if (x11_) {
        // The toolkit's repeat flag misses repeats whose press it has not
        // yet read as it takes in the release.
        const quint32 time = timeOf(event);
        if (x11_->putDown(event.nativeScanCode(), time)) return time;
        return std::nullopt;
    }
    if (event.isAutoRepeat()) return std::nullopt;
    return timeOf(event);
}

void Sight::catchUp()
{
    if (x11_) x11_->catchUp();
}

void Sight::again()
{
    // Not yet painted: the paint will ask.
    if (painted_) ask();
}

bool Sight::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose) {
        // Some of the window was not to be seen until now. Qt paints it as it
        // handles this event; the moment is taken after that.
        unseen();
        painted_ = false;
        if (static_cast<QWindow*>(watched)->isExposed()) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!window_->windowHandle()->isExposed()) return;
                    painted_ = true;
                    ask();
                },
                Qt::QueuedConnection);
        }
    }
    return false;
}

void Sight::ask()
{
    since_.reset();
    // Covered, it is in view only once it is uncovered.
    asking_ = !(x11_ && x11_->hidden());
    Q_EMIT changed();
    if (!asking_) return;
    if (x11_) x11_->askTime();
    else seen(quint32(clock_()));
}

void Sight::seen(quint32 input)
{
    // Hidden or covered since it asked.
    if (!asking_) return;
    asking_ = false;
    since_ = Moment {input, clock_()};
    Q_EMIT changed();
}

void Sight::unseen()
{
    asking_ = false;
    if (!since_) return;
    since_.reset();
    Q_EMIT changed();
}

}  // namespace vemra
