#include "ConfirmDialog.h"

#include "app/views/Controls.h"
#include "app/views/TintedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vemra {

using namespace views;

ConfirmDialog::ConfirmDialog(const QString& reason, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Vemra"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(true);
    setObjectName(QStringLiteral("surface"));
    setAttribute(Qt::WA_StyledBackground);

    lock_ = new QLabel(this);
    auto* title = new TintedLabel(QStringLiteral("Vemra"), theme::Font::title, theme::Color::textPrimary, false, this);
    reason_ = new TintedLabel(reason, theme::Font::body, theme::Color::textPrimary, true, this);
    reason_->setTextInteractionFlags(Qt::NoTextInteraction);

    allow_ = new FlatButton(QStringLiteral("Allow"), true, this);
    cancel_ = new FlatButton(QStringLiteral("Cancel"), false, this);
    allow_->setAutoDefault(false);
    cancel_->setDefault(true);
    cancel_->setFocus();
    connect(allow_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(title);
    text->addWidget(reason_);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(lock_, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(allow_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(20);
    layout->addLayout(top);
    layout->addLayout(buttons);
    setFixedWidth(420);
    applyTheme(QApplication::palette().color(QPalette::Window).lightness() < 128);
}

void ConfirmDialog::applyTheme(bool dark)
{
    setProperty(theme::darkProperty, dark);
    setPalette(theme::palette(dark));
    setStyleSheet(theme::styleSheet(dark));
    lock_->setPixmap(
        theme::symbol(QStringLiteral("lock.fill"), theme::color(theme::Color::accent, dark), 28, devicePixelRatioF()));
}

QString ConfirmDialog::reasonText() const { return reason_->text(); }

}  // namespace vemra
