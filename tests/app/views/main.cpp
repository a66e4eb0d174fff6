// The windows need a widget application, private settings (XDG_CONFIG_HOME of
// this run) and the model suite's real vaults.
#include "support/TempDir.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vemra::test::TempDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    vemra::test::TempDir temporary;
    qputenv("TMPDIR", temporary.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
