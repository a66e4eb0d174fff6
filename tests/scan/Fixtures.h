#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Files made at test time: PDFs through QPdfWriter, images through QImage,
// on Qt's offscreen platform.
namespace vemra::test {

void ensureGuiApplication();

// A white image with one line of large black text.
QImage textImage(const QString& text, int width = 1200, int height = 200);
QByteArray png(const QImage& image);

// A PDF whose text layer holds `text`.
QByteArray pdfWithText(const QString& text);
// A PDF with no text layer: the text is only in a picture on the page.
QByteArray pdfWithImageOf(const QString& text);

// A PNG whose header claims a huge image with no real pixel data behind it.
QByteArray pngClaiming(quint32 width, quint32 height);

}  // namespace vemra::test
