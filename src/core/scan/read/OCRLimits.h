#pragma once

#include <QString>
#include <QStringList>

// What text recognition accepts, known to the scanner without the decoders.
namespace vemra::OCR {

// Lowercased extensions treated as images, in declaration order.
const QStringList& imageExtensions();
bool isImageExtension(const QString& lowercasedExtension);

inline constexpr qint64 maximumImageBytes = 20'000'000;
inline constexpr int maximumPDFPages = 10;
// Images and rendered pages above this many pixels are not decoded, so that a
// small hostile file cannot claim gigabytes.
inline constexpr qint64 maximumPixels = 50'000'000;
inline constexpr int minimumWidth = 120;
inline constexpr int minimumHeight = 60;

}  // namespace vemra::OCR
