#include "TrustedSetupSheet.h"

#include "../Controls.h"
#include "../entry/FormRow.h"
#include "../TintedLabel.h"
#include "KeyFilePanel.h"
#include "TrustedPagesList.h"
#include "app/BackupTexts.h"
#include "core/Text.h"
#include "core/VemraError.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vemra::views {

namespace T = BackupTexts;

TrustedSetupSheet::TrustedSetupSheet(AppModel& model, std::optional<TrustedCircle> existing, std::optional<QString> keyFile,
                                     bool keychain, QWidget* parent)
    : Sheet(parent, T::trustedTitle), model_(model), existing_(std::move(existing)), keyFile_(std::move(keyFile)),
      useKeychain_(keychain)
{
    if (existing_)
        for (const TrustedPerson& p : existing_->people) names_ << p.name;
    else
        names_ = {QString(), QString()};
    threshold_ = existing_ ? existing_->threshold : 2;

    form_ = new QWidget(this);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    explanation_ = new TintedLabel({}, theme::Font::body, theme::Color::textSecondary, true, form_);
    column->addWidget(explanation_);
    stillValid_ = new TintedLabel(T::pagesStayValid, theme::Font::secondary, theme::Color::danger, true, form_);
    column->addWidget(stillValid_);

    namesPanel_ = new Panel(form_);
    auto* panelColumn = new QVBoxLayout(namesPanel_);
    panelColumn->setContentsMargins(1, 1, 1, 1);
    panelColumn->setSpacing(0);
    namesRows_ = new QVBoxLayout;
    namesRows_->setSpacing(0);
    panelColumn->addLayout(namesRows_);
    addPerson_ = new QPushButton(theme::icon(QStringLiteral("plus"), theme::color(theme::Color::textSecondary, parent), 12),
                                 T::addPerson, namesPanel_);
    addPerson_->setObjectName("textButton");
    addPerson_->setFont(theme::font(theme::Font::secondary));
    addPerson_->setAutoDefault(false);
    addPerson_->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
    QObject::connect(addPerson_, &QPushButton::clicked, this, [this] {
        names_ << QString();
        rebuildNames();
        nameFields_.last()->setFocus();
    });
    panelColumn->addWidget(addPerson_);
    column->addWidget(namesPanel_);

    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->setSpacing(10);
    thresholdRow->addWidget(new TintedLabel(T::neededToRecover, theme::Font::body, theme::Color::textSecondary, false, form_));
    thresholdMenu_ = new DropdownMenu(form_);
    thresholdMenu_->setAutoDefault(false);
    thresholdMenu_->setMinimumWidth(190);
    thresholdMenu_->items = [this] {
        std::vector<MenuItem> items;
        const int n = std::max<int>(1, int(validNames().size()));
        for (int k = 1; k <= n; ++k)
            items.push_back({label(k, n), k == effectiveThreshold(), [this, k] {
                                 threshold_ = k;
                                 sync();
                             }});
        return items;
    };
    thresholdRow->addWidget(thresholdMenu_);
    thresholdRow->addStretch(1);
    column->addLayout(thresholdRow);

    keyPanel_ = new Panel(form_);
    auto* keyColumn = new QVBoxLayout(keyPanel_);
    keyColumn->setContentsMargins(1, 1, 1, 1);
    keyColumn->setSpacing(0);
    auto* fileRow = new FormRow(T::keyFileLabel, keyPanel_);
    keyFileName_ = new TintedLabel({}, theme::Font::mono, theme::Color::textPrimary, false, fileRow);
    fileRow->controls()->addWidget(keyFileName_, 1);
    auto* choose = button(T::choose, false, fileRow);
    QObject::connect(choose, &QPushButton::clicked, this, &TrustedSetupSheet::chooseKeyFile);
    fileRow->controls()->addWidget(choose);
    keyColumn->addWidget(fileRow);
    keyColumn->addWidget(line(Qt::Horizontal, keyPanel_));
    auto* passRow = new FormRow(T::passphraseLabel, keyPanel_);
    passphraseField_ = new QLineEdit(passRow);
    passphraseField_->setEchoMode(QLineEdit::Password);
    passphraseField_->setPlaceholderText(T::passphrasePlaceholder);
    passphraseField_->setFont(theme::font(theme::Font::mono));
    passphraseField_->setFrame(false);
    passphraseField_->setObjectName("plainField");
    QObject::connect(passphraseField_, &QLineEdit::textChanged, this, [this] { sync(); });
    passRow->controls()->addWidget(passphraseField_, 1);
    keyColumn->addWidget(passRow);
    column->addWidget(keyPanel_);

    sourceToggle_ = linkButton({}, form_);
    QObject::connect(sourceToggle_, &QPushButton::clicked, this, [this] {
        useKeychain_ = !useKeychain_;
        sync();
    });
    column->addWidget(sourceToggle_, 0, Qt::AlignLeft);
    errorLabel_ = new TintedLabel({}, theme::Font::secondary, theme::Color::danger, true, form_);
    column->addWidget(errorLabel_);

    const ActionBar actions = actionBar(T::cancel, T::createPages, form_);
    spinner_ = actions.spinner;
    cancel_ = actions.cancel;
    createButton_ = actions.action;
    QObject::connect(createButton_, &QPushButton::clicked, this, &TrustedSetupSheet::create);
    column->addLayout(actions.row);
    body()->addWidget(form_);

    QObject::connect(&model_, &AppModel::keychainItemsChanged, this, [this] { sync(); });
    QObject::connect(&model_, &AppModel::currentBackupRecipientsChanged, this, [this] { sync(); });
    QObject::connect(&model_, &AppModel::trustedCurrentChanged, this, [this] { sync(); });
    rebuildNames();
}

