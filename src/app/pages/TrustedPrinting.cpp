/*
 * Turns a share and its circle into output: a TrustedPage built with the owner's name and fixed
 * colours, painted into an in-memory PDF or onto a printer chosen in a dialog, and saved through a
 * file dialog. The owner's name comes from an override shared under a mutex, or else from the user
 * database. The QR code on each page is encoded here with libqrencode, and mnemonics() reads such
 * codes back out of photos with ZXing.
 */
#include "TrustedPrinting.h"

#include "core/FileIO.h"
#include "core/Text.h"
#include "core/VemraError.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>

// Payloads as UTF-8 std::string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

#include <memory>
#include <mutex>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace vemra {

namespace {

// Guards ownerOverrideValue, which is only read and written under this lock through
// setOwnerOverride and ownerOverride.
std::mutex overrideMutex;
std::optional<QString> ownerOverrideValue;

QPageSize pageSize()
{
    // ExactMatch keeps exactly 595 × 842 points instead of letting Qt substitute the nearest
    // standard size.
    return QPageSize(QSizeF(TrustedPage::width, TrustedPage::height), QPageSize::Point, QStringLiteral("A4"),
                     QPageSize::ExactMatch);
}

}  // namespace

void TrustedPrinting::setOwnerOverride(const std::optional<QString>& owner)
{
    const std::lock_guard lock(overrideMutex);
    ownerOverrideValue = owner;
}

std::optional<QString> TrustedPrinting::ownerOverride()
{
    const std::lock_guard lock(overrideMutex);
    return ownerOverrideValue;
}

QString TrustedPrinting::owner()
{
    // Sources are tried in order: the override, then the full name from the user database, then
    // the login name, then the USER environment variable.
    if (const auto o = ownerOverride()) return *o;
    // sysconf returns -1 when it has no limit, so a 16384-byte buffer is used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        // The full name is the GECOS field up to its first comma.
        const QString gecos = QString::fromUtf8(found->pw_gecos ? found->pw_gecos : "");
        // For example, a GECOS of "full name,office,phone,," gives "full name". An empty first
        // field falls back to the login name.
        const QString fullName = text::trimmedWhitespace(gecos.section(u',', 0, 0));
        if (!fullName.isEmpty()) return fullName;
        return QString::fromUtf8(found->pw_name);
    }
    return qEnvironmentVariable("USER");
}

TrustedPage TrustedPrinting::page(const TrustedShare& share, const TrustedCircle& circle)
{
    return TrustedPage(share, circle, owner(), TrustedPage::inkColour(), TrustedPage::mutedColour(),
                       TrustedPage::ruleColour());
}

std::optional<QByteArray> TrustedPrinting::pdf(const TrustedShare& share, const TrustedCircle& circle)
{
    QByteArray data;
    {
        // The buffer, writer and painter live in this inner scope, so the writer is destroyed and
        // the PDF is complete before data is checked.
        QBuffer buffer(&data);
        if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
        QPdfWriter writer(&buffer);
        // A resolution of 72 makes one device unit one point, so paint() needs no scaling and
        // Fonts gets a factor of 1.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(pageSize(), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer)) return std::nullopt;
        page(share, circle).paint(painter);
        if (!painter.end()) return std::nullopt;
    }
    // An empty result is treated as failure, like a painter that could not begin or end.
    if (data.isEmpty()) return std::nullopt;
    return data;
}

std::optional<QImage> TrustedPrinting::qr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return std::nullopt;
    // The image side is the symbol's width plus a quiet border of qrQuietModules on each side,
    // with each module qrModulePixels square.
    const int modules = code->width + 2 * qrQuietModules;
    QImage image(modules * qrModulePixels, modules * qrModulePixels, QImage::Format_Grayscale8);
    if (image.isNull()) return std::nullopt;
    image.fill(255);
    QPainter painter(&image);
    for (int row = 0; row < code->width; ++row) {
        for (int col = 0; col < code->width; ++col) {
            // Only the low bit of each libqrencode byte marks a dark module; the other bits carry
            // other information about the module.
            if (code->data[row * code->width + col] & 1) {
                painter.fillRect((col + qrQuietModules) * qrModulePixels, (row + qrQuietModules) * qrModulePixels,
                                 qrModulePixels, qrModulePixels, Qt::black);
            }
        }
    }
    painter.end();
    return image;
}

bool TrustedPrinting::printTo(QPrinter& printer, const TrustedShare& share, const TrustedCircle& circle)
{
    // With full-page off, the page layout and paint rectangle are relative to the printable area.
    printer.setFullPage(false);
    // Margins below the printer's own are raised to them: the printable area.
    printer.setPageLayout(QPageLayout(pageSize(), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    // The page is scaled uniformly to fit whichever dimension is tighter. For example, a printable
    // area of 4800 × 6600 pixels gives min(8.07, 7.84) = 7.84.
    const qreal scale = std::min(area.width() / TrustedPage::width, area.height() / TrustedPage::height);
    painter.scale(scale, scale);
    page(share, circle).paint(painter);
    return painter.end();
}

bool TrustedPrinting::print(const TrustedShare& share, const TrustedCircle& circle, QWidget* parent, bool toFile)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(QPageLayout(pageSize(), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, toFile);
    // A cancelled dialog returns false without printing. toFile only presets the dialog's
    // print-to-file option.
    if (dialog.exec() != QDialog::Accepted) return false;
    return printTo(printer, share, circle);
}

QString TrustedPrinting::proposedFileName(const TrustedShare& share)
{
    QString name = share.person.name;
    // Slashes become dashes so a person's name cannot add folders to the path, and NUL characters
    // are dropped.
    name.replace(u'/', u'-');
    name.remove(QChar(0));
    return QStringLiteral("Vemra recovery page for ") + name + QStringLiteral(".pdf");
}

void TrustedPrinting::writePdf(const QByteArray& pdf, const QString& path)
{
    try {
        // The file is written with mode 0600, readable only by its owner. Filesystem errors
        // surface as VemraError::io, not std::system_error.
        FileIO::replaceFile(path, pdf, 0600);
    } catch (const std::system_error& e) {
        throw VemraError::io(QString::fromLocal8Bit(e.what()));
    }
}

bool TrustedPrinting::save(const QByteArray& pdf, const TrustedShare& share, QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Save the recovery page"));
    // The Qt dialog is used rather than the native one so that its layout can be reached below and
    // the message added to it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // Not the working folder when there is no Desktop.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The fallback is the home folder, used when the Desktop path is empty or is not a directory.
    dialog.setDirectory(!desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : QDir::homePath());
    dialog.selectFile(proposedFileName(share));
    // The dialog has no message line of its own: add one under its fields.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(QStringLiteral("Give the file to ") + share.person.name
                                   + QStringLiteral(" yourself. Do not leave it next to the vault copy."));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    // writePdf may throw VemraError, so after an accepted dialog the result is either true or an
    // exception.
    writePdf(pdf, files.first());
    return true;
}

QStringList TrustedPrinting::mnemonics(const QString& imagePath)
{
    QImageReader reader(imagePath);
    // Auto-transform applies the photo's stored orientation before decoding.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) return {};
    // The view points into grey's pixels and uses its bytesPerLine as the stride, so grey must
    // outlive the read.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList out;
    try {
        // Every valid QR code in the image adds its text, so a photo of several pages yields
        // several mnemonics, in the order ZXing returns them.
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (result.isValid()) out.append(QString::fromStdString(result.text()));
        }
    } catch (const std::exception&) {
        // A decoder exception returns the texts collected before it, possibly none, instead of
        // propagating.
        return out;
    }
    return out;
}

}  // namespace vemra
