#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QInputEvent;
class QKeyEvent;
class QWidget;

namespace vemra {

class X11Sight;

// Since when a window has been in view, in the time its input events carry,
// so that an input is judged by when it was made, not by when it is handled.
// In view means painted since it was last exposed, and since then neither
// hidden nor covered, nor moved. On X11 the moments are the server's, taken
// once the paint has reached it, and covered means any other window over any
// part of it, or any part left out by a shape or by where it lies; elsewhere
// they are read from the clock as events are handled, and only hidden or
// exposed anew is seen.
class Sight : public QObject {
    Q_OBJECT
public:
    // Milliseconds on a clock that never goes back; the system's steady
    // clock unless tests give their own.
    using Clock = std::function<qint64()>;

    struct Moment {
        quint32 input;  // in the time of input events, which wraps
        qint64 clock;   // on the clock, when it was learnt
    };

    // Watches `window`, a top-level widget, whose native window it makes.
    Sight(QWidget* window, Clock clock);
    ~Sight() override;

    // Nothing while the window is not in view.
    const std::optional<Moment>& since() const { return since_; }
    // When `event` was made.
    quint32 timeOf(const QInputEvent& event) const;
    // When the press `event` put its key down; nothing when it only repeats
    // a key held down since before: since an earlier press, or (on X11)
    // since before the latest moment it came into view.
    std::optional<quint32> pressedAt(const QKeyEvent& event) const;
    qint64 now() const { return clock_(); }
    // Takes in all that has happened to the window by now, before an input
    // is judged: what came over it meanwhile, and what went.
    void catchUp();
    // Starts over from now, as when the window comes to the front.
    void again();

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ask();
    void seen(quint32 input);
    void unseen();

    QWidget* window_;
    Clock clock_;
    std::unique_ptr<X11Sight> x11_;
    std::optional<Moment> since_;
    bool painted_ = false;  // since it was last exposed
    bool asking_ = false;   // the answer to the latest ask will count
};

}  // namespace vemra
