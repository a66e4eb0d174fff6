/*
 * Builds the printed recovery page for one trusted person and paints it. The text methods derive
 * every sentence from the share, the circle's size and threshold, and the owner's name. paint()
 * lays these out top to bottom with a single running y: header, title, explanation, numbered
 * steps, the word grid beside the QR code, then a foot pushed toward the bottom margin. Fonts are
 * sized against the painter's device so a PDF, a printer or an image gives the same page, and
 * image() renders to a 72-dpi QImage at a chosen scale.
 */
#include "TrustedPage.h"

#include "TrustedPrinting.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QPaintDevice>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace vemra {

// The colours are passed in rather than read from the static colour functions, so callers choose
// them for each page.
TrustedPage::TrustedPage(TrustedShare share, TrustedCircle circle, QString owner, QColor ink, QColor muted, QColor rule)
    : share_(std::move(share)), circle_(std::move(circle)), owner_(std::move(owner)), ink_(ink), muted_(muted), rule_(rule)
{
}

QColor TrustedPage::inkColour() { return QColor(Qt::black); }
QColor TrustedPage::mutedColour() { return QColor::fromRgbF(0.38f, 0.38f, 0.38f, 1.0f); }
QColor TrustedPage::ruleColour() { return QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f); }

int TrustedPage::pageNumber() const
{
    const auto& people = circle_.people;
    // std::find compares whole person values, so a person who is not in the circle falls through
    // to page 1 instead of failing.
    const auto it = std::find(people.begin(), people.end(), share_.person);
    return it == people.end() ? 1 : int(it - people.begin()) + 1;
}

// The format is built once per process from the locale current at the first call; a later locale
// change keeps the first format.
QString TrustedPage::formattedDate(const QDateTime& date)
{
    // The locale's long date without its weekday: "12 December 2026".
    static const QString format = [] {
        QString f = QLocale().dateFormat(QLocale::LongFormat);
        // Removes the weekday token together with one trailing comma or period and any spaces, so
        // "dddd, d MMMM yyyy" becomes "d MMMM yyyy".
        f.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
        // Handles locales that put the weekday last: "MMMM d, yyyy, dddd" is left as "MMMM d,
        // yyyy, " by the first pattern, and this one drops the dangling ", ".
        f.remove(QRegularExpression(QStringLiteral("[,\\s]+$")));
        return f.trimmed();
    }();
    // The stored moment is converted to local time first, so the date printed is the owner's
    // calendar day rather than the UTC one.
    return QLocale().toString(date.toLocalTime().date(), format);
}

// ---- Texts. Those that named the original platform's services (its cloud
// drive, its digital-legacy programme, its fingerprint reader) say what holds
// on Linux; everything else, the recipe included, is as printed elsewhere.

QString TrustedPage::title() const { return QStringLiteral("Recovery page for ") + share_.person.name; }

QString TrustedPage::fromLine() const
{
    return QStringLiteral("From ") + owner_ + QStringLiteral(", ") + formattedDate(circle_.created);
}

QString TrustedPage::explanation() const
{
    // n is the number of pages and k the threshold. The single-page case is checked first, so one
    // person always gets the single-page wording whatever k is.
    const int n = int(circle_.people.size());
    const int k = circle_.threshold;
    QString middle;
    if (n == 1) {
        middle = QStringLiteral("This single page opens the vault together with the vault copy. ");
    } else if (k == 1) {
        middle = QStringLiteral("Any one of the %1 pages opens the vault together with the vault copy. ").arg(n);
    } else {
        // For example k = 2 and n = 3 gives "2 of the 3 pages are needed. Alone, this page opens
        // nothing."
        middle = QStringLiteral("%1 of the %2 pages are needed. Alone, this page opens nothing. ").arg(k).arg(n);
    }
    return QStringLiteral("This page holds one part of the key to the password vault of ") + owner_
           + QStringLiteral(". ") + middle
           + QStringLiteral("Nothing happens automatically: the vault copy stays where ") + owner_
           + QStringLiteral(" keeps it until someone hands it to you.");
}

