#include "ConfirmDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vemra {

ConfirmDialog::ConfirmDialog(const QString& reason, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Vemra"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(true);

    reason_ = new QLabel(reason, this);
    reason_->setTextFormat(Qt::PlainText);
    reason_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    allow_ = buttons->addButton(QStringLiteral("Allow"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    allow_->setAutoDefault(false);
    cancel_->setDefault(true);
    cancel_->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(reason_);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

QString ConfirmDialog::reasonText() const { return reason_->text(); }

}  // namespace vemra
