#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace vemra::views {

// The rows of the command palette and of the tray's popup: a symbol, a title,
// an optional second line and a trailing text, with one highlighted row. The
// pointer entering a row and a click on it are reported; the owner decides.
class PickList : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString symbol;
        QString title;
        std::optional<QString> subtitle;
        std::optional<QString> trailing;
    };
    struct Style {
        int minimumHeight = 0;   // of one row
        int verticalPadding = 0; // inside a row, above and below its texts
        int spacing = 12;        // between the symbol's frame and the texts
        int listPadding = 6;     // above the first and below the last row
        bool subtitleLine = false;       // a row always keeps room for its second line
        bool trailingWhenHighlighted = false;
        QFont trailingFont;
    };

    explicit PickList(Style style, QWidget* parent = nullptr);

    void setRows(std::vector<Row> rows, int highlighted);
    void setHighlighted(int highlighted);
    const std::vector<Row>& rows() const { return rows_; }
    int highlighted() const { return highlighted_; }
    // The whole rectangle of a row, also where it draws nothing.
    QRect rowRect(int index) const;
    int rowAt(const QPoint& point) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void entered(int index);
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int rowHeight(const Row& row) const;

    Style style_;
    std::vector<Row> rows_;
    std::vector<int> tops_;
    int highlighted_ = 0;
    int pointerRow_ = -1;
};

}  // namespace vemra::views
