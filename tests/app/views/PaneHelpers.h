#pragma once

// What the settings and backup pane tests share: themes, settling, screenshots
// in both themes, and finding visible buttons and texts.
#include "app/views/Theme.h"
#include "app/views/settings/ElidedLabel.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vemra::test {

inline void applyTheme(QWidget* w, bool dark)
{
    w->setProperty(views::theme::darkProperty, dark);
    w->setPalette(views::theme::palette(dark));
    w->setStyleSheet(views::theme::styleSheet(dark));
}

inline void settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QTest::qWait(10);
}

// Every screenshot in both themes.
inline void shoot(QWidget* w, const QString& name)
{
    const QString folder = QStringLiteral(VEMRA_SCREENSHOTS);
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        applyTheme(w, dark);
        settle();
        EXPECT_TRUE(w->grab().toImage().save(folder + u'/' + name + (dark ? "-dark.png" : "-light.png")));
    }
    applyTheme(w, false);
    settle();
}

inline QPushButton* buttonNamed(QWidget* in, const QString& text)
{
    for (QPushButton* b : in->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(in)) return b;
    return nullptr;
}

// A visible label with that text; an elided one by its whole text.
inline bool shows(QWidget* in, const QString& text)
{
    for (QLabel* l : in->findChildren<QLabel*>()) {
        auto* elided = qobject_cast<views::ElidedLabel*>(l);
        if ((elided ? elided->fullText() : l->text()) == text && l->isVisibleTo(in)) return true;
    }
    return false;
}

}  // namespace vemra::test
