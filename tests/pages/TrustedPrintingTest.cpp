/*
 * Tests the printed recovery page from payload to rebuilt key. QR images are saved as PNG and read
 * back with TrustedPrinting::mnemonics. PDFs from pdf and printTo are opened with poppler, their
 * text and word-grid layout checked, then rasterised and scanned. makeCircle splits a key into
 * SLIP39 shares, one per person, and gridCells finds numbered words in poppler's text boxes.
 */
#include "app/pages/TrustedPrinting.h"
#include "core/Subprocess.h"
#include "core/VemraError.h"
#include "core/trusted/AgeIdentity.h"
#include "core/trusted/SLIP39.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPrinter>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>

#include <sys/stat.h>

using namespace vemra;

namespace {

struct Circle {
    // shares[i] belongs to circle.people[i].
    TrustedCircle circle;
    std::vector<TrustedShare> shares;
};

Circle makeCircle(const Bytes& key, QStringList names, int threshold)
{
    Circle c;
    for (const QString& n : names) c.circle.people.push_back(TrustedPerson::make(n));
    c.circle.threshold = threshold;
    c.circle.created = QDateTime::currentDateTimeUtc();
    // Splits the key with the given threshold, one share per name, and an empty passphrase.
    const QStringList mnemonics = SLIP39::generate(key, threshold, int(names.size()), "");
    for (size_t i = 0; i < c.circle.people.size(); ++i) c.shares.push_back({c.circle.people[i], mnemonics[qsizetype(i)]});
    return c;
}

// Poppler reads the bytes in place: `pdf` must outlive the document.
std::unique_ptr<poppler::document> openPdf(const QByteArray& pdf)
{
    // The load yields null on unreadable data, so the unique_ptr is empty and callers assert on
    // it.
    return std::unique_ptr<poppler::document>(poppler::document::load_from_raw_data(pdf.constData(), int(pdf.size())));
}

QImage rasterise(const poppler::page& page, double dpi)
{
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image image = renderer.render_page(&page, dpi, dpi);
    // The QImage first wraps poppler's buffer. copy() gives it its own pixels before the poppler
    // image is destroyed.
    return QImage(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(),
                  image.bytes_per_row(), QImage::Format_ARGB32)
        .copy();
}

// The QR payloads read from an image written to disk, as a user's photo would be.
QStringList codesIn(const QImage& image, const test::TempDir& dir, const QString& name)
{
    const QString path = dir.file(name);
    // A failed save is reported as a non-fatal failure, and the scan then reads nothing.
    EXPECT_TRUE(image.save(path, "PNG"));
    return TrustedPrinting::mnemonics(path);
}

struct GridCell {
    QString word;
    poppler::rectf box;
};

// Word-grid cells of a page: a number followed on the same line by a word of the list.
std::map<int, GridCell> gridCells(const poppler::page& page)
{
    std::map<int, GridCell> cells;
    const auto boxes = page.text_list();
    // Each box is paired with the next one. The i + 1 < size test also keeps an empty list from
    // being read.
    for (size_t i = 0; i + 1 < boxes.size(); ++i) {
        const auto bytes = boxes[i].text().to_utf8();
        const QString number = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        const auto wordBytes = boxes[i + 1].text().to_utf8();
        const QString word = QString::fromUtf8(wordBytes.data(), qsizetype(wordBytes.size()));
        bool ok = false;
        const int n = number.toInt(&ok);
        // Only a number followed by a word from the SLIP39 list counts as a cell.
        if (!ok || !SLIP39::isWord(word)) continue;
        // The vertical centres must be within 3 points. Example: a number centred at 100 pairs
        // with a word centred at 102 but not at 104.
        if (std::abs(boxes[i].bbox().y() + boxes[i].bbox().height() / 2 - boxes[i + 1].bbox().y()
                     - boxes[i + 1].bbox().height() / 2) > 3) continue;
        // A later pair with the same number replaces an earlier one.
        cells[n] = {word, boxes[i + 1].bbox()};
    }
    return cells;
}

}  // namespace

TEST(TrustedPrinting, QrCodeReadsBackExactly)
{
    test::TempDir dir;
    const QString mnemonic = SLIP39::generate(SLIP39::randomBytes(32), 2, 3, "")[0];
    const auto code = TrustedPrinting::qr(mnemonic);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->width() % TrustedPrinting::qrModulePixels, 0);
    // The quiet zone is white.
    EXPECT_EQ(qGray(code->pixel(0, 0)), 255);
    // The pixel offsets are taken as 6 pixels per module. The last pixel of the quiet zone must be
    // white and the first one after it black.
    EXPECT_EQ(qGray(code->pixel(TrustedPrinting::qrQuietModules * 6 - 1, TrustedPrinting::qrQuietModules * 6 - 1)), 255);
    EXPECT_EQ(qGray(code->pixel(TrustedPrinting::qrQuietModules * 6, TrustedPrinting::qrQuietModules * 6)), 0);
    EXPECT_EQ(codesIn(*code, dir, "code.png"), QStringList{mnemonic});

    // Payloads come back as stored, spaces and case included.
    const QString odd = QStringLiteral(" Mixed  Case\u00e9 ");
    // Leading, trailing and doubled spaces, case and é all survive the round trip.
    EXPECT_EQ(codesIn(*TrustedPrinting::qr(odd), dir, "odd.png"), QStringList{odd});
}

