#pragma once

#include <QTextCursor>

#include <functional>

class QKeyEvent;
class QPoint;
class QWidget;

namespace vemra::views::secretEditing {

// What an editor holding a secret in clear does with a key. Qt's own
// editors hand a selection to the X11 selection after every key that leaves
// one, and copy on Copy and Cut; these editors take the keys that select,
// copy or cut themselves, so that nothing leaves but through their owner.
enum class KeyUse {
    copy,
    cut,
    selectAll,
    extend,  // grow the selection by `move` (`pages` screens when set)
    undo,
    redo,
    pass,  // Qt's editor may have it: it leaves no selection behind
    hold,  // a key that would keep the selection: the editor does not take it
};

struct KeyPlan {
    KeyUse use = KeyUse::pass;
    QTextCursor::MoveOperation move = QTextCursor::NoMove;
    bool pages = false;
};

KeyPlan plan(const QKeyEvent* event, bool hasSelection);

// The editing menu of `editor`, a line edit or a plain text editor, as
// things stand: Copy and Cut call `copy` (with `cut` true for Cut), Delete
// calls `remove`, the rest the editor's own slots.
struct MenuState {
    bool editable = true;
    bool hasSelection = false;
    bool hasText = false;
    bool canUndo = false;
    bool canRedo = false;
    bool canPaste = false;
};
void popUpMenu(QWidget* editor, const QPoint& globalPos, const MenuState& state, std::function<void(bool cut)> copy,
               std::function<void()> remove);

}  // namespace vemra::views::secretEditing
