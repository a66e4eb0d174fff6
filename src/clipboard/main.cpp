// vemra-clipboard _clear-clipboard <count> <seconds>: serves a copied secret on
// the clipboard for the command-line tool, then clears it. A program of its
// own so that the tool's other commands load no display library.
#include "core/ClipboardServer.h"
#include "platform/NoCoreDumps.h"

#include <QStringList>

#include <cstring>

int main(int argc, char** argv)
{
    vemra::platform::disableCoreDumps();
    if (argc != 4 || std::strcmp(argv[1], "_clear-clipboard") != 0) return 2;
    return vemra::Clipboard::runClearHelper({QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])});
}