QStringList TrustedPage::steps() const
{
    // m is how many other pages the reader must gather. A threshold of 1 gives "You need no other
    // page"; a threshold of 3 gives "Collect 2 more pages like this one, from other people."
    const int m = circle_.threshold - 1;
    const QString collect = m < 1 ? QStringLiteral("You need no other page.")
                                   : QStringLiteral("Collect %1 more page%2 like this one, from %3.")
                                         .arg(m)
                                         .arg(m == 1 ? QString() : QStringLiteral("s"))
                                         .arg(m == 1 ? QStringLiteral("another person") : QStringLiteral("other people"));
    return {
        QStringLiteral("Get the vault copy: the backup folder of ") + owner_
            + QStringLiteral(", a synced or removable folder that holds a folder named vault. The folder also holds "
                             "Vemra.app.zip, the program."),
        collect,
        QStringLiteral("On a Linux computer, unzip Vemra.app.zip and open vemra-app in it. If the system refuses, "
                       "make the file executable (chmod +x vemra-app) and open it again."),
        QStringLiteral("Choose Restore a vault, then I am a trusted person."),
        QStringLiteral("Select the downloaded folder. Enter the words of each page, or add a photo of its code."),
        QStringLiteral("Vemra rebuilds the vault on that computer. From then on, the confirmation prompt protects it."),
    };
}

QString TrustedPage::note() const
{
    // The count comes from words(), which is the same list painted in the grid, so the number
    // always matches the grid.
    return QString::number(words().size())
           + QStringLiteral(" words. Spelling matters, capital letters do not. The code holds the same words.");
}

QString TrustedPage::fallback() const
{
    const int k = circle_.threshold;
    // Pads each command to 37 columns so the explanations after it line up in the monospace recipe
    // font. leftJustified does not truncate, so a longer command would push its explanation right.
    auto padded = [](const QString& command) { return command.leftJustified(37, u' '); };
    const QStringList lines = {
        QStringLiteral("Install age (https://age-encryption.org) and run: pip install shamir-mnemonic bech32"),
        padded(QStringLiteral("shamir recover")) + QStringLiteral("paste the words of %1 page%2, it prints the key as hex")
                                                       .arg(k)
                                                       .arg(k == 1 ? QString() : QStringLiteral("s")),
        padded(QStringLiteral("python3 - HEX <<'EOF'")) + QStringLiteral("replace HEX with that hex, the output is the age key"),
        QStringLiteral("import bech32, sys"),
        QStringLiteral("data = bech32.convertbits(bytes.fromhex(sys.argv[1]), 8, 5)"),
        QStringLiteral("print(bech32.bech32_encode('age-secret-key-', data).upper())"),
        QStringLiteral("EOF"),
        padded(QStringLiteral("age -d -i key.txt vault/NAME.age"))
            + QStringLiteral("the key goes in key.txt, every .age file in vault/ is one secret"),
    };
    return lines.join(u'\n');
}

QString TrustedPage::footer() const
{
    return QStringLiteral("Vemra keeps a copy of this page in the vault. A lost page can be printed again by ") + owner_
           + QStringLiteral(". Keep this page like a passport.");
}

// ---- Painting

namespace {

// This is a height large enough that boundingRect never clips wrapped text, so the measured height
// is the text's real height.
constexpr qreal unbounded = 100000;

class Fonts {
public:
    // scale_ is 72 over the device's vertical logical DPI, with 72 used when there is no device or
    // it reports none. Painter coordinates are points, and a point-sized font is enlarged by the
    // device's DPI on top of that, so the factor cancels the second enlargement. For example, a
    // 144-dpi device gives 0.5, and a 10-point font is set to 5 points so it still covers 10 page
    // units.
    explicit Fonts(const QPaintDevice* device)
        : scale_(72.0 / (device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72)),
          sans_(QFontDatabase::systemFont(QFontDatabase::GeneralFont)),
          mono_(QFontDatabase::systemFont(QFontDatabase::FixedFont))
    {
    }

    // A font of `points` points on the page, whatever the device's resolution.
    QFont sans(qreal points, QFont::Weight weight = QFont::Normal) const { return make(sans_, points, weight); }
    QFont mono(qreal points, QFont::Weight weight = QFont::Normal) const { return make(mono_, points, weight); }
    qreal scale() const { return scale_; }

private:
    QFont make(QFont font, qreal points, QFont::Weight weight) const
    {
        font.setPointSizeF(points * scale_);
        font.setWeight(weight);
        font.setStyleStrategy(QFont::PreferAntialias);
        return font;
    }

    qreal scale_;
    QFont sans_, mono_;
};

// Height of `text` wrapped to `width` in `font`.
qreal wrappedHeight(const QFont& font, const QPaintDevice* device, qreal width, const QString& text)
{
    // Metrics are taken on the painting device, so the measured wrap matches what drawText will
    // produce there.
    const QFontMetricsF metrics(font, device);
    return metrics.boundingRect(QRectF(0, 0, width, unbounded), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text)
        .height();
}

}  // namespace

