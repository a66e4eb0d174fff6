// The model needs a GUI application for the clipboard, and private settings:
// XDG_CONFIG_HOME points at a folder of this run before Qt reads it.
#include "support/TempDir.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vemra::test::TempDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    vemra::test::TempDir temporary;
    qputenv("TMPDIR", temporary.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
