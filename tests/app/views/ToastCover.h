#pragma once

// Whether the main window's toast hides a control of the view beneath it.
#include "app/views/MainWindow.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextEdit>

namespace vemra::test {

// The controls (buttons, fields, editors) that show under the toast, by
// their text, accessible name or class: none while no toast shows.
inline QStringList controlsUnderToast(views::MainWindow& window)
{
    QStringList covered;
    views::ToastView* toast = window.toast();
    QWidget* root = window.centralWidget();
    if (!toast->isVisible()) return covered;
    const QRect over = toast->geometry();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w == toast || toast->isAncestorOf(w) || !w->isVisibleTo(root)) continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QTextEdit*>(w) &&
            !qobject_cast<QPlainTextEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w) && !qobject_cast<QComboBox*>(w))
            continue;
        // Only the part its scroll areas and columns let show.
        QRect shown(w->mapTo(root, QPoint()), w->size());
        for (QWidget* at = w->parentWidget(); at && at != root; at = at->parentWidget())
            shown &= QRect(at->mapTo(root, QPoint()), at->size());
        if (!shown.intersects(over)) continue;
        const auto* button = qobject_cast<QAbstractButton*>(w);
        const QString name = button && !button->text().isEmpty() ? button->text()
                             : !w->accessibleName().isEmpty()    ? w->accessibleName()
                                                                 : QString::fromLatin1(w->metaObject()->className());
        covered << name;
    }
    return covered;
}

}  // namespace vemra::test
