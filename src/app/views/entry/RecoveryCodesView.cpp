#include "RecoveryCodesView.h"

#include "app/AppModel.h"
#include "app/views/Controls.h"
#include "app/views/SecretText.h"
#include "core/RecoveryCodes.h"
#include "core/VemraError.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vemra::views {

namespace {
bool isBlank(const QString& line)
{
    for (QChar c : line)
        if (c != u' ' && c != u'\t' && c != u'\r') return false;
    return true;
}
}  // namespace

RecoveryCodeRow::RecoveryCodeRow(QString code, bool used, QWidget* parent) : QWidget(parent), used_(used)
{
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName("plainToggle");
    toggle_->setFixedSize(18, 24);
    toggle_->setFocusPolicy(Qt::TabFocus);
    const QColor tint = theme::color(used ? theme::Color::success : theme::Color::textTertiary, parent);
    toggle_->setIcon(theme::icon(used ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), tint, 14));
    toggle_->setIconSize(QSize(14, 14));
    toggle_->setToolTip(used ? tr("Mark as unused") : tr("Mark as used"));
    toggle_->setAccessibleName(toggle_->toolTip());
    connect(toggle_, &QPushButton::clicked, this, &RecoveryCodeRow::toggled);
    row->addWidget(toggle_);
    code_ = new SecretText(theme::Font::mono, used ? theme::Color::textTertiary : theme::Color::textPrimary, this);
    code_->setStruckOut(used);
    code_->setText(std::move(code));
    connect(code_, &SecretText::copyRequested, this, &RecoveryCodeRow::copied);
    row->addWidget(code_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    copy_ = new IconButton(QStringLiteral("doc.on.doc"), tr("Copy this code"), theme::Color::textSecondary, this);
    copy_->setFocusPolicy(Qt::TabFocus);
    copy_->setConcealed(true);
    connect(copy_, &QPushButton::clicked, this, &RecoveryCodeRow::copied);
    row->addWidget(copy_);
}

QList<QWidget*> RecoveryCodeRow::parts() const { return {toggle_, code_, copy_}; }

void RecoveryCodeRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    copy_->setConcealed(false);
}

void RecoveryCodeRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    copy_->setConcealed(true);
}

RecoveryCodesView::RecoveryCodesView(AppModel& model, EntryName entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::move(entry))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
}

QString RecoveryCodesView::displayedCode(const QString& line)
{
    QString code = RecoveryCodes::code(line);
    if (code.endsWith(u'\r')) code.chop(1);
    return code;
}

void RecoveryCodesView::setText(QString text, bool isText)
{
    isText_ = isText;
    if (text == text_ && !column_->isEmpty()) {
        wipe(text);
        return;
    }
    // A toggle pressed from the keyboard rebuilds the rows under the focus:
    // the view holds it meanwhile, so it never falls into a field below,
    // and gives it back to the same part of the same row.
    qsizetype focusedRow = -1, focusedPart = -1;
    Qt::FocusReason reason = Qt::OtherFocusReason;
    if (QWidget* focused = QApplication::focusWidget()) {
        const QList<RecoveryCodeRow*> before = rows();
        for (qsizetype i = 0; i < before.size() && focusedRow < 0; ++i)
            if (const qsizetype part = before[i]->parts().indexOf(focused); part >= 0) {
                focusedRow = i;
                focusedPart = part;
                reason = theme::focusReasonAfter(focused);
            }
    }
    if (focusedRow >= 0) setFocus(Qt::OtherFocusReason);
    removeRows();
    wipe(text_);
    text_ = std::move(text);
    QStringList lines = RecoveryCodes::lines(text_);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Blank lines take no room but keep their place in the count.
        if (isBlank(lines[i])) continue;
        auto* row = new RecoveryCodeRow(displayedCode(lines[i]), RecoveryCodes::isUsed(lines[i]), this);
        connect(row, &RecoveryCodeRow::toggled, this, [this, i] { toggle(i); });
        connect(row, &RecoveryCodeRow::copied, this, [this, row] { model_.copyText(row->code()->text(), entry_); });
        column_->addWidget(row);
    }
    for (QString& line : lines) wipe(line);
    if (const QList<RecoveryCodeRow*> after = rows(); focusedRow >= 0 && focusedRow < after.size())
        after[focusedRow]->parts()[focusedPart]->setFocus(reason);
}

void RecoveryCodesView::clear()
{
    removeRows();
    wipe(text_);
}

void RecoveryCodesView::removeRows()
{
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QList<RecoveryCodeRow*> RecoveryCodesView::rows() const
{
    QList<RecoveryCodeRow*> out;
    for (int i = 0; i < column_->count(); ++i)
        if (auto* row = qobject_cast<RecoveryCodeRow*>(column_->itemAt(i)->widget())) out << row;
    return out;
}

void RecoveryCodesView::toggle(qsizetype line)
{
    if (!isText_) {
        // Its lossy text would replace the real bytes.
        model_.fail(VemraError::usage(QStringLiteral("this secret is not text, so its codes cannot be marked here")));
        return;
    }
    queued_.push_back(line);
    if (!writing_) {
        base_ = text_;
        writeNext();
    }
}

void RecoveryCodesView::writeNext()
{
    if (queued_.empty()) {
        writing_ = false;
        wipe(base_);
        return;
    }
    writing_ = true;
    const qsizetype line = queued_.front();
    queued_.pop_front();
    QString next = RecoveryCodes::toggling(line, base_);
    QPointer<RecoveryCodesView> self(this);
    model_.updateSecretQuietly(entry_, next, [self, next]() mutable {
        if (self) {
            // After a failed write the shown text is still the old one.
            const auto it = self->model_.revealed().constFind(self->entry_);
            QString base = it != self->model_.revealed().constEnd() ? it->text() : next;
            std::swap(self->base_, base);
            wipe(base);
            self->writeNext();
        }
        wipe(next);
    });
}

}  // namespace vemra::views
