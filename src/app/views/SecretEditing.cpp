/*
 * Decides how a secret editor handles key presses and builds its context menu. plan sorts each key
 * press into a KeyUse: clipboard and undo commands, selection extension with a cursor move, pass
 * to let the editor act, or hold to keep the current selection. Its checks run in a fixed order,
 * so earlier categories win. popUpMenu builds a menu that reflects the editor's state and calls
 * back into the editor through guarded handlers.
 */
#include "SecretEditing.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

namespace vemra::views::secretEditing {

namespace {
// Maps a selection-extending standard key to the cursor move it makes. pages marks the two page
// keys, which share Up and Down with the line keys and differ only by this flag.
struct Extension {
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation move;
    bool pages = false;
};
const Extension extensions[] = {
    {QKeySequence::SelectNextChar, QTextCursor::Right},
    {QKeySequence::SelectPreviousChar, QTextCursor::Left},
    {QKeySequence::SelectNextWord, QTextCursor::WordRight},
    {QKeySequence::SelectPreviousWord, QTextCursor::WordLeft},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up},
    {QKeySequence::SelectNextLine, QTextCursor::Down},
    {QKeySequence::SelectPreviousPage, QTextCursor::Up, true},
    {QKeySequence::SelectNextPage, QTextCursor::Down, true},
};

// Keys after which Qt's editors hold no selection: they move the cursor,
// or replace or delete what is selected.
const QKeySequence::StandardKey dropsSelection[] = {
    QKeySequence::MoveToNextChar,       QKeySequence::MoveToPreviousChar,    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,   QKeySequence::MoveToNextLine,        QKeySequence::MoveToPreviousLine,
    QKeySequence::MoveToNextPage,       QKeySequence::MoveToPreviousPage,    QKeySequence::MoveToStartOfLine,
    QKeySequence::MoveToEndOfLine,      QKeySequence::MoveToStartOfBlock,    QKeySequence::MoveToEndOfBlock,
    QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,  QKeySequence::Delete,
    QKeySequence::DeleteStartOfWord,    QKeySequence::DeleteEndOfWord,       QKeySequence::DeleteEndOfLine,
    QKeySequence::Paste,
    QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator,
};

bool isTyping(const QKeyEvent* event)
{
    // The keypad modifier is removed, so keypad digits still count as typing. Ctrl and Ctrl+Shift
    // combinations count as shortcuts, not typing.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) return false;
    const QString text = event->text();
    return !text.isEmpty() && text.front().isPrint();
}

QString withKey(const QString& title, QKeySequence::StandardKey key)
{
    // Menus show text after a tab as the shortcut column. Where a platform has no binding, the
    // title is returned unchanged.
    const QString keys = QKeySequence(key).toString(QKeySequence::NativeText);
    return keys.isEmpty() ? title : title + u'\t' + keys;
}
}  // namespace

// Edit commands and extension keys are recognised whether or not there is a selection. With no
// selection, every other key passes. With a selection, keys that move, type, delete or paste pass;
// anything else, such as a bare F-key, is held so the selection stays.
KeyPlan plan(const QKeyEvent* event, bool hasSelection)
{
    if (event->matches(QKeySequence::Copy)) return {KeyUse::copy};
    if (event->matches(QKeySequence::Cut)) return {KeyUse::cut};
    if (event->matches(QKeySequence::SelectAll)) return {KeyUse::selectAll};
    if (event->matches(QKeySequence::Undo)) return {KeyUse::undo};
    if (event->matches(QKeySequence::Redo)) return {KeyUse::redo};
    for (const Extension& e : extensions)
        if (event->matches(e.key)) return {KeyUse::extend, e.move, e.pages};
    if (!hasSelection) return {KeyUse::pass};
    const int key = event->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter || isTyping(event))
        return {KeyUse::pass};
    for (QKeySequence::StandardKey k : dropsSelection)
        if (event->matches(k)) return {KeyUse::pass};
    return {KeyUse::hold};
}

void popUpMenu(QWidget* editor, const QPoint& globalPos, const MenuState& state, std::function<void(bool cut)> copy,
               std::function<void()> remove)
{
    // Deleted when closed. popup() doesn't block, so the handlers run after this function has
    // returned.
    auto* menu = new QMenu(editor);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Guarded by QPointer, so a handler does nothing if the editor was deleted before the item was
    // chosen.
    QPointer<QWidget> target(editor);
    const auto add = [menu, target](const QString& title, bool enabled, std::function<void()> action) {
        QAction* item = menu->addAction(title);
        item->setEnabled(enabled);
        QObject::connect(item, &QAction::triggered, menu, [target, action = std::move(action)] {
            if (target) action();
        });
    };
    // Called by name through the meta-object, so any editor class that has these slots works.
    const auto slot = [target](const char* name) {
        return [target, name] { QMetaObject::invokeMethod(target, name); };
    };
    // Undo, redo, cut, paste and delete appear only in editable editors; copy and select all
    // always appear.
    if (state.editable) {
        add(withKey(QMenu::tr("&Undo"), QKeySequence::Undo), state.canUndo, slot("undo"));
        add(withKey(QMenu::tr("&Redo"), QKeySequence::Redo), state.canRedo, slot("redo"));
        menu->addSeparator();
        add(withKey(QMenu::tr("Cu&t"), QKeySequence::Cut), state.hasSelection, [copy] { copy(true); });
    }
    add(withKey(QMenu::tr("&Copy"), QKeySequence::Copy), state.hasSelection, [copy] { copy(false); });
    if (state.editable) {
        add(withKey(QMenu::tr("&Paste"), QKeySequence::Paste), state.canPaste, slot("paste"));
        // No standard key is bound to Delete here, so it has no shortcut text.
        add(QMenu::tr("Delete"), state.hasSelection, std::move(remove));
    }
    menu->addSeparator();
    add(withKey(QMenu::tr("Select All"), QKeySequence::SelectAll), state.hasText, slot("selectAll"));
    menu->popup(globalPos);
}

}  // namespace vemra::views::secretEditing
