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

#include <optional>

namespace vemra::test {

inline bool onX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// "clipboard" or "primary"; `target` "TARGETS" lists the offered types.
// None when no one holds the selection (or cannot give that type).
inline std::optional<QByteArray> xclipOut(const QString& selection,
                                          const QString& target = QStringLiteral("UTF8_STRING"))
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), selection, QStringLiteral("-t"), target});
    if (!xclip.waitForStarted()) return std::nullopt;
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 30000)) {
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
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), selection});
    xclip.write(text);
    xclip.closeWriteChannel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclipOut(selection) == text; }, 30000)) << selection.toStdString();
}

// What a user does to take text by mouse: a drag across it, a double and a
// triple click, and the menu button. True when a menu opened (it is closed).
inline bool selectByMouse(QWidget* w)
{
    bool menu = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menu = true;
            popup->close();
        }
    });
    closer.start(20);
    const QPoint from(2, w->height() / 2), to(w->width() - 2, w->height() / 2);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    QTest::mouseDClick(w, Qt::LeftButton, {}, from);
    QTest::mouseClick(w, Qt::LeftButton, {}, from);
    QTest::mouseClick(w, Qt::RightButton, {}, from);
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, from, w->mapToGlobal(from));
    QApplication::sendEvent(w, &menuKey);
    QTest::qWait(100);
    return menu;
}

}  // namespace vemra::test
