#pragma once

#include "Theme.h"

#include <QLabel>

class QTextLayout;

namespace vemra::views {

// Plain text that wraps at word boundaries and, where one word is longer than
// the line (a long name, a path), inside the word: it never makes its column
// wider than it is. It takes its colour from the style sheet, like a QLabel.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    WrappingLabel(theme::Font font, const char* objectName = nullptr, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines at most `width` wide; the height they take.
    qreal layOut(QTextLayout& layout, qreal width) const;
};

}  // namespace vemra::views
