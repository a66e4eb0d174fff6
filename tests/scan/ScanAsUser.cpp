// Runs one scan over the folders on its command line and prints the result as
// JSON; tests start it under another user to meet unreadable files.
#include "core/scan/Scanner.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList roots = app.arguments().mid(1);
    vemra::Scanner scanner(roots, QStringLiteral("/nonexistent"), false);
    const QByteArray json = scanner.run().toJsonBytes();
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}