TEST(TrustedPrinting, ImagesWithSeveralOrNoCodes)
{
    test::TempDir dir;
    const QImage a = *TrustedPrinting::qr("first payload");
    const QImage b = *TrustedPrinting::qr("second payload");
    // The two codes sit side by side with a 40-pixel white gap.
    QImage both(a.width() + b.width() + 40, std::max(a.height(), b.height()), QImage::Format_RGB32);
    both.fill(Qt::white);
    {
        QPainter p(&both);
        p.drawImage(0, 0, a);
        p.drawImage(a.width() + 40, 0, b);
    }
    QStringList found = codesIn(both, dir, "both.png");
    // Sorted so the check does not depend on the order in which the codes are found.
    found.sort();
    EXPECT_EQ(found, (QStringList{"first payload", "second payload"}));

    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(codesIn(blank, dir, "blank.png").isEmpty());
    test::writeFile(dir.file("text.png"), "not an image", 0600);
    // Both a file that is not an image and a missing file give an empty list, not an error.
    EXPECT_TRUE(TrustedPrinting::mnemonics(dir.file("text.png")).isEmpty());
    EXPECT_TRUE(TrustedPrinting::mnemonics(dir.file("missing.png")).isEmpty());
    // Too long for any QR code: no image, and the page goes without.
    EXPECT_FALSE(TrustedPrinting::qr(QString(8000, u'x')).has_value());
}

TEST(TrustedPrinting, PdfIsOneA4PageWithWordsInColumnsAndTheCode)
{
    // The override fixes the owner's name shown on the page. It is cleared at the end.
    TrustedPrinting::setOwnerOverride(QStringLiteral("Owen Owner"));
    const Circle c = makeCircle(SLIP39::randomBytes(32), {"Ann", "Bob", "Cy"}, 2);
    const TrustedShare& share = c.shares[1];
    const auto pdf = TrustedPrinting::pdf(share, c.circle);
    ASSERT_TRUE(pdf.has_value());
    const auto doc = openPdf(*pdf);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pages(), 1);
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    const poppler::rectf size = page->page_rect();
    // 595 by 842 points is A4.
    EXPECT_NEAR(size.width(), 595, 0.5);
    EXPECT_NEAR(size.height(), 842, 0.5);

    const auto textBytes = page->text().to_utf8();
    const QString text = QString::fromUtf8(textBytes.data(), qsizetype(textBytes.size()));
    EXPECT_TRUE(text.contains("Recovery page for Bob")) << text.toStdString();
    // Bob is the second of three people.
    EXPECT_TRUE(text.contains("Page 2 of 3"));
    EXPECT_TRUE(text.contains("From Owen Owner"));
    EXPECT_TRUE(text.contains("A lost page can be printed again by Owen Owner."));

    // 33 words in 3 columns of 11, running down each column.
    const QStringList words = share.words();
    ASSERT_EQ(words.size(), 33);
    const auto cells = gridCells(*page);
    ASSERT_EQ(cells.size(), 33u);
    for (int n = 1; n <= 33; ++n) {
        ASSERT_TRUE(cells.count(n)) << n;
        EXPECT_EQ(cells.at(n).word, words[n - 1]) << n;
        // Example: n = 12 is column 1, row 0. It must lie more than 20 points right of n = 1.
        const int column = (n - 1) / 11, row = (n - 1) % 11;
        if (row > 0) {
            EXPECT_GT(cells.at(n).box.y(), cells.at(n - 1).box.y()) << n;
            EXPECT_NEAR(cells.at(n).box.x(), cells.at(n - 1).box.x(), 0.5) << n;
        }
        if (column > 0) {
            EXPECT_GT(cells.at(n).box.x(), cells.at(n - 11).box.x() + 20) << n;
        }
    }
    // The page fits inside its margins.
    for (const auto& box : page->text_list()) {
        EXPECT_GE(box.bbox().x(), 45);
        EXPECT_LE(box.bbox().x() + box.bbox().width(), 595 - 45);
        EXPECT_LE(box.bbox().y() + box.bbox().height(), 842 - 45);
    }

    test::TempDir dir;
    const QImage raster = rasterise(*page, 150);
    // Setting VEMRA_KEEP_PAGE keeps the raster at that path for inspection.
    if (qEnvironmentVariableIsSet("VEMRA_KEEP_PAGE")) raster.save(qEnvironmentVariable("VEMRA_KEEP_PAGE"));
    EXPECT_EQ(codesIn(raster, dir, "page.png"), QStringList{share.mnemonic});
    TrustedPrinting::setOwnerOverride(std::nullopt);
}

