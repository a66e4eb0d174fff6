#include "support/QtPrint.h"

#include "Installed.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace vemra::test {
namespace {

// Libraries of a display: the clipboard helper alone may load them.
const QRegularExpression displayLibrary(
    QStringLiteral(R"(\b(libQt6(Gui|Widgets|Svg|PrintSupport|DBus|XcbQpa|WaylandClient)|libX\w*|libxcb\S*|libxkbcommon\S*|)"
                   R"(libwayland-\S+|libEGL|libGL\S*|libOpenGL|libfontconfig|libfreetype|libpng\S*|libharfbuzz)\.so)"));

QStringList matches(const QString& text)
{
    QStringList found;
    for (auto it = displayLibrary.globalMatch(text); it.hasNext();) found << it.next().captured(0);
    return found;
}

// Every command and the askpass helper start without loading a GUI library:
// neither named in the program nor pulled in by what it names.
TEST(InstalledToolLibraries, NoDisplayLibraryLoads)
{
    const Environment env{{"PATH", "/usr/bin:/bin"}};
    for (const char* program : {"vemra", "vemra-askpass"}) {
        SCOPED_TRACE(program);
        const SubprocessResult dynamic = Subprocess::run("/usr/bin/readelf", {"-d", "-W", installed(program)}, env);
        ASSERT_EQ(dynamic.status, 0) << dynamic.stderrText().toStdString();
        ASSERT_TRUE(dynamic.stdoutText().contains("(NEEDED)"));
        EXPECT_TRUE(dynamic.stdoutText().contains("libQt6Core.so"));
        EXPECT_EQ(matches(dynamic.stdoutText()), QStringList());
        // Nor OpenSSL, whose tens of thousands of relocations it does not need.
        EXPECT_FALSE(dynamic.stdoutText().contains("libcrypto"));

        const SubprocessResult loaded = Subprocess::run("/usr/bin/ldd", {installed(program)}, env);
        ASSERT_EQ(loaded.status, 0) << loaded.stderrText().toStdString();
        EXPECT_EQ(matches(loaded.stdoutText()), QStringList()) << loaded.stdoutText().toStdString();
    }
    // The helper that does load them lies beside the tool.
    const SubprocessResult helper = Subprocess::run("/usr/bin/ldd", {installed("vemra-clipboard")}, env);
    EXPECT_TRUE(helper.stdoutText().contains("libX11.so")) << helper.stdoutText().toStdString();
}

}  // namespace
}  // namespace vemra::test
