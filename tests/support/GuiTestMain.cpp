// main() for suites that need a QApplication: one for the whole run, on the
// stack, so it dies before the statics Qt relies on. Offscreen unless told
// otherwise, with private settings (XDG_CONFIG_HOME), runtime folder
// (XDG_RUNTIME_DIR, so Qt need not pick one and say so) and temporary folder
// of this run, set before Qt reads them.
#include "support/TempDir.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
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
