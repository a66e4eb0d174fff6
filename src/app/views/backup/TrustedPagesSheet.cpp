/*
 * Wraps a TrustedPagesList in a sheet titled with the recovery-pages text. It reports the list's
 * save failures to the model as I/O errors and ends with a default Done button that accepts the
 * dialog.
 */
#include "TrustedPagesSheet.h"

#include "../Controls.h"
#include "TrustedPagesList.h"
#include "app/AppModel.h"
#include "app/BackupTexts.h"
#include "core/VemraError.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vemra::views {

namespace T = BackupTexts;

TrustedPagesSheet::TrustedPagesSheet(AppModel& model, std::vector<TrustedShare> shares, TrustedCircle circle, QWidget* parent)
    : Sheet(parent, T::recoveryPages)
{
    list_ = new TrustedPagesList(std::move(shares), std::move(circle), this);
    // The lambda holds a reference to model, so the model must outlive the sheet.
    list_->onError = [&model](const QString& text) { model.fail(VemraError::io(text)); };
    body()->addWidget(list_);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    auto* done = button(T::done, true);
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(done);
    body()->addLayout(bar);
    // Called after every widget is added, so the sheet is sized to its full content.
    fit();
}

}  // namespace vemra::views
