#pragma once

#include "Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace vemra::views {

// A 24 × 24 flat button showing one of our symbols; its tint turns to the
// primary text colour under the pointer. It takes no focus unless its owner
// lets Tab reach it; then the keyboard's focus shows as a ring.
class IconButton : public QPushButton {
    Q_OBJECT
public:
    IconButton(QString symbol, const QString& help, theme::Color tint, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setActive(bool active);
    // A concealed button keeps its place and its stop in the Tab order but
    // shows only while it has the focus: a row shows it under the pointer.
    void setConcealed(bool concealed);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    theme::Color tint_;
    bool active_ = false;
    bool concealed_ = false;
};

// One row of a pop-up menu.
struct MenuItem {
    QString title;
    bool checked = false;
    std::function<void()> action;
    bool isDivider = false;
    QString symbol;  // none when empty
    static MenuItem divider() { return {{}, false, {}, true}; }
};

// An icon button that opens a menu built fresh on each click, 4 px below it.
class IconMenuButton : public IconButton {
    Q_OBJECT
public:
    IconMenuButton(QString symbol, const QString& help, QWidget* parent = nullptr);
    std::function<std::vector<MenuItem>()> items;
};

// A removable filter: clicking anywhere on it removes it.
class FilterChip : public QPushButton {
    Q_OBJECT
public:
    FilterChip(const QString& title, std::function<void()> onRemove, QWidget* parent = nullptr);
};

// A flat drop-down: the current value (or a prompt, dimmed), a chevron, and a
// menu built fresh on each click, at least as wide as the control.
class DropdownMenu : public QPushButton {
    Q_OBJECT
public:
    DropdownMenu(QWidget* parent = nullptr);
    void setValue(const QString& text, const QString& symbol = {}, bool placeholder = false);
    std::function<std::vector<MenuItem>()> items;
    // Room for the value as it is painted; squeezed, the value is cut in the middle.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textLeft() const;

    QString text_, symbol_;
    bool placeholder_ = false;
};

// A small capsule naming a kind.
class KindBadge : public QLabel {
    Q_OBJECT
public:
    explicit KindBadge(const QString& text, QWidget* parent = nullptr);
};

// A flat 28 px button; a prominent one is filled with the accent colour.
class FlatButton : public QPushButton {
    Q_OBJECT
public:
    FlatButton(const QString& title, bool prominent, QWidget* parent = nullptr);
};

// An upper-case caption with a little letter spacing.
class SectionLabel : public QLabel {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
};

// A bordered, rounded panel around its content.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);
};

// Pops up `items` 4 px below `anchor`, at least as wide as it.
void popUpMenu(QWidget* anchor, const std::vector<MenuItem>& items);

// A 1 px rule in the border colour.
QWidget* line(Qt::Orientation orientation, QWidget* parent = nullptr);

// A chrome-less button with its title in the accent colour.
QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);

// A tooltip that shows `text` as it is, such as a path from disk: Qt takes a
// tooltip that looks like markup for rich text.
QString plainToolTip(const QString& text);

// A borderless password field in the monospaced font.
QLineEdit* secureField(const QString& placeholder, QWidget* parent = nullptr);

// A scrolling page whose content column is at most 760 px wide, on the left:
// what the entry form and the file review show their rows in.
struct ReadingColumn {
    QScrollArea* scroll;
    QWidget* content;
    QVBoxLayout* stack;
};
ReadingColumn readingColumn(QWidget* parent, Qt::ScrollBarPolicy policy, int spacing);

// The widgets under `root` that Tab can reach, in the order its layouts
// place them: the order a reader sees them in.
QList<QWidget*> focusablesInLayoutOrder(QWidget* root);
// Moves the focus from the widget that has it to the next (or previous) of
// those that can take it now; past the last (first), out of `root` along the
// window's focus chain, or round to the first (last) when nothing outside
// can take it. A view calls it from focusNextPrevChild, so rows it builds
// later still take their place. False when the focus is not under `root`.
bool moveFocusInLayoutOrder(QWidget* root, bool next);

// A small indeterminate bar that shows work going on.
QProgressBar* busyIndicator(QWidget* parent);

// A window-modal warning over `from`'s window that asks before something is
// lost: `confirmed` runs only on `button` while `from` stands; Cancel is the
// default. Opened, and deleted once closed.
QMessageBox* openDestructiveQuestion(QWidget* from, const QString& question, const QString& message, const QString& button,
                                     const char* objectName, std::function<void()> confirmed);

// A label that never reads its text as markup.
QLabel* plainLabel(const QString& text, theme::Font font, const char* objectName = nullptr, QWidget* parent = nullptr);

// The 52 px bar at the top of every list and detail column, with a rule under it.
class ColumnHeader : public QWidget {
    Q_OBJECT
public:
    ColumnHeader(int horizontalPadding, bool showsBorder, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }

private:
    QHBoxLayout* row_;
};

// A key cap naming a shortcut and what it does.
class ShortcutHint : public QWidget {
    Q_OBJECT
public:
    ShortcutHint(const QString& keys, const QString& label, QWidget* parent = nullptr);
};

}  // namespace vemra::views
