#include "Fixtures.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>


namespace vemra::test {

void ensureGuiApplication()
{
    if (QGuiApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vemra-scan-files-test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

QImage textImage(const QString& text, int width, int height)
{
    ensureGuiApplication();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(height / 4);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(20, 0, width - 40, height), Qt::AlignVCenter | Qt::AlignLeft, text);
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pdfWithText(const QString& text)
{
    ensureGuiApplication();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(14);
        painter.setFont(font);
        painter.drawText(QPoint(60, 100), QStringLiteral("Server notes for the build machine"));
        painter.drawText(QPoint(60, 130), text);
    }
    return bytes;
}

QByteArray pdfWithImageOf(const QString& text)
{
    const QImage picture = textImage(text, 1600, 260);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.drawImage(QRectF(40, 80, 500, 500.0 * 260 / 1600), picture);
    }
    return bytes;
}

namespace {

quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void chunk(QByteArray& out, const char* type, const QByteArray& data)
{
    quint32 length = qToBigEndian(quint32(data.size()));
    out.append(reinterpret_cast<const char*>(&length), 4);
    QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    quint32 crc = qToBigEndian(crc32Of(body));
    out.append(reinterpret_cast<const char*>(&crc), 4);
}

}  // namespace

QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    const quint32 w = qToBigEndian(width), h = qToBigEndian(height);
    header.append(reinterpret_cast<const char*>(&w), 4);
    header.append(reinterpret_cast<const char*>(&h), 4);
    header.append("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    chunk(out, "IHDR", header);
    // A few compressed rows of zeros; a decoder that trusted the header would allocate it all first.
    // qCompress gives a zlib stream after a four-byte length.
    chunk(out, "IDAT", qCompress(QByteArray(64 * 1024, '\0')).mid(4));
    chunk(out, "IEND", {});
    return out;
}

}  // namespace vemra::test
