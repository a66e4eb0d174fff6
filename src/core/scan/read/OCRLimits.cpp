// The parts of text recognition that the scanner itself needs: which files
// are images. The recognition runs in the document helper only.
#include "OCRLimits.h"

namespace vemra::OCR {

const QStringList& imageExtensions()
{
    static const QStringList extensions{"png", "jpg", "jpeg", "heic", "heif", "tiff", "tif", "bmp", "gif", "webp"};
    return extensions;
}

bool isImageExtension(const QString& lowercasedExtension) { return imageExtensions().contains(lowercasedExtension); }

}  // namespace vemra::OCR
