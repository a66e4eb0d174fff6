#include "NewEntryView.h"

#include "EntryFormFields.h"
#include "FileChooser.h"
#include "KindPicker.h"
#include "NamePreview.h"
#include "app/AppModel.h"
#include "app/EntryDraft.h"
#include "app/views/Controls.h"
#include "app/views/SecretLineEdit.h"
#include "app/views/SecretTextEdit.h"
#include "app/views/WrappingLabel.h"
#include "core/Text.h"
#include "core/VemraError.h"
#include "core/scan/results/AccessKeyImport.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

namespace vemra::views {

namespace {
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }
}  // namespace

NewEntryView::NewEntryView(AppModel& model, const QString& home, QWidget* parent)
    : QWidget(parent), model_(model), draft_(new EntryDraft(this))
{
    setObjectName("detail");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new ColumnHeader(24, true, this);
    header->row()->addWidget(plainLabel(tr("New entry"), theme::Font::title, nullptr, header));
    header->row()->addStretch(1);
    column->addWidget(header);

    const ReadingColumn reading = readingColumn(this, Qt::ScrollBarAsNeeded, 20);
    QWidget* content = reading.content;
    QVBoxLayout* stack = reading.stack;
    column->addWidget(reading.scroll, 1);

    kindPicker_ = new KindPicker(*draft_, content);
    stack->addWidget(kindPicker_);

    auto* panel = new Panel(content);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    formFields_ = new EntryFormFields(*draft_, panel);
    rows->addWidget(formFields_);
    importedBlock_ = new QWidget(panel);
    auto* importedColumn = new QVBoxLayout(importedBlock_);
    importedColumn->setContentsMargins(0, 0, 0, 0);
    importedColumn->setSpacing(0);
    importedColumn->addWidget(line(Qt::Horizontal, importedBlock_));
    auto* importedRow = new FormRow(QString(), importedBlock_);
    auto* check = new QLabel(importedRow);
    check->setPixmap(theme::symbol(QStringLiteral("checkmark.circle"), theme::color(theme::Color::success, false), 14));
    importedRow->add(check);
    imported_ = new WrappingLabel(theme::Font::secondary, "success", importedRow);
    importedRow->add(imported_, 1);
    importedColumn->addWidget(importedRow);
    importedBlock_->hide();
    rows->addWidget(importedBlock_);
    rows->addWidget(line(Qt::Horizontal, panel));
    secretHost_ = new QVBoxLayout;
    secretHost_->setSpacing(0);
    rows->addLayout(secretHost_);
    rows->addWidget(line(Qt::Horizontal, panel));
    auto* descriptionRow = new FormRow(tr("Description"), panel);
    QLineEdit* description = plainField(tr("What is this for? Optional."), false, descriptionRow);
    description->setObjectName("descriptionField");
    connect(description, &QLineEdit::textEdited, draft_, &EntryDraft::setDescription);
    connect(draft_, &EntryDraft::descriptionChanged, description, [this, description] {
        setFieldText(description, draft_->description());
    });
    descriptionRow->add(description, 1);
    rows->addWidget(descriptionRow);
    stack->addWidget(panel);

    namePreview_ = new NamePreview(*draft_, content);
    stack->addWidget(namePreview_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new FlatButton(tr("Cancel"), false, content);
    create_ = new FlatButton(tr("Create"), true, content);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.setCreating(false); });
    connect(create_, &QPushButton::clicked, this, &NewEntryView::create);
    buttons->addWidget(cancel_);
    buttons->addWidget(create_);
    stack->addLayout(buttons);

    // The hosts and key files of the ssh configuration; the kind of the
    // sidebar's group, when it has one.
    draft_->loadSSHConfig(home);
    if (const auto item = model_.sidebar(); item && item->kind == SidebarItem::Kind::group)
        if (const auto kind = item->group.kind()) draft_->setKind(*kind);

    connect(draft_, &EntryDraft::kindChanged, this, &NewEntryView::rebuildSecret);
    connect(draft_, &EntryDraft::serverSecretChanged, this, &NewEntryView::rebuildSecret);
    connect(draft_, &EntryDraft::changed, this, &NewEntryView::sync);
    connect(&model_, &AppModel::entriesChanged, this, &NewEntryView::sync);
    rebuildSecret();
    sync();
    setFocusTarget(FormFocus::primary);
}

NewEntryView::~NewEntryView()
{
    wipeSecretInput();
    wipe(secret_);
    wipe(parked_);
    wipe(importedSecret_);
}

void NewEntryView::setFocusTarget(FormFocus focus)
{
    QWidget* target = focus == FormFocus::primary ? formFields_->primaryField() : secretInput_.data();
    if (target) target->setFocus(Qt::OtherFocusReason);
}

QString NewEntryView::fileName() const { return filePath_ ? lastComponent(*filePath_) : QString(); }

