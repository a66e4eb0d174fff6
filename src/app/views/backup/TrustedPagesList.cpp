/*
 * Shows one row per stored share, with Save PDF and Print buttons, placed between an opening
 * explanation and a closing line built from the circle's summary. Saving renders the PDF, asks for
 * a destination in a save panel that starts on the Desktop, and writes the file. Write failures go
 * to onError if it is set. Printing hands the share, the circle and the window to the shared
 * printing routine.
 */
#include "TrustedPagesList.h"

#include "../Controls.h"
#include "../Explanation.h"
#include "../FilePanels.h"
#include "app/BackupTexts.h"
#include "app/RehearsalRoot.h"
#include "app/pages/TrustedPrinting.h"
#include "core/VemraError.h"

#include <QHBoxLayout>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace vemra::views {

namespace T = BackupTexts;

TrustedPagesList::TrustedPagesList(std::vector<TrustedShare> shares, TrustedCircle circle, QWidget* parent)
    : QWidget(parent), shares_(std::move(shares)), circle_(std::move(circle))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new Explanation(T::onePagePerPerson, this));
    auto* panel = new Panel(this);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    for (size_t i = 0; i < shares_.size(); ++i) {
        // A separator goes before every row except the first, so lines appear only between rows.
        if (i > 0) rows->addWidget(line(Qt::Horizontal, panel));
        auto* row = new QWidget(panel);
        row->setObjectName("pageRow");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 6, 12, 6);
        h->setSpacing(10);
        h->addWidget(new TintedLabel(shares_[i].person.name, theme::Font::body, theme::Color::textPrimary, false, row));
        h->addStretch(1);
        auto* save = new FlatButton(T::savePdf, false, row);
        auto* print = new FlatButton(T::print, false, row);
        save->setAutoDefault(false);
        print->setAutoDefault(false);
        h->addWidget(save);
        h->addWidget(print);
        // Each button captures its own copy of the share, so a press does not depend on the vector
        // or on a loop index.
        const TrustedShare share = shares_[i];
        QObject::connect(save, &QPushButton::clicked, this, [this, share] { this->save(share); });
        QObject::connect(print, &QPushButton::clicked, this, [this, share] { this->print(share); });
        rows->addWidget(row);
    }
    column->addWidget(panel);
    column->addWidget(new Explanation(T::neededSummary.arg(circle_.summary()), this));
}

void TrustedPagesList::save(const TrustedShare& share)
{
    // Rendered anew at every press; nothing is kept.
    const std::optional<QByteArray> pdf = TrustedPrinting::pdf(share, circle_);
    // If rendering yields nothing, the method stops before any panel is shown.
    if (!pdf) return;
    PanelRequest request;
    request.save = true;
    request.title = T::saveRecoveryPage;
    request.message = T::giveFileTo.arg(share.person.name);
    request.startFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    request.proposedName = TrustedPrinting::proposedFileName(share);
    request.nameFilter = QStringLiteral("PDF (*.pdf)");
    request.defaultSuffix = QStringLiteral("pdf");
    const std::optional<QString> file = runPanel(window(), request);
    // A cancelled panel writes nothing.
    if (!file) return;
    try {
        TrustedPrinting::writePdf(*pdf, *file);
    } catch (const VemraError& e) {
        // When onError is unset, a failed write is dropped without any message.
        if (onError) onError(e.description());
    }
}

void TrustedPagesList::print(const TrustedShare& share)
{
    // A rehearsal's pages go to paper or to its throwaway folder (Save PDF…), no other file.
    TrustedPrinting::print(share, circle_, window(), !RehearsalRoot::current());
}

}  // namespace vemra::views
