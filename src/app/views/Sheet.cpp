/*
 * A window-modal dialog that deletes itself on close. It takes a dark or light theme from its
 * parent and is fixed at 520 px wide, with a vertical body that starts with the title. button
 * makes buttons without autoDefault, so Return goes only to the default one. actionBar builds the
 * bottom row, and fit sets the fixed height one event-loop turn later.
 */
#include "Sheet.h"

#include "Controls.h"
#include "TintedLabel.h"

#include <QHBoxLayout>
#include <QProgressBar>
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
    // With no parent the sheet is light.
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
    // Without autoDefault, focus on this button does not make Return press it.
    b->setAutoDefault(false);
    return b;
}

Sheet::ActionBar Sheet::actionBar(const QString& cancelText, const QString& actionText, QWidget* parent)
{
    ActionBar bar{new QHBoxLayout, busyIndicator(parent), button(cancelText, false, parent), button(actionText, true, parent)};
    bar.row->addWidget(bar.spinner);
    bar.row->addStretch(1);
    // Cancel rejects; with WA_DeleteOnClose the sheet is then deleted.
    QObject::connect(bar.cancel, &QPushButton::clicked, this, &QDialog::reject);
    bar.action->setDefault(true);
    bar.row->addWidget(bar.cancel);
    bar.row->addWidget(bar.action);
    return bar;
}

void Sheet::fit()
{
    // Deferred so that changes made in the same pass are in the layout first; with `this` as
    // context, it is dropped if the sheet goes before then.
    QTimer::singleShot(0, this, [this] {
        // Any height the estimate gives too much goes below the content.
        for (int i = body_->count() - 1; i >= 0; --i)
            if (body_->itemAt(i)->spacerItem()) delete body_->takeAt(i);
        // Every spacer in the body is removed above, including any the caller added, so repeated
        // fits leave exactly one stretch at the end.
        body_->addStretch(1);
        layout()->activate();
        const int height = layout()->minimumHeightForWidth(width());
        // Falls back to the minimum size hint when the layout gives no height for the width.
        setFixedHeight(height > 0 ? height : minimumSizeHint().height());
    });
}

}  // namespace vemra::views