void NewEntryView::wipeSecretInput()
{
    if (auto* field = qobject_cast<QLineEdit*>(secretInput_.data())) field->setText(QString());  // and its undo history
    if (auto* editor = qobject_cast<QPlainTextEdit*>(secretInput_.data())) {
        const QSignalBlocker quiet(editor);  // the typed secret itself stays with the form
        editor->clear();
        editor->document()->clearUndoRedoStacks();
    }
}

void NewEntryView::rebuildSecret()
{
    const bool hadFocus = secretInput_ && secretInput_->hasFocus();
    wipeSecretInput();
    if (secretBlock_) {
        secretBlock_->hide();
        secretBlock_->deleteLater();
    }
    secretInput_ = nullptr;
    eye_ = nullptr;
    fileLine_ = nullptr;
    fileSize_ = nullptr;

    const EntryKind kind = draft_->kind();
    placeSecret();
    if (kind == EntryKind::file) {
        auto* row = new FormRow(tr("File"), this);
        auto* chosen = new QWidget(row);
        auto* line = new QHBoxLayout(chosen);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // The file's name on one line, cut in the middle where the column is narrow.
        fileLine_ = new ElidedLabel(QString(), theme::Font::body, theme::Color::textPrimary, chosen);
        fileLine_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        line->addWidget(fileLine_);
        fileSize_ = plainLabel(QString(), theme::Font::secondary, "tertiary", chosen);
        line->addWidget(fileSize_);
        line->addStretch(1);
        row->add(chosen, 1);
        auto* choose = new FlatButton(tr("Choose…"), false, row);
        connect(choose, &QPushButton::clicked, this, &NewEntryView::chooseFile);
        row->addBeside(choose);
        secretInput_ = choose;
        secretBlock_ = row;
    } else if (entryKind::isMultiline(kind)) {
        auto* block = new QWidget(this);
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(12, 10, 12, 10);
        stack->setSpacing(6);
        stack->addWidget(plainLabel(kind == EntryKind::recovery ? tr("Codes") : tr("Text"), theme::Font::body, "secondary", block));
        auto* editor = new SecretTextEdit(block);
        editor->setObjectName("plainEditor");
        editor->setFrameShape(QFrame::NoFrame);
        editor->setFont(theme::font(theme::Font::mono));
        editor->setMinimumHeight(110);
        editor->setMaximumHeight(240);
        editor->setTabChangesFocus(true);
        keepWordDeletion(editor);
        editor->setPlainText(secret_);
        editor->document()->clearUndoRedoStacks();
        connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] {
            secret_ = editor->toPlainText();
            sync();
        });
        connect(editor, &SecretTextEdit::copyRequested, &model_, &AppModel::copyTyped);
        stack->addWidget(editor);
        secretInput_ = editor;
        secretBlock_ = block;
    } else {
        const QString label = kind == EntryKind::accessKey ? tr("Secret")
                              : kind == EntryKind::server && draft_->serverSecret() == ServerSecret::keyPassphrase
                                  ? tr("Passphrase")
                                  : tr("Password");
        auto* row = new FormRow(label, this);
        auto* field = new SecretLineEdit(row);
        plainField(field, QString(), true);
        field->setObjectName("secretField");
        connect(field, &SecretLineEdit::copyRequested, &model_, &AppModel::copyTyped);
        field->setEchoMode(showSecret_ ? QLineEdit::Normal : QLineEdit::Password);
        field->setText(secret_);
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
            secret_ = text;
            sync();
        });
        row->add(field, 1);
        eye_ = field->makeShowButton(row);
        connect(eye_, &QPushButton::clicked, this,
                [this, field] { showSecret_ = field->echoMode() == QLineEdit::Normal; });
        row->add(eye_);
        secretInput_ = field;
        secretBlock_ = row;
    }
    secretHost_->addWidget(secretBlock_);
    formFields_->setImportAction(kind == EntryKind::accessKey ? std::function<void()>([this] { importCSV(); })
                                                              : std::function<void()>());
    if (hadFocus) setFocusTarget(FormFocus::secret);
    sync();
}

void NewEntryView::placeSecret()
{
    const EntryKind kind = draft_->kind();
    const bool imported = kind == EntryKind::accessKey && importedFrom_;
    if (secretImported_ && !imported) {
        std::swap(secret_, importedSecret_);
        secretImported_ = false;
    }
    // A secret typed behind the mask never lands in an editor that shows it,
    // nor is it taken for codes or a note; text typed in clear never becomes
    // a password unseen. Each comes back with a kind of its own sort.
    if (kind != EntryKind::file && entryKind::isMultiline(kind) != secretInClear_) {
        std::swap(secret_, parked_);
        secretInClear_ = !secretInClear_;
    }
    if (imported && !secretImported_) {
        std::swap(secret_, importedSecret_);
        secretImported_ = true;
    }
}

