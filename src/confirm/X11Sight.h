#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <memory>

class QWindow;
struct xcb_connection_t;

namespace vemra {

// What the X server tells of one window: its time at a moment the window
// asks for, in the base of the times it stamps on input, and when the window
// is covered whole or shows more of itself than before.
class X11Sight : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Each moment asked for is marked by a change of this property of the
    // window (the server's answer carries its time); others can watch it.
    static constexpr const char* markProperty = "_VEMRA_CONFIRM_SEEN";

    // Nothing when `window` is not on an X server.
    static std::unique_ptr<X11Sight> of(QWindow* window);

    // Asks for the server's time, which comes as `time` once every request
    // sent before (a paint included) has been carried out.
    void askTime();
    // Whether the window is mapped with none of it to be seen.
    bool coveredWhole() const;

Q_SIGNALS:
    // The answer to the latest ask; those to earlier ones are passed over.
    void time(quint32 serverTime);
    void covered();
    void uncovered();

protected:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    X11Sight(xcb_connection_t* connection, quint32 window, quint32 mark);

    xcb_connection_t* connection_;
    quint32 window_;
    quint32 mark_;
    int asked_ = 0;
    int answered_ = 0;
    // How obscured the window was last told to be; -1 while unmapped.
    int obscured_ = -1;
};

}  // namespace vemra
