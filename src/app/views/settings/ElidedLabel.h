#pragma once

#include "../TintedLabel.h"

namespace vemra::views {

// One line of text cut in the middle when it does not fit; the whole text
// stays in fullText() and the tooltip.
class ElidedLabel : public TintedLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, theme::Font font, theme::Color color, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

}  // namespace vemra::views
