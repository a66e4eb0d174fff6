#pragma once

// The X11 clipboard and PRIMARY selection as another program sees them,
// through xclip, while this process keeps its event loop running so that it
// can answer for what it owns.
#include <QByteArray>
#include <QApplication>
#include <QContextMenuEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace vemra::test {

inline bool onX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// The window that owns "clipboard" or "primary" now, as the X server says
// (asked on this program's own connection, which handles no event meanwhile).
inline xcb_window_t selectionOwner(const QString& selection)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return XCB_NONE;
    xcb_connection_t* c = x11->connection();
    const QByteArray name = selection.toUpper().toLatin1();
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr);
    if (!atom) return XCB_NONE;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const xcb_window_t window = owner ? owner->owner : XCB_NONE;
    std::free(owner);
    std::free(atom);
    return window;
}

// "clipboard" or "primary"; `target` "TARGETS" lists the offered types.
// None when no one holds the selection (or cannot give that type).
inline std::optional<QByteArray> xclipOut(const QString& selection,
                                          const QString& target = QStringLiteral("UTF8_STRING"))
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), selection, QStringLiteral("-t"), target});
    if (!xclip.waitForStarted()) return std::nullopt;
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 60000)) {
        xclip.kill();
        xclip.waitForFinished();
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0) return std::nullopt;
    return xclip.readAllStandardOutput();
}

// Another program takes the selection with `text` (xclip serves it from the background).
inline void xclipIn(const QString& selection, const QByteArray& text)
{
    const xcb_window_t before = selectionOwner(selection);
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), selection});
    xclip.write(text);
    xclip.closeWriteChannel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 60000));
    // xclip's background half sends its claim only after the first half has
    // ended, and the owner before it may hold the same text: until the owner
    // changes, a copy made now would be taken over by that late claim.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const xcb_window_t now = selectionOwner(selection);
            return now != XCB_NONE && now != before;
        },
        60000))
        << selection.toStdString() << " never changed hands";
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclipOut(selection) == text; }, 60000)) << selection.toStdString();
}

// What a user does to take text by mouse: a drag across it, a double and a
// triple click, and the menu button. True when a menu opened (it is closed).
inline bool selectByMouse(QWidget* w)
{
    bool menu = false;
    const auto closeMenu = [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menu = true;
            popup->close();
        }
    };
    // A menu that runs its own loop is closed from inside it; one that pops
    // up is open once its event has been handled, and is looked for then.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, closeMenu);
    closer.start(20);
    const auto step = [&](const std::function<void()>& gesture) {
        gesture();
        QCoreApplication::processEvents();
        closeMenu();
    };
    const QPoint from(2, w->height() / 2), to(w->width() - 2, w->height() / 2);
    step([&] { QTest::mousePress(w, Qt::LeftButton, {}, from); });
    step([&] { QTest::mouseMove(w, (from + to) / 2); });
    step([&] { QTest::mouseMove(w, to); });
    step([&] { QTest::mouseRelease(w, Qt::LeftButton, {}, to); });
    step([&] { QTest::mouseDClick(w, Qt::LeftButton, {}, from); });
    step([&] { QTest::mouseClick(w, Qt::LeftButton, {}, from); });
    step([&] { QTest::mouseClick(w, Qt::RightButton, {}, from); });
    step([&] {
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, from, w->mapToGlobal(from));
        QApplication::sendEvent(w, &menuKey);
    });
    return menu;
}

}  // namespace vemra::test
