// main() for suites that need a QApplication: one for the whole run, on the
// stack, so it dies before the statics Qt relies on. Offscreen unless told
// otherwise, with private settings (XDG_CONFIG_HOME), runtime folder
// (XDG_RUNTIME_DIR, so Qt need not pick one and say so) and temporary folder
// of this run, set before Qt reads them. A crash prints where it happened,
// so a rare one in a long run leaves more than its signal's name.
#include "support/TempDir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>

#include <execinfo.h>
#include <unistd.h>

namespace {

void printStackAndDie(int signal)
{
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

int main(int argc, char** argv)
{
    void* first;
    ::backtrace(&first, 1);  // loads what it needs now, not in the handler
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, printStackAndDie);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vemra::test::TempDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    vemra::test::TempDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    vemra::test::TempDir temporary;
    qputenv("TMPDIR", temporary.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
