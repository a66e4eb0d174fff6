#pragma once

#include "app/views/Theme.h"

#include <QWidget>

namespace vemra::views {

// One line of plain text cut in the middle to the width it is given, so a
// long path keeps its beginning and its end.
class PathLabel : public QWidget {
    Q_OBJECT
public:
    PathLabel(theme::Font font, theme::Color color, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // What fits now.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    theme::Color color_;
};

}  // namespace vemra::views
