#pragma once

#include "OCRLimits.h"

#include <QByteArrayView>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace poppler {
class document;
}

// Text recognition of images and of rendered PDF pages (Tesseract 5, English
// then Dutch, dictionaries off). Runs inside the document helper process.
namespace vemra::OCR {

// One recognised piece: its text and box in normalised image coordinates
// (0 to 1 on both axes, origin at the lower left).
struct Block {
    QString text;
    QRectF box;
};

// Reading-order lines: pieces grouped against the first piece of each line,
// ordered left to right and joined with one space.
QStringList lines(std::vector<Block> blocks);

// Enlarges a small image by a whole factor towards a long side of 2400 pixels.
QImage upscaled(const QImage& image);
int upscaleFactor(int width, int height);

// One recognition pass; nothing when recognition failed or found no piece.
std::optional<QString> text(const QImage& image);

// First frame of an encoded image (any format QImage reads, plus HEIC/HEIF),
// refused above maximumPixels before decoding.
std::optional<QImage> decodeImage(QByteArrayView data);

std::optional<QString> textOfImage(QByteArrayView data);
std::optional<QString> textOfPDF(const poppler::document& document);

}  // namespace vemra::OCR
