#pragma once

#include "TrustedPage.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

class QPrinter;
class QWidget;

namespace vemra {

// A trusted person's share to paper and back: the owner's name for the pages,
// the one-page PDF, the QR code, printing, saving, and reading codes from photos.
class TrustedPrinting {
public:
    TrustedPrinting() = delete;

    // Set once at start by the sample-page self-test; an empty text counts as set.
    static void setOwnerOverride(const std::optional<QString>& owner);
    static std::optional<QString> ownerOverride();

    // The override, else the account's full name (trimmed), else its login name.
    static QString owner();

    static TrustedPage page(const TrustedShare& share, const TrustedCircle& circle);

    // One A4 page of 595 x 842 points; none when the PDF cannot be made.
    static std::optional<QByteArray> pdf(const TrustedShare& share, const TrustedCircle& circle);

    // The QR code of the text's UTF-8 bytes: byte mode, error correction M, a
    // quiet zone of 4 modules, each module 6 x 6 pixels. None when the text
    // does not fit in a QR code.
    static std::optional<QImage> qr(const QString& text);
    static constexpr int qrModulePixels = 6;
    static constexpr int qrQuietModules = 4;

    // Paints the page on a printer already set up by the caller's dialog:
    // paper of the page's size, no margins beyond the printer's own, the page
    // scaled to fit the printable area, no rotation. False when the printer
    // cannot be painted on.
    static bool printTo(QPrinter& printer, const TrustedShare& share, const TrustedCircle& circle);
    // Shows the print dialog and prints; false when cancelled or not printed.
    // Without `toFile` the dialog offers no printing into a file.
    static bool print(const TrustedShare& share, const TrustedCircle& circle, QWidget* parent = nullptr, bool toFile = true);

    // "Vemra recovery page for <name>.pdf", with "/" in the name replaced.
    static QString proposedFileName(const TrustedShare& share);
    // Writes the PDF whole with mode 0600. Throws VemraError::io naming the file.
    static void writePdf(const QByteArray& pdf, const QString& path);
    // Asks where to save (starting on the Desktop) and writes there. False when
    // cancelled; a failed write throws VemraError::io, it is never dropped.
    static bool save(const QByteArray& pdf, const TrustedShare& share, QWidget* parent = nullptr);

    // The payloads of every QR code found in the image file, as decoded: not
    // trimmed, not checked, duplicates kept. Empty when the file is not an
    // image or holds no code.
    static QStringList mnemonics(const QString& imagePath);
};

}  // namespace vemra