bool NewEntryView::canCreate() const
{
    const QString name = draft_->nameInUse();
    if (name.isEmpty() || draft_->nameProblem()) return false;
    for (const EntryName& e : model_.entries())
        if (e.value() == name) return false;
    return draft_->kind() == EntryKind::file ? filePath_.has_value() : !secret_.isEmpty();
}

void NewEntryView::sync()
{
    QSet<QString> names;
    for (const EntryName& e : model_.entries()) names.insert(e.value());
    namePreview_->setExistingNames(std::move(names));
    create_->setEnabled(!busy_ && canCreate());
    importedBlock_->setVisible(importedFrom_ && draft_->kind() == EntryKind::accessKey);
    if (importedFrom_) imported_->setText(tr("Imported from ") + *importedFrom_);
    if (fileLine_) {
        fileLine_->setFullText(filePath_ ? fileName() : tr("No file chosen"));
        fileLine_->setColor(filePath_ ? theme::Color::textPrimary : theme::Color::textTertiary);
        const qint64 size = filePath_ ? QFileInfo(*filePath_).size() : 0;
        fileSize_->setVisible(filePath_.has_value());
        fileSize_->setText(QStringLiteral("%1 bytes").arg(size));
    }
}

void NewEntryView::keyPressEvent(QKeyEvent* event)
{
    // Line edits pass Return and Escape on; the text editor keeps Return for
    // its line breaks.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (create_->isEnabled()) create();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        model_.setCreating(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool NewEntryView::focusNextPrevChild(bool next)
{
    return moveFocusInLayoutOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void NewEntryView::create()
{
    if (busy_ || !canCreate()) return;
    busy_ = true;
    sync();
    EntryDraft::Fields pairs = draft_->fields();
    const QString name = draft_->nameInUse();
    QPointer<NewEntryView> self(this);
    AppModel* model = &model_;
    auto finish = [self] {
        if (!self) return;
        self->busy_ = false;
        self->sync();
    };
    if (draft_->kind() != EntryKind::file) {
        model->create(name, toBytes(secret_), pairs, [finish](bool) { finish(); });
        return;
    }
    const QString file = fileName();
    fileChooser::readRegularFile(*filePath_, this, [self, model, name, pairs, file, finish](std::optional<Bytes> bytes) mutable {
        if (!bytes) {
            model->fail(VemraError::io(QStringLiteral("cannot read the chosen file")));
            finish();
            return;
        }
        pairs.emplace_back(Metadata::filename, file);
        model->create(name, *bytes, pairs, [finish](bool) { finish(); });
    });
}

void NewEntryView::chooseFile()
{
    const auto path = fileChooser::chooseFile(this, {tr("Choose the file to store"), {}, false, {}});
    if (!path) return;
    filePath_ = *path;
    if (draft_->title().isEmpty()) {
        const QString name = lastComponent(*path);
        const qsizetype dot = name.lastIndexOf(u'.');
        draft_->setTitle(dot > 0 ? name.left(dot) : name);
    }
    sync();
}

void NewEntryView::importCSV()
{
    const auto path = fileChooser::chooseFile(
        this, {tr("Choose the CSV with the access key"), {}, false, {tr("Comma-separated or plain text (*.csv *.txt)")}});
    if (!path) return;
    const QString file = lastComponent(*path);
    QPointer<NewEntryView> self(this);
    fileChooser::readRegularFile(*path, this, [self, file](std::optional<Bytes> bytes) {
        if (!self || !bytes) return;
        QString text = text::decodeLossy(view(*bytes));
        std::optional<AccessKeyImport> key = AccessKeyImport::parse(text);
        wipe(text);
        if (!key) {
            self->model_.fail(VemraError::usage(QStringLiteral("the file has no access key id and secret columns")));
            return;
        }
        EntryDraft& d = *self->draft_;
        d.setKeyID(key->keyID);
        // The kind may have changed while the file was read: the key's
        // secret still goes to the access key alone.
        QString& secret = self->secretImported_ ? self->secret_ : self->importedSecret_;
        wipe(secret);
        secret = std::move(key->secret);
        if (d.title().isEmpty() && key->userName && !key->userName->isEmpty()) d.setTitle(*key->userName);
        if (d.service().isEmpty() &&
            (key->keyID.startsWith(QLatin1String("AKIA")) || key->keyID.startsWith(QLatin1String("ASIA"))))
            d.setService(QStringLiteral("aws"));
        self->importedFrom_ = file;
        self->placeSecret();
        if (d.kind() == EntryKind::accessKey)
            if (auto* field = qobject_cast<QLineEdit*>(self->secretInput_.data())) field->setText(self->secret_);
        self->sync();
    });
}

}  // namespace vemra::views
