#pragma once

// Where Tab takes the keyboard focus in a view, named so a failure reads.
#include "app/views/Controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace vemra::test {

// A button's title (a symbol's: what it does), else the widget's object
// name, else a field's placeholder.
inline QString describe(const QWidget* w)
{
    if (!w) return QStringLiteral("(none)");
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty()) return button->text();
    if (auto* symbol = qobject_cast<const views::IconButton*>(w)) return symbol->accessibleName();
    if (!w->objectName().isEmpty()) return w->objectName();
    if (auto* field = qobject_cast<const QLineEdit*>(w)) return field->placeholderText();
    return QString::fromLatin1(w->metaObject()->className());
}

// The widgets the focus visits on `presses` presses of Tab (Shift+Tab when
// not `forward`), starting from `from`.
inline QStringList tabbing(QWidget* from, int presses, bool forward = true)
{
    QApplication::processEvents();  // rows added to a shown view show on the next turn
    from->setFocus(Qt::TabFocusReason);
    QStringList seen;
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        seen << describe(QApplication::focusWidget());
    }
    return seen;
}

// `order` from its first widget round to it again, then back again with Shift+Tab.
inline void expectTabOrder(QWidget* first, const QStringList& order)
{
    ASSERT_TRUE(first);
    ASSERT_EQ(describe(first), order.first());
    QStringList round = order.mid(1);
    round << order.first();
    EXPECT_EQ(tabbing(first, int(round.size())), round);
    QStringList back = order;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(tabbing(first, int(back.size()), false), back);
}

}  // namespace vemra::test