// Every vertical position follows from y, which block and ruleLine advance. Reordering the calls
// reorders the page, and the foot height below must match the calls that draw the foot.
void TrustedPage::paint(QPainter& painter) const
{
    const QPaintDevice* device = painter.device();
    const Fonts fonts(device);
    const qreal left = inset;
    const qreal contentWidth = width - 2 * inset;
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

    // The painter's state is saved here and restored at the end, so the caller's pen, font and
    // hints are unchanged afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // White is painted under the whole sheet so PDF and printer output get the same background as
    // image(), which is also filled white.
    painter.fillRect(QRectF(0, 0, width, height), Qt::white);

    qreal y = inset;
    // Draws wrapped text at y and moves y below it.
    auto block = [&](const QString& text, const QFont& font, const QColor& colour, qreal above) {
        y += above;
        const qreal h = wrappedHeight(font, device, contentWidth, text);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(left, y, contentWidth, h), flags, text);
        y += h;
    };
    auto ruleLine = [&](qreal above, qreal below) {
        y += above;
        painter.fillRect(QRectF(left, y, contentWidth, 1), rule_);
        y += 1 + below;
    };

    // 1. Header: the product name and the page number on one baseline.
    {
        QFont brand = fonts.sans(10, QFont::Bold);
        // Letter spacing is absolute, in device units, so it is multiplied by the same scale as
        // the font sizes to stay 1.5 page points.
        brand.setLetterSpacing(QFont::AbsoluteSpacing, 1.5 * fonts.scale());
        const QFont number = fonts.sans(10);
        const QFontMetricsF bm(brand, device), nm(number, device);
        // Both texts share the taller ascent as their baseline, and y then moves below the larger
        // descent, so the header takes the height of its tallest font.
        const qreal baseline = y + std::max(bm.ascent(), nm.ascent());
        const QString pageText = QStringLiteral("Page %1 of %2").arg(pageNumber()).arg(circle_.people.size());
        painter.setPen(muted_);
        painter.setFont(brand);
        painter.drawText(QPointF(left, baseline), QStringLiteral("VEMRA"));
        painter.setFont(number);
        // The page number is right-aligned by hand: its advance width is subtracted from the right
        // edge of the content.
        painter.drawText(QPointF(left + contentWidth - nm.horizontalAdvance(pageText), baseline), pageText);
        y = baseline + std::max(bm.descent(), nm.descent());
    }
    // 2 to 9.
    block(title(), fonts.sans(22, QFont::DemiBold), ink_, 10);
    block(fromLine(), fonts.sans(11), muted_, 2);
    ruleLine(14, 14);
    block(QStringLiteral("What this is"), fonts.sans(12, QFont::DemiBold), ink_, 0);
    block(explanation(), fonts.sans(10.5), ink_, 3);
    block(QStringLiteral("When the time comes"), fonts.sans(12, QFont::DemiBold), ink_, 12);
    {
        const QFont font = fonts.sans(10.5);
        const QStringList list = steps();
        // Each item gets a 14-point column for its right-aligned number, a 6-point gap, and then
        // its wrapped text. textWidth takes those 20 points off the content width.
        const qreal textX = left + 14 + 6;
        const qreal textWidth = contentWidth - 20;
        for (int i = 0; i < list.size(); ++i) {
            // The 3-point gap goes only between items, not above the first one.
            if (i > 0) y += 3;
            const qreal h = wrappedHeight(font, device, textWidth, list[i]);
            painter.setFont(font);
            painter.setPen(ink_);
            painter.drawText(QRectF(left, y, 14, h), Qt::AlignRight | Qt::AlignTop, QString::number(i + 1) + u'.');
            painter.drawText(QRectF(textX, y, textWidth, h), flags, list[i]);
            y += h;
        }
    }
    block(QStringLiteral("Your part of the key"), fonts.sans(12, QFont::DemiBold), ink_, 12);

    // 10. The words run down three columns; the QR code follows the last column.
    y += 4;
    {
        const QStringList list = words();
        const int w = int(list.size());
        // rows() rounds up the word count divided by three, so 20 words give 7 rows laid out as
        // columns of 7, 7 and 6, and 33 words give three columns of 11.
        const int r = rows();
        const QFont numberFont = fonts.mono(8.5);
        const QFont wordFont = fonts.mono(11, QFont::Medium);
        const QFontMetricsF nm(numberFont, device), wm(wordFont, device);
        const qreal cellHeight = std::max(nm.height(), wm.height());
        qreal x = left;
        qreal gridRight = left;
        qreal gridHeight = 0;
        for (int c = 0; c < 3; ++c) {
            qreal wordWidth = 0;
            int cells = 0;
            // The first pass measures only the words in this column, so each column is as wide as
            // its own longest word and the columns pack tightly.
            for (int row = 0; row < r && c * r + row < w; ++row, ++cells) {
                wordWidth = std::max(wordWidth, wm.horizontalAdvance(list[c * r + row]));
            }
            // A column with no words ends the grid. With no words at all, gridRight stays at left
            // and the grid has no height.
            if (cells == 0) break;
            if (c > 0) x += 14;
            for (int row = 0; row < cells; ++row) {
                const int index = c * r + row;
                const qreal cy = y + row * (cellHeight + 2);
                painter.setFont(numberFont);
                painter.setPen(muted_);
                // Each cell has a 16-point right-aligned number, a 5-point gap, and then the word;
                // the 1 point added to the word's width keeps its last glyph from being clipped.
                painter.drawText(QRectF(x, cy, 16, cellHeight), Qt::AlignRight | Qt::AlignVCenter,
                                 QString::number(index + 1));
                painter.setFont(wordFont);
                painter.setPen(ink_);
                painter.drawText(QRectF(x + 16 + 5, cy, wordWidth + 1, cellHeight), Qt::AlignLeft | Qt::AlignVCenter,
                                 list[index]);
            }
            // Cells are spaced cellHeight plus 2 apart, so a column of n cells is n cell heights
            // plus n − 1 gaps tall.
            gridHeight = std::max(gridHeight, cells * cellHeight + (cells - 1) * 2);
            x += 16 + 5 + wordWidth;
            gridRight = x;
        }
        qreal rowHeight = gridHeight;
        // When encoding fails, no code is drawn and the row is only as tall as the word grid.
        if (const auto code = TrustedPrinting::qr(share_.mnemonic)) {
            const QRectF target(gridRight + 20, y, qrSide, qrSide);
            painter.save();
            // Smoothing and antialiasing are turned off only while the code is drawn, so the
            // scaled modules keep hard edges a scanner can read. The nested save and restore
            // brings them back for the frame.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.drawImage(target, *code);
            painter.restore();
            painter.setPen(QPen(rule_, 0.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(target);
            // The row takes the taller of the grid and the code, so the note starts below both.
            rowHeight = std::max(rowHeight, qrSide);
        }
        y += rowHeight;
    }
    block(note(), fonts.sans(9.5), muted_, 6);

    // 12 to 16: the foot of the page, pushed down while there is room.
    const QFont helperFont = fonts.sans(9.5, QFont::DemiBold);
    const QFont recipeFont = fonts.mono(7.6);
    const QFont footerFont = fonts.sans(8.5);
    const QString helper = QStringLiteral("For a technical helper, on any computer");
    // This sum must mirror the four calls below: helper, 2, recipe, then 10 + 1 rule + 0 from
    // ruleLine, and 6 above the footer.
    const qreal footHeight = wrappedHeight(helperFont, device, contentWidth, helper) + 2
                             + wrappedHeight(recipeFont, device, contentWidth, fallback()) + 10 + 1 + 6
                             + wrappedHeight(footerFont, device, contentWidth, footer());
    // y moves down so the foot ends at the bottom inset. When the content above already reaches
    // that point, only an 8-point gap is kept.
    y += std::max<qreal>(8, height - inset - footHeight - y);
    block(helper, helperFont, ink_, 0);
    block(fallback(), recipeFont, muted_, 2);
    ruleLine(10, 0);
    block(footer(), footerFont, muted_, 6);
    painter.restore();
}

QImage TrustedPage::image(qreal scale) const
{
    // For example, a scale of 2 gives a 1190 × 1684 pixel image.
    QImage image(QSize(qRound(width * scale), qRound(height * scale)), QImage::Format_ARGB32_Premultiplied);
    // 72 dots per inch, so one font point is one unit before the scale.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    image.fill(Qt::white);
    QPainter painter(&image);
    // After scaling, the painter works in points as paint() requires. With the resolution set
    // above, Fonts gets a scale of 1.
    painter.scale(scale, scale);
    paint(painter);
    painter.end();
    return image;
}

}  // namespace vemra
