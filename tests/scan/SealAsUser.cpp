// Seals one file into a vault and prints the outcome; tests start it under
// another user to meet files that user cannot read or remove.
#include "core/VemraError.h"
#include "core/scan/results/Quarantine.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) return 2;
    const vemra::Environment env{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};
    try {
        vemra::Quarantine(vemra::Paths(args[1]), vemra::Age(env)).seal(args[2], std::nullopt);
        std::puts("sealed");
    } catch (const vemra::VemraError& e) {
        std::printf("%s\n", e.description().toUtf8().constData());
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
    }
    return 0;
}
