/*
 * Drives the list column of the import screen: a header with a filter menu and the scan button
 * over a stacked body. The body shows a page for nothing scanned, a progress page while a scan
 * runs, or the results: a summary line over either the file list or a placeholder. Model signals
 * schedule a sync that runs once on the next event-loop turn; it picks the page, rebuilds rows_
 * and keeps the list's selection in step with the model. fileRow::paint draws each list row from
 * those rows_ copies. The scope sheet opens from presentSheet when the model asks for it and this
 * view is visible.
 */
#include "ImportListView.h"

#include "ImportTexts.h"
#include "PathLabel.h"
#include "ScopeSheet.h"

#include "app/AppModel.h"
#include "app/views/Controls.h"
#include "app/views/SelectableList.h"
#include "app/views/TintedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vemra::views {

void fileRow::paint(QPainter& painter, const QRect& rect, const AppModel::ScanFile& file, const QString& home,
                    const QWidget* widget)
{
    const QString& path = file.path;
    const int pending = file.pending;
    // Splits off the folder: "/home/u/app/.env" gives ".env" and "/home/u/app/", chopped to
    // "/home/u/app". A file at the root keeps "/" as its folder, since the chop needs more than
    // one character.
    const QString name = path.section(u'/', -1);
    QString folder = path.left(path.size() - name.size());
    if (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    const int symbolWidth = 16;
    const QPixmap symbol = theme::symbol(QStringLiteral("doc.text"), theme::color(theme::Color::textSecondary, widget), 14,
                                         widget ? widget->devicePixelRatioF() : 1.0);
    // The 14-pixel symbol is centred vertically; the extra 2 pixels of symbolWidth pad it from the
    // name.
    painter.drawPixmap(QRect(rect.left() + 1, rect.center().y() - 7, 14, 14), symbol);

    painter.setFont(theme::font(theme::Font::secondary));
    int countWidth = 0;
    // The right end holds either the to-seal pill or the count, and countWidth reserves that width
    // so the name is elided before it.
    if (file.toSeal) {
        // As a badge: the file is not done while it holds the values in plain text.
        const QString badge = importTexts::toSealBadge;
        // 8 pixels of padding on each side of the badge text; the 20-pixel-high pill with radius
        // 10 has fully rounded ends.
        countWidth = painter.fontMetrics().horizontalAdvance(badge) + 16;
        const QRect pill(rect.right() - countWidth, rect.center().y() - 10, countWidth, 20);
        // save/restore keeps the antialiasing, empty pen and brush from leaking into the text
        // drawn after.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(theme::Color::control, widget));
        painter.drawRoundedRect(pill, 10, 10);
        painter.restore();
        painter.setPen(theme::color(theme::Color::danger, widget));
        painter.drawText(pill, Qt::AlignCenter, badge);
    } else {
        const QString count = importTexts::fileCount(pending, file.total);
        countWidth = painter.fontMetrics().horizontalAdvance(count);
        painter.setPen(theme::color(theme::Color::textTertiary, widget));
        painter.drawText(QRect(rect.right() - countWidth, rect.top(), countWidth, rect.height()),
                         Qt::AlignRight | Qt::AlignVCenter, count);
    }

    const int left = rect.left() + symbolWidth + 10;
    // Clamped at 0 for very narrow rows. With left 0, right 300 and countWidth 40, the text starts
    // at 26 and gets 300 - 40 - 6 - 26 = 228 pixels.
    const int width = std::max(0, rect.right() - countWidth - 6 - left);
    const QFont nameFont = theme::font(theme::Font::bodyMedium);
    const QFont folderFont = theme::font(theme::Font::secondary);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int folderHeight = QFontMetrics(folderFont).height();
    // Centres the name and folder lines with a 2-pixel gap. With a 40-pixel rect and heights 17
    // and 15, top is rect.top() + (40 - 17 - 2 - 15) / 2 = rect.top() + 3.
    const int top = rect.top() + (rect.height() - nameHeight - 2 - folderHeight) / 2;
    painter.setFont(nameFont);
    // The name stays in the primary colour while the file has undecided candidates or is still to
    // seal; otherwise it recedes.
    painter.setPen(theme::color(pending > 0 || file.toSeal ? theme::Color::textPrimary : theme::Color::textTertiary, widget));
    painter.drawText(QRect(left, top, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(name, Qt::ElideRight, width));
    painter.setFont(folderFont);
    painter.setPen(theme::color(theme::Color::textTertiary, widget));
    painter.drawText(QRect(left, top + nameHeight + 2, width, folderHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(formatters::abbreviatingHome(folder, home), Qt::ElideMiddle, width));
}

namespace {

// Builds one stacked page with 16-pixel margins and hands its column back through layout so the
// caller can fill it.
QWidget* page(QWidget* parent, int spacing, QVBoxLayout** layout)
{
    auto* w = new QWidget(parent);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    *layout = column;
    return w;
}

}  // namespace

ImportListView::ImportListView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("surface");
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new ColumnHeader(16, true, this);
    header->row()->addWidget(plainLabel(tr("Import"), theme::Font::bodyMedium, nullptr, header));
    header->row()->addStretch(1);
    filter_ = new IconMenuButton(QStringLiteral("line.3.horizontal.decrease"), tr("Show processed"), header);
    // The menu's entries come from this function, so the check mark reads the model each time it
    // is called; the toggle captures only the model pointer.
    filter_->items = [this] {
        AppModel* m = &model_;
        return std::vector<MenuItem>{
            {tr("Show processed files"), m->showProcessedCandidates(),
             [m] { m->setShowProcessedCandidates(!m->showProcessedCandidates()); }}};
    };
    header->row()->addWidget(filter_);
    scanButton_ = new FlatButton(tr("Scan…"), false, header);
    connect(scanButton_, &QPushButton::clicked, this, [this] { model_.setScopeSheetShown(true); });
    header->row()->addWidget(scanButton_);
    column->addWidget(header);

    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);

    // Nothing scanned yet.
    QVBoxLayout* layout = nullptr;
    // layout is reused for each page; page() overwrites it with the new page's column.
    empty_ = page(body_, 14, &layout);
    layout->addWidget(new TintedLabel(tr("Find credentials that still live in files"), theme::Font::bodyMedium,
                                      theme::Color::textPrimary, true, empty_));
    layout->addWidget(new TintedLabel(tr(importTexts::adapted.emptyExplanation), theme::Font::secondary,
                                      theme::Color::textSecondary, true, empty_));
    auto* choose = new FlatButton(tr("Choose what to scan…"), true, empty_);
    connect(choose, &QPushButton::clicked, this, [this] { model_.setScopeSheetShown(true); });
    layout->addWidget(choose, 0, Qt::AlignLeft);
    layout->addStretch(1);
    body_->addWidget(empty_);

    // A scan running.
    scanningPage_ = page(body_, 10, &layout);
    auto* busy = new QHBoxLayout;
    busy->setSpacing(10);
    auto* spinner = new QProgressBar(scanningPage_);
    // A 0..0 range puts QProgressBar into its busy animation instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 6);
    busy->addWidget(spinner);
    busy->addWidget(plainLabel(tr("Scanning…"), theme::Font::bodyMedium, nullptr, scanningPage_));
    busy->addStretch(1);
    layout->addLayout(busy);
    counts_ = new TintedLabel(QString(), theme::Font::secondary, theme::Color::textSecondary, false, scanningPage_);
    counts_->setObjectName("scanCounts");
    layout->addWidget(counts_);
    current_ = new PathLabel(theme::Font::secondary, theme::Color::textTertiary, scanningPage_);
    current_->setObjectName("scanPath");
    layout->addWidget(current_);
    cancel_ = new FlatButton(tr("Cancel"), false, scanningPage_);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.stopScan(); });
    layout->addWidget(cancel_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    body_->addWidget(scanningPage_);

    // A result.
    results_ = new QWidget(body_);
    auto* resultColumn = new QVBoxLayout(results_);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(0);
    summary_ = new TintedLabel(QString(), theme::Font::secondary, theme::Color::textTertiary, true, results_);
    summary_->setObjectName("scanSummary");
    auto* summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(16, 8, 16, 8);
    summaryRow->addWidget(summary_);
    resultColumn->addLayout(summaryRow);
    resultColumn->addWidget(line(Qt::Horizontal, results_));
    resultBody_ = new QStackedWidget(results_);
    list_ = new SelectableList(
        fileRow::height,
        [this](QPainter& painter, const QRect& rect, const QString& key, const QWidget* widget) {
            // Rows are looked up by path in rows_; a key with no row paints nothing. The rect is
            // inset by 8 pixels at top and bottom.
            const auto f = rows_.constFind(key);
            if (f != rows_.constEnd())
                fileRow::paint(painter, rect.adjusted(0, 8, 0, -8), *f, home_, widget);
        },
        resultBody_);
    // A click only asks the model; the list shows the new selection when sync reads it back.
    connect(list_, &SelectableList::selectionRequested, this, [this](const QString& key) { model_.setImportFileSelection(key); });
    resultBody_->addWidget(list_);
    nothing_ = new QWidget(resultBody_);
    auto* nothingColumn = new QVBoxLayout(nothing_);
    nothingColumn->setSpacing(8);
    nothingColumn->addStretch(1);
    nothingSymbol_ = new QLabel(nothing_);
    nothingSymbol_->setAlignment(Qt::AlignCenter);
    nothingColumn->addWidget(nothingSymbol_);
    nothingText_ = new TintedLabel(QString(), theme::Font::body, theme::Color::textSecondary, true, nothing_);
    nothingText_->setObjectName("listPlaceholder");
    nothingText_->setAlignment(Qt::AlignCenter);
    nothingColumn->addWidget(nothingText_);
    nothingColumn->addStretch(1);
    resultBody_->addWidget(nothing_);
    resultColumn->addWidget(resultBody_, 1);
    body_->addWidget(results_);

    // A seal or a restore from the quarantine changes which files hold plain text.
    for (auto signal : {&AppModel::scanningChanged, &AppModel::scanProgressChanged, &AppModel::scanResultChanged,
                        &AppModel::importFileSelectionChanged, &AppModel::showProcessedCandidatesChanged,
                        &AppModel::quarantineItemsChanged})
        connect(&model_, signal, this, &ImportListView::scheduleSync);
    // The sheet request bypasses sync and goes straight to presentSheet.
    connect(&model_, &AppModel::scopeSheetShownChanged, this, &ImportListView::presentSheet);
    sync();
}

void ImportListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A request made while the view was hidden is honoured when it is shown, and the model may
    // pick a file to select at that point.
    model_.selectNextFileIfNeeded();
    presentSheet();
}

void ImportListView::presentSheet()
{
    // sheetOpen_ stops a second sheet from stacking up while one is open; a hidden view defers to
    // showEvent.
    if (!model_.scopeSheetShown() || sheetOpen_ || !isVisible()) return;
    sheetOpen_ = true;
    auto* sheet = new ScopeSheet(model_, window());
    connect(sheet, &QDialog::finished, this, [this] {
        sheetOpen_ = false;
        // Clearing the model's flag when the sheet closes lets a later request change it again and
        // reach this slot.
        model_.setScopeSheetShown(false);
    });
    // open() shows the sheet window-modally and returns at once; the finished handler does the
    // cleanup.
    sheet->open();
}

void ImportListView::scheduleSync()
{
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) sync();
    });
}

void ImportListView::sync()
{
    pending_ = false;
    const auto& result = model_.scanResult();
    // The filter applies only to results, so it is hidden until a result exists.
    filter_->setVisible(result.has_value());
    filter_->setActive(model_.showProcessedCandidates());
    scanButton_->setText(result ? tr("Scan again…") : tr("Scan…"));
    scanButton_->setEnabled(!model_.scanning());

    // A running scan takes the page even when an older result exists, and the scan button stays
    // disabled meanwhile.
    if (model_.scanning()) {
        body_->setCurrentWidget(scanningPage_);
        const auto& progress = model_.scanProgress();
        // Progress may not be there yet at the start of a scan; its labels stay hidden until it
        // arrives.
        counts_->setVisible(progress.has_value());
        current_->setVisible(progress.has_value());
        if (progress) {
            counts_->setText(importTexts::progress(*progress));
            current_->setText(formatters::abbreviatingHome(progress->currentPath, model_.homeFolder()));
        }
        return;
    }
    if (!result) {
        body_->setCurrentWidget(empty_);
        return;
    }
    body_->setCurrentWidget(results_);
    // In a narrow column it breaks after a "·", never inside a part.
    QStringList parts = importTexts::summary(*result).split(QStringLiteral("  \u00B7  "));
    for (QString& part : parts) part.replace(u' ', QChar(0x00A0));
    summary_->setText(parts.join(QStringLiteral("\u00A0\u00A0\u00B7  ")));
    QStringList paths;
    // rows_ and home_ are what the paint callback reads, so they are refreshed before the list is
    // told to repaint.
    rows_.clear();
    home_ = model_.homeFolder();
    for (const AppModel::ScanFile& f : model_.scanFiles()) {
        paths << f.path;
        rows_.insert(f.path, f);
    }
    // No rows can mean either an empty scan or a file list emptied by hiding processed files; the
    // text tells the two apart.
    if (paths.isEmpty()) {
        nothingSymbol_->setPixmap(theme::symbol(QStringLiteral("checkmark.circle"), theme::color(theme::Color::success, this), 24,
                                                devicePixelRatioF()));
        nothingText_->setText(result->candidates.isEmpty() ? tr("Nothing found in the scanned folders")
                                                           : tr("Every file is processed"));
        resultBody_->setCurrentWidget(nothing_);
    } else {
        resultBody_->setCurrentWidget(list_);
    }
    // Set even when empty so the list drops rows that no longer exist.
    list_->setItems(paths);
    // Repaints explicitly because a row's counts can change while the list of paths stays the
    // same.
    list_->viewport()->update();
    // The model picks a next file only when the set or order of paths changed, not on every sync.
    if (paths != paths_) {
        paths_ = paths;
        // The selection follows the list whenever its paths change.
        model_.selectNextFileIfNeeded();
    }
    // The list always mirrors the model's selection, including a selection the model made itself.
    list_->setSelectedKey(model_.importFileSelection());
}

}  // namespace vemra::views