QString TrustedSetupSheet::label(int t, int n)
{
    if (n == 1) return QStringLiteral("This person alone");
    if (t == 1) return QStringLiteral("Any one of them alone");
    if (t != n) return QStringLiteral("Any %1 of them").arg(t);
    return QStringLiteral("All %1 together").arg(n);
}

QStringList TrustedSetupSheet::validNames() const
{
    QStringList valid;
    for (const QString& name : names_) {
        const QString trimmed = text::trimmedWhitespace(name);
        if (!trimmed.isEmpty()) valid << trimmed;
    }
    return valid;
}

int TrustedSetupSheet::effectiveThreshold() const
{
    const int n = std::max<int>(1, int(validNames().size()));
    return threshold_ < 1 ? 1 : std::min(threshold_, n);
}

bool TrustedSetupSheet::ready() const
{
    return !validNames().isEmpty() && !busy_ && (useKeychain_ || (keyFile_ && !passphraseField_->text().isEmpty()));
}

void TrustedSetupSheet::rebuildNames()
{
    while (QLayoutItem* item = namesRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    nameFields_.clear();
    removeButtons_.clear();
    for (int i = 0; i < names_.size(); ++i) {
        auto* row = new QWidget(namesPanel_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 7, 12, 7);
        h->setSpacing(8);
        auto* field = new QLineEdit(names_[i], row);
        field->setPlaceholderText(T::namePlaceholder);
        field->setFont(theme::font(theme::Font::body));
        field->setFrame(false);
        field->setObjectName("plainField");
        QObject::connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            names_[i] = text;
            sync();
        });
        auto* remove = new IconButton(QStringLiteral("xmark"), QStringLiteral("Remove"), theme::Color::textSecondary, row);
        remove->setAutoDefault(false);
        QObject::connect(remove, &QPushButton::clicked, this, [this, i] {
            names_.removeAt(i);
            rebuildNames();
        });
        h->addWidget(field, 1);
        h->addWidget(remove);
        namesRows_->addWidget(row);
        namesRows_->addWidget(line(Qt::Horizontal, namesPanel_));
        nameFields_ << field;
        removeButtons_ << remove;
    }
    sync();
}

void TrustedSetupSheet::sync()
{
    const bool keyringKey = model_.keychainCurrentRecipient().has_value();
    if (shares_) {
        if (!pagesShown_) showPages();
        return;
    }
    explanation_->setText(useKeychain_ ? T::setupFromKeyring : T::setupFromFile);
    stillValid_->setVisible(existing_ && model_.trustedCurrent());
    for (QPushButton* b : removeButtons_) b->setEnabled(names_.size() != 1);
    addPerson_->setEnabled(names_.size() < 5);
    // No choice to show before there is a person to count.
    const int people = int(validNames().size());
    thresholdMenu_->setEnabled(people > 0);
    if (people > 0)
        thresholdMenu_->setValue(label(effectiveThreshold(), people));
    else
        thresholdMenu_->setValue(T::nameSomeoneFirst, {}, true);
    keyPanel_->setVisible(!useKeychain_);
    keyFileName_->setText(keyFile_ ? QFileInfo(*keyFile_).fileName() : T::chooseBackupKeyFile);
    keyFileName_->setColor(keyFile_ ? theme::Color::textPrimary : theme::Color::textTertiary);
    sourceToggle_->setVisible(keyringKey);
    sourceToggle_->setText(useKeychain_ ? T::useKeyFileInstead : T::useKeyringInstead);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    spinner_->setVisible(busy_);
    createButton_->setEnabled(ready());
    fit();
}

void TrustedSetupSheet::chooseKeyFile()
{
    if (const std::optional<QString> file = chooseBackupKeyFile(this, model_, T::chooseBackupKeyFile)) keyFile_ = *file;
    sync();
}

void TrustedSetupSheet::create()
{
    if (!ready()) return;
    AppModel::KeySource source;
    if (!useKeychain_) {
        if (!keyFile_) return;
        source = {AppModel::KeySource::Kind::file, *keyFile_, passphraseField_->text()};
    }
    busy_ = true;
    error_.reset();
    sync();
    QPointer<TrustedSetupSheet> self(this);
    model_.createTrustedCircle(
        validNames(), effectiveThreshold(), source,
        [self](AppModel::Shares shares) {
            if (!self) return;
            self->shares_ = std::move(shares);
            self->passphraseField_->clear();
            self->busy_ = false;
            self->sync();
        },
        [self](std::exception_ptr e) {
            if (!self) return;
            self->error_ = AppModel::describe(e);
            self->busy_ = false;
            self->sync();
        });
}

void TrustedSetupSheet::showPages()
{
    title()->setText(T::pagesReady);
    // Without the model's circle the form stays under the new title.
    if (!model_.trustedCircle()) return;
    pagesShown_ = true;
    body()->removeWidget(form_);
    form_->hide();
    form_->deleteLater();
    auto* list = new TrustedPagesList(*shares_, *model_.trustedCircle(), this);
    list->onError = [this](const QString& text) { model_.fail(VemraError::io(text)); };
    body()->addWidget(list);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    auto* done = button(T::done, true);
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(done);
    body()->addLayout(bar);
    done->setFocus();
    fit();
}

}  // namespace vemra::views
