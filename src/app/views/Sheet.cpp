#include "Sheet.h"

#include "Controls.h"
#include "TintedLabel.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

Sheet::Sheet(QWidget* parent, const QString& title) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setObjectName("surface");
    setAttribute(Qt::WA_StyledBackground);
    const bool dark = parent && theme::isDark(parent);
    setProperty(theme::darkProperty, dark);
    setPalette(theme::palette(dark));
    setStyleSheet(theme::styleSheet(dark));
    setFixedWidth(520);
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(20, 20, 20, 20);
    body_->setSpacing(16);
    title_ = new TintedLabel(title, theme::Font::title, theme::Color::textPrimary, true, this);
    body_->addWidget(title_);
}

FlatButton* Sheet::button(const QString& text, bool prominent, QWidget* parent)
{
    auto* b = new FlatButton(text, prominent, parent ? parent : this);
    b->setAutoDefault(false);
    return b;
}

void Sheet::fit()
{
    QTimer::singleShot(0, this, [this] {
        // Any height the estimate gives too much goes below the content.
        for (int i = body_->count() - 1; i >= 0; --i)
            if (body_->itemAt(i)->spacerItem()) delete body_->takeAt(i);
        body_->addStretch(1);
        layout()->activate();
        const int height = layout()->minimumHeightForWidth(width());
        setFixedHeight(height > 0 ? height : minimumSizeHint().height());
    });
}

}  // namespace vemra::views
