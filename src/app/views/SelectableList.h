#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace vemra::views {

// The keyboard-driven list of the main window. Items are keys; the caller owns
// the selection and hears of every change the list makes. Up and Down move the
// selection clamped at the ends; Escape runs `onEscape` when there is one; no
// other key does anything (no type-ahead, no Home/End, no Return).
class SelectableList : public QListView {
    Q_OBJECT
public:
    // Paints one row's content inside `rect` (the side padding already taken off).
    using RowPainter = std::function<void(QPainter&, const QRect& rect, const QString& key, const QWidget* list)>;

    SelectableList(int rowHeight, RowPainter painter, QWidget* parent = nullptr);

    // Rows of their own heights (otherwise all are `rowHeight`).
    void setRowHeights(std::function<int(const QString& key)> height);
    void setItems(const QStringList& items);
    const QStringList& items() const { return items_; }
    // Highlights the row of `key`, scrolling it into view; none clears the
    // highlight and leaves the scroll position alone.
    void setSelectedKey(const std::optional<QString>& key);
    const std::optional<QString>& selectedKey() const { return selected_; }
    std::function<void()> onEscape;

Q_SIGNALS:
    // The user chose a row (a click or an arrow key).
    void selectionRequested(const QString& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class Model;
    class Delegate;
    void move(int step);

    QStringList items_;
    std::optional<QString> selected_;
    Model* model_;
    Delegate* delegate_;
};

}  // namespace vemra::views
