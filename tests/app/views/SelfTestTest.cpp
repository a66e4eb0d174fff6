/*
 * Runs the built app as a child process with a bare environment and checks its two self-test
 * switches. runApp sets PATH, HOME and the locale, then hands over to Subprocess::run, whose
 * status and output each test checks. qrTexts reads back the QR codes found in a written image.
 * One group runs the keychain probe without a keyring and makes a sample page. The keyring test
 * runs only when VEMRA_TEST_KEYRING is set, and passes the session bus on to the child.
 */
#include "support/QtPrint.h"

#include "core/Subprocess.h"
#include "core/backup/BackupKeychain.h"
#include "core/trusted/SLIP39.h"
#include "support/TempDir.h"

#include <QFile>
#include <QImage>

// Payloads as UTF-8 std::string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>

#include <gtest/gtest.h>

namespace vemra::test {
namespace {

// The program as a user runs it from a terminal without a display or a
// session bus.
SubprocessResult runApp(const QStringList& arguments, const QString& home, Environment environment = {})
{
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home);
    // A fixed UTF-8 locale keeps the compared output the same whatever locale the test runner has.
    environment.insert("LC_ALL", "C.UTF-8");
    return Subprocess::run(QStringLiteral(VEMRA_APP), arguments, environment);
}

QStringList qrTexts(const QString& path)
{
    // Eight-bit grey lets ZXing read the pixels as Lum, one byte each; bytesPerLine is passed as
    // the stride because Qt pads each scanline to four bytes.
    const QImage grey = QImage(path).convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    QStringList texts;
    // ReadBarcodes returns every code it finds, so the list's size counts the QR codes in the
    // image.
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) texts << QString::fromStdString(result.text());
    return texts;
}

TEST(SelfTests, KeychainProbeWithoutAKeyringSaysSoAndEndsNormally)
{
    TempDir home;
    const SubprocessResult r = runApp({"--keychain-probe", "--sample-page", home.file("page.pdf")}, home.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText(), "");
    const QStringList lines = r.stdoutText().split('\n');
    // The output ends in a newline, so splitting two lines gives three parts, the last one empty.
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

    // One A4 page naming the owner as plain text.
    const QByteArray pdf = readFile(home.file("sample.pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(pdf.constData(), int(pdf.size())));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pages(), 1);
    std::unique_ptr<poppler::page> page(document->create_page(0));
    // 595 × 842 points is A4 at 72 points per inch.
    EXPECT_NEAR(page->page_rect().width(), 595, 1);
    EXPECT_NEAR(page->page_rect().height(), 842, 1);
    const poppler::byte_array text = page->text().to_utf8();
    EXPECT_TRUE(QString::fromUtf8(text.data(), qsizetype(text.size())).contains("Ann <b>Owner</b>"));

    // The page image is twice the page in points: 595 × 2 = 1190 and 842 × 2 = 1684.
    EXPECT_EQ(QImage(home.file("sample.page.png")).size(), QSize(1190, 1684));
    // The QR payload expected is the first 33 SLIP39 words joined by single spaces.
    const QStringList words = SLIP39::wordlist().mid(0, 33);
    EXPECT_EQ(qrTexts(home.file("sample.png")), QStringList({words.join(' ')}));
}

TEST(SelfTests, SamplePageAtAPathWithoutAnExtension)
{
    TempDir home;
    const SubprocessResult r = runApp({"--sample-page", home.file("sample")}, home.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stdoutText(), "qr ok\n");
    // The PDF goes to the exact path given, with no extension added, and the images take "sample"
    // as their stem.
    EXPECT_TRUE(readFile(home.file("sample")).startsWith("%PDF"));
    EXPECT_EQ(QImage(home.file("sample.page.png")).size(), QSize(1190, 1684));
    EXPECT_EQ(qrTexts(home.file("sample.png")).size(), 1);
}

// Run by the suite inside a private keyring session (tests/support/with-keyring).
TEST(SelfTestsKeyring, ProbeStoresListsReadsAndRemovesItsItemTwice)
{
    if (!qEnvironmentVariableIsSet("VEMRA_TEST_KEYRING")) GTEST_SKIP() << "runs in a keyring session of its own";
    TempDir home;
    Environment environment;
    // The child needs the same bus address and runtime folder to reach the private keyring.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
        environment.insert(name, qEnvironmentVariable(name));
    // A second run proves the first removed its item: otherwise the listing would count 2.
    for (int run = 0; run < 2; ++run) {
        const SubprocessResult r = runApp({"--keychain-probe"}, home.path(), environment);
        EXPECT_EQ(r.status, 0);
        // SkipEmptyParts drops the empty part after the trailing newline, so here two lines give a
        // size of 2.
        const QStringList lines = r.stdoutText().split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r.stdoutText().toStdString();
        EXPECT_TRUE(lines[0].startsWith("access group: ")) << lines[0].toStdString();
        EXPECT_NE(lines[0], "access group: none");
        EXPECT_EQ(lines[1], "stored, listed 1, read back probe, removed");
    }
    // Both runs together leave no item of the backup keychain behind.
    EXPECT_TRUE(BackupKeychain::items().empty());
}

}  // namespace
}  // namespace vemra::test
