#include "support/QtPrint.h"

#include "core/Subprocess.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vemra::test {
namespace {

// The program as a user runs it from a terminal without a display or a
// session bus.
SubprocessResult runApp(const QStringList& arguments, const QString& home)
{
    const Environment environment{{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"LC_ALL", "C.UTF-8"}};
    return Subprocess::run(QStringLiteral(VEMRA_APP), arguments, environment);
}

TEST(SelfTests, KeychainProbeWithoutAKeyringSaysSoAndEndsNormally)
{
    TempDir home;
    const SubprocessResult r = runApp({"--keychain-probe", "--sample-page", home.file("page.pdf")}, home.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText(), "");
    const QStringList lines = r.stdoutText().split('\n');
    ASSERT_EQ(lines.size(), 3) << r.stdoutText().toStdString();
    EXPECT_EQ(lines[0], "access group: none");
    EXPECT_TRUE(lines[1].startsWith("probe failed: ")) << lines[1].toStdString();
    // The probe wins: no page is made.
    EXPECT_FALSE(QFile::exists(home.file("page.pdf")));
}

TEST(SelfTests, SamplePageWritesThePdfThePageImageAndAQrCodeThatReadsBack)
{
    TempDir home;
    const SubprocessResult r =
        runApp({"--owner", "Ann <b>Owner</b>", "--sample-page", home.file("sample.pdf")}, home.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText(), "");
    EXPECT_EQ(r.stdoutText(), "qr ok\n");
    EXPECT_TRUE(readFile(home.file("sample.pdf")).startsWith("%PDF"));
    EXPECT_TRUE(readFile(home.file("sample.page.png")).startsWith("\x89PNG"));
    EXPECT_TRUE(readFile(home.file("sample.png")).startsWith("\x89PNG"));
}

}  // namespace
}  // namespace vemra::test
