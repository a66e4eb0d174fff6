// vemra-bench-images <folder> <count>: writes PNG screenshots of short text
// with a printed password, for timing text recognition.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) return 64;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLocal8Bit(argv[2]).toInt();
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QImage image(1400, 500, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        painter.setFont(font);
        painter.drawText(40, 100, QStringLiteral("Server %1 for the build team").arg(i));
        painter.drawText(40, 200, QStringLiteral("user: deploy"));
        painter.drawText(40, 300, QStringLiteral("password: Hd7bQ2eR%1tAf").arg(i % 10));
        painter.end();
        image.save(QStringLiteral("%1/shot-%2.png").arg(folder).arg(i, 4, 10, QChar('0')), "PNG");
    }
    return 0;
}