TEST(TrustedPrinting, TwoPrintedPagesRebuildTheAgeKey)
{
    test::TempDir dir;
    ASSERT_EQ(Subprocess::run("/usr/bin/age-keygen", {"-o", dir.file("key.txt")}, {}).status, 0);
    // age-keygen writes a fresh identity, and rawKey extracts the key bytes that are split among
    // the three people.
    const Bytes identityText = toBytes(QByteArrayView(test::readFile(dir.file("key.txt"))));
    const Bytes key = AgeIdentity::rawKey(identityText);
    const Circle c = makeCircle(key, {"Ann", "Bob", "Cy"}, 2);

    QStringList scanned;
    // The third and first shares are printed and scanned. Any two meet the threshold of 2, and the
    // scan uses a lower 120 dpi.
    for (size_t person : {size_t(2), size_t(0)}) {
        const auto pdf = TrustedPrinting::pdf(c.shares[person], c.circle);
        ASSERT_TRUE(pdf);
        const auto doc = openPdf(*pdf);
        std::unique_ptr<poppler::page> page(doc->create_page(0));
        scanned += codesIn(rasterise(*page, 120), dir, QStringLiteral("scan%1.png").arg(person));
    }
    ASSERT_EQ(scanned.size(), 2);
    EXPECT_EQ(SLIP39::progress(scanned), (SLIP39::Progress{2, 0}));
    const Bytes rebuilt = SLIP39::combine(scanned, "");
    EXPECT_EQ(rebuilt, key);
    const QByteArray file = test::readFile(dir.file("key.txt"));
    // The key line runs from "AGE-SECRET-KEY-1" to the end, trimmed. identity() must give the same
    // line plus a newline.
    const QByteArray keyLine = file.mid(file.indexOf("AGE-SECRET-KEY-1")).trimmed();
    EXPECT_EQ(toByteArray(AgeIdentity::identity(rebuilt)), keyLine + '\n');
}

TEST(TrustedPrinting, PrinterAndPreviewShowTheSamePage)
{
    test::TempDir dir;
    const Circle c = makeCircle(SLIP39::randomBytes(16), {"Ann"}, 1);
    const TrustedShare& share = c.shares[0];

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.file("printed.pdf"));
    ASSERT_TRUE(TrustedPrinting::printTo(printer, share, c.circle));
    const QByteArray printed = test::readFile(dir.file("printed.pdf"));
    const auto doc = openPdf(printed);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pages(), 1);
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    // The printer's PDF is allowed 1 point of tolerance on the A4 size.
    EXPECT_NEAR(page->page_rect().width(), 595, 1);
    EXPECT_NEAR(page->page_rect().height(), 842, 1);
    const auto textBytes = page->text().to_utf8();
    EXPECT_TRUE(QString::fromUtf8(textBytes.data(), qsizetype(textBytes.size())).contains("Recovery page for Ann"));
    EXPECT_EQ(codesIn(rasterise(*page, 150), dir, "printed.png"), QStringList{share.mnemonic});

    const QImage preview = TrustedPrinting::page(share, c.circle).image(2);
    // image(2) draws at twice the A4 point size: 1190 by 1684.
    EXPECT_EQ(preview.size(), QSize(1190, 1684));
    EXPECT_EQ(codesIn(preview, dir, "preview.png"), QStringList{share.mnemonic});
}

TEST(TrustedPrinting, SavingNamesAndReportsFailures)
{
    const TrustedShare share{TrustedPerson::make("Ann/../../etc"), "a b"};
    // Slashes in the name become hyphens, so the proposed name cannot climb out of the folder.
    EXPECT_EQ(TrustedPrinting::proposedFileName(share), "Vemra recovery page for Ann-..-..-etc.pdf");
    EXPECT_EQ(TrustedPrinting::proposedFileName({TrustedPerson::make("Bob"), "a"}), "Vemra recovery page for Bob.pdf");

    test::TempDir dir;
    const QString path = dir.file(TrustedPrinting::proposedFileName(share));
    TrustedPrinting::writePdf("%PDF-1.4 page", path);
    EXPECT_EQ(test::readFile(path), "%PDF-1.4 page");
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    // The written file must have mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QString missing = dir.file("no such folder/page.pdf");
    try {
        // Saving into a folder that does not exist must throw an io error that names the path.
        TrustedPrinting::writePdf("%PDF", missing);
        ADD_FAILURE() << "a failed save was not reported";
    } catch (const VemraError& e) {
        EXPECT_EQ(e.kind(), VemraError::Kind::io);
        EXPECT_TRUE(e.description().contains(missing)) << e.description().toStdString();
    }
}

TEST(TrustedPrinting, OwnerName)
{
    // An empty override or one with spaces is returned unchanged. nullopt falls back to the
    // account's name, which must be non-empty and carry no surrounding spaces.
    TrustedPrinting::setOwnerOverride(QString());
    EXPECT_EQ(TrustedPrinting::owner(), "");
    TrustedPrinting::setOwnerOverride(QStringLiteral(" Spaced "));
    EXPECT_EQ(TrustedPrinting::owner(), " Spaced ");
    TrustedPrinting::setOwnerOverride(std::nullopt);
    const QString fromAccount = TrustedPrinting::owner();
    EXPECT_FALSE(fromAccount.isEmpty());
    EXPECT_EQ(fromAccount, fromAccount.trimmed());
}
