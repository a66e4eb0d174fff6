#include "ScopeSheet.h"

#include "ImportTexts.h"

#include "app/AppModel.h"
#include "app/views/Controls.h"
#include "app/views/FilePanels.h"
#include "app/views/SwitchRow.h"
#include "app/views/TintedLabel.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

namespace vemra::views {

namespace {

// A whole-row button: a rounded plate, filled as selected or not, under its
// content.
class OptionButton : public QPushButton {
public:
    explicit OptionButton(QWidget* parent) : QPushButton(parent)
    {
        setCheckable(true);
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : -1; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(plate, theme::color(isChecked() ? theme::Color::selection : theme::Color::control, this));
        if (hasFocus()) {
            painter.setPen(QPen(theme::color(theme::Color::accent, this), 1));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    }
};

bool isReadableFolder(const QString& path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK | X_OK, AT_EACCESS) == 0 && QFileInfo(path).isDir();
}

}  // namespace

ScopeSheet::ScopeSheet(AppModel& model, QWidget* parent)
    : Sheet(parent, tr("What should Vemra look through?")), model_(model)
{
    setObjectName("scopeSheet");
    body()->setContentsMargins(24, 24, 24, 24);
    body()->setSpacing(18);

    auto* optionsColumn = new QVBoxLayout;
    optionsColumn->setSpacing(8);
    optionsColumn->addWidget(makeOption(Choice::home, tr("Your home folder"),
                                        tr("Everything you own, minus caches, app data, code dependencies and git folders. "
                                           "Takes a moment. Recommended.")));
    optionsColumn->addWidget(makeOption(Choice::disk, tr("The entire disk"), tr(importTexts::adapted.diskDetail)));
    optionsColumn->addWidget(makeOption(Choice::folder, tr("A folder you choose"),
                                        tr("One folder, such as the place where you keep notes with passwords.")));
    body()->addLayout(optionsColumn);

    auto* imagesRow = new QHBoxLayout;
    imagesRow->setSpacing(10);
    images_ = new Switch(this);
    images_->setObjectName("readImages");
    images_->setCheckable(true);
    images_->setChecked(true);
    imagesRow->addWidget(images_, 0, Qt::AlignTop);
    auto* imagesText = new QVBoxLayout;
    imagesText->setSpacing(2);
    auto* imagesTitle = new TintedLabel(tr("Also read text in images and scanned PDFs"), theme::Font::body,
                                        theme::Color::textPrimary, true, this);
    imagesText->addWidget(imagesTitle);
    imagesText->addWidget(new TintedLabel(
        tr("Screenshots of credentials are common. Reading them takes longer, about half a second per image."),
        theme::Font::secondary, theme::Color::textSecondary, true, this));
    imagesRow->addLayout(imagesText, 1);
    body()->addLayout(imagesRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    FlatButton* cancel = button(tr("Cancel"), false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    start_ = button(tr("Start scan"), true);
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, &ScopeSheet::start);
    buttons->addWidget(start_);
    body()->addLayout(buttons);

    // Scanning again starts from the folder chosen for the last scan, while
    // it is there to be read (a disk unplugged, a project moved: not).
    if (const std::optional<ScanResult>& last = model_.scanResult();
        last && last->roots.size() == 1 && last->roots.first() != model_.homeFolder() &&
        last->roots.first() != QLatin1String("/") && isReadableFolder(last->roots.first())) {
        choice_ = Choice::folder;
        folder_ = last->roots.first();
    }
    sync();
    fit();
    start_->setFocus();
}

QPushButton* ScopeSheet::makeOption(Choice choice, const QString& title, const QString& detail)
{
    auto* button = new OptionButton(this);
    button->setObjectName(choice == Choice::home ? "homeOption" : choice == Choice::disk ? "diskOption" : "folderOption");
    button->setAccessibleName(title);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* mark = new QLabel(button);
    mark->setObjectName("mark");
    mark->setContentsMargins(0, 1, 0, 0);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLabel = new TintedLabel(title, theme::Font::bodyMedium, theme::Color::textPrimary, false, button);
    texts->addWidget(titleLabel);
    if (choice == Choice::folder) folderTitle_ = titleLabel;
    texts->addWidget(new TintedLabel(detail, theme::Font::secondary, theme::Color::textSecondary, true, button));
    row->addLayout(texts, 1);
    for (QWidget* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button, &QPushButton::clicked, this, [this, choice] { choose(choice); });
    options_[int(choice)] = button;
    return button;
}

QPushButton* ScopeSheet::option(Choice choice) const { return options_[int(choice)]; }

void ScopeSheet::choose(Choice choice)
{
    choice_ = choice;
    sync();
    // The folder option asks every time, also when a folder is picked.
    if (choice == Choice::folder) chooseFolder();
}

void ScopeSheet::chooseFolder()
{
    PanelRequest request;
    request.folder = true;
    request.message = tr("Choose the folder to scan");
    const std::optional<QString> picked = runPanel(this, request);
    if (picked && !picked->isEmpty()) folder_ = *picked;
    else if (folder_.isEmpty()) choice_ = Choice::home;
    sync();
}

void ScopeSheet::start()
{
    if (choice_ == Choice::folder && folder_.isEmpty()) return;
    ScanScope scope;
    if (choice_ == Choice::disk) scope.kind = ScanScope::Kind::entireDisk;
    if (choice_ == Choice::folder) scope = ScanScope{ScanScope::Kind::folder, folder_};
    const bool readImages = images_->isChecked();
    AppModel& model = model_;
    accept();
    model.setScopeSheetShown(false);
    model.startScan(scope, readImages);
}

void ScopeSheet::sync()
{
    for (int i = 0; i < 3; ++i) {
        const bool selected = int(choice_) == i;
        options_[i]->setChecked(selected);
        if (auto* mark = options_[i]->findChild<QLabel*>("mark"))
            mark->setPixmap(theme::symbol(selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                                          theme::color(selected ? theme::Color::accent : theme::Color::textTertiary, this), 16,
                                          devicePixelRatioF()));
        options_[i]->update();
    }
    if (!folder_.isEmpty()) folderTitle_->setText(tr("Only ") + folder_.section(u'/', -1, -1, QString::SectionSkipEmpty));
    start_->setEnabled(!(choice_ == Choice::folder && folder_.isEmpty()));
}

}  // namespace vemra::views
