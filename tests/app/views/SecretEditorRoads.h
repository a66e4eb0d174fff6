#pragma once

// Every road by which a user takes the text out of an editor that holds a
// secret in clear, on a real X display: the mouse, the selecting keys, the
// copy keys and the editing menu.
#include "support/XSelection.h"
#include "support/TypeText.h"
#include "core/Clipboard.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include <functional>

namespace vemra::test {

inline QString editorText(QWidget* editor)
{
    if (auto* field = qobject_cast<QLineEdit*>(editor)) return field->text();
    return qobject_cast<QPlainTextEdit*>(editor)->toPlainText();
}

// Types `text` into `editor` key by key, Return for each line break.
inline void typeLines(QWidget* editor, const QString& text)
{
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) QTest::keyClick(editor, Qt::Key_Return);
        typeText(editor, lines[i]);
    }
}

// Runs the editing menu's item `title` (without its "&" and key), opened as
// the menu key opens it.
inline void chooseInEditingMenu(QWidget* editor, const QString& title)
{
    bool chosen = false;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions())
            if (action->text().remove(u'&').section(u'\t', 0, 0) == title) {
                chosen = true;
                action->trigger();
            }
        menu->close();
    });
    chooser.start(20);
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(4, 4), editor->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(editor, &menuKey);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen; }, 60000)) << title.toStdString();
}

// `editor` holds exactly `secret`. By mouse and by the selecting keys it
// feeds neither PRIMARY nor the clipboard; its copy keys, its cut keys and
// its menu's Copy put the selection on the clipboard concealed, each time
// calling `copied`, and clearOwnCopies takes it off again. Pasting in works.
inline void expectCopiesOnlyThroughTheModel(QWidget* editor, const QByteArray& secret, const std::function<void()>& copied)
{
    ASSERT_EQ(editorText(editor).toUtf8(), secret);
    auto* scrolling = qobject_cast<QAbstractScrollArea*>(editor);
    QWidget* surface = scrolling ? scrolling->viewport() : editor;
    const auto selectAll = [&] { QMetaObject::invokeMethod(editor, "selectAll"); };
    const auto neither = [&](const char* what) {
        EXPECT_EQ(xclipOut("primary"), "before") << what;
        EXPECT_EQ(xclipOut("clipboard"), "before") << what;
    };
    xclipIn("primary", "before");
    xclipIn("clipboard", "before");
    editor->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(selectByMouse(surface)) << "no editing menu";
    neither("by mouse");

    // The keys that select: Qt's editors offer what they select to PRIMARY.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> selecting[] = {
        {Qt::Key_A, Qt::ControlModifier},                      // select all
        {Qt::Key_Up, Qt::ControlModifier},                     // a key that keeps the selection
        {Qt::Key_End, Qt::NoModifier},                         // then select back from the end:
        {Qt::Key_Left, Qt::ShiftModifier},                     // a character,
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},  // a word,
        {Qt::Key_Home, Qt::ShiftModifier},                     // to the start
    };
    for (const auto& [key, modifiers] : selecting) QTest::keyClick(editor, key, modifiers);
    neither("by the selecting keys");

    struct Key {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool cuts;
    };
    const Key copying[] = {
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, false},
        {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier, false},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, true},
    };
    for (const Key& k : copying) {
        SCOPED_TRACE(k.what);
        xclipIn("clipboard", "before");
        selectAll();
        QTest::keyClick(editor, k.key, k.modifiers);
        EXPECT_EQ(xclipOut("clipboard"), secret);
        EXPECT_TRUE(xclipOut("clipboard", "TARGETS").value_or("").contains(Clipboard::concealedType.toUtf8()));
        copied();
        if (k.cuts) {
            EXPECT_EQ(editorText(editor), "");
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        }
        EXPECT_EQ(editorText(editor).toUtf8(), secret);
    }
    EXPECT_EQ(xclipOut("primary"), "before");

    xclipIn("clipboard", "before");
    selectAll();
    chooseInEditingMenu(editor, "Copy");
    EXPECT_EQ(xclipOut("clipboard"), secret);
    copied();
    Clipboard::clearOwnCopies();
    EXPECT_NE(xclipOut("clipboard"), secret) << "kept after clearOwnCopies";
    EXPECT_EQ(xclipOut("primary"), "before");

    xclipIn("clipboard", "pasted");
    selectAll();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editorText(editor), "pasted");
}

}  // namespace vemra::test
