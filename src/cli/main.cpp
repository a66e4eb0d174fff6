// vemra: the command-line tool; started as vemra-askpass, the askpass helper.
#include "Askpass.h"
#include "CommandLine.h"

#include "core/Clipboard.h"
#include "platform/NoCoreDumps.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

int main(int argc, char** argv)
{
    vemra::platform::disableCoreDumps();
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const QString name = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString();

    if (name == QStringLiteral("vemra-askpass")) return vemra::cli::askpassMain(args);
    if (!args.isEmpty() && args.first() == QStringLiteral("_clear-clipboard")) {
        // The clipboard is served by a program of its own, which takes the
        // same arguments and the same descriptors.
        QByteArray helper = QFile::encodeName(vemra::Clipboard::helperProgram());
        argv[0] = helper.data();
        ::execv(helper.constData(), argv);
        return 127;
    }
    return vemra::cli::vemraMain(args);
}
