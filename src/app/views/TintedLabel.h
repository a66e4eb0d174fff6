#pragma once

#include "Theme.h"

#include <QLabel>

namespace vemra::views {

// Plain text in one of the theme's fonts and colours, following the window's
// light or dark theme; wraps when asked to, never truncating its height.
class TintedLabel : public QLabel {
    Q_OBJECT
public:
    TintedLabel(const QString& text, theme::Font font, theme::Color color, bool wraps = true, QWidget* parent = nullptr);
    void setColor(theme::Color color);
    theme::Color color() const { return color_; }

protected:
    bool event(QEvent* event) override;

private:
    void applyColor();
    theme::Color color_;
};

}  // namespace vemra::views
