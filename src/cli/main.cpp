// vemra: the command-line tool (and, started as vemra-askpass, the askpass helper).
#include "core/Clipboard.h"

#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
    "usage: vemra <command> [arguments]\n"
    "\n"
    "The vault lies in $PASSAGE_DIR, else ~/.passage.\n";

}  // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

    if (!args.isEmpty() && args.first() == QStringLiteral("_clear-clipboard")) {
        return vemra::Clipboard::runClearHelper(args.mid(1));
    }
    if (args.size() == 1 && (args.first() == QStringLiteral("--help") || args.first() == QStringLiteral("-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    std::fputs(usage, stderr);
    return 2;
}
