#include "core/scan/read/DocumentText.h"
#include "core/scan/read/OCR.h"
#include "core/scan/read/RtfReader.h"
#include "core/scan/read/TextExtractor.h"

#include "Fixtures.h"
#include "ScanPrint.h"
#include "TestExtraction.h"
#include "support/Eventually.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace vemra;
using namespace vemra::test;

namespace {

// Spelt without 1/l/I and 0/O, which recognition confuses.
const QString printedPassword = QStringLiteral("Hd7bQ2eR9tAf");

TextExtractor::Options helper() { return testExtraction(); }

void writeScript(const QString& path, const QByteArray& body) { writeFile(path, "#!/bin/sh\n" + body + "\n", 0755); }

QByteArray procFile(pid_t pid, const char* name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// This process's children that run the document helper.
std::vector<pid_t> helperProcesses()
{
    std::vector<pid_t> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || procFile(pid, "comm").trimmed() != "vemra-extract") continue;
        // "pid (comm) state ppid ...": the name cannot hold ") " here.
        const QList<QByteArray> fields = procFile(pid, "stat").split(' ');
        if (fields.size() > 3 && fields[3].toInt() == ::getpid()) out.push_back(pid);
    }
    return out;
}

// Threads of a helper besides its first that bear its name. Qt's pool names
// its threads before they take any work, and a thread that is ending reads an
// empty name, so once recognition is over these are OpenMP's workers, which
// it keeps for the process's life.
qsizetype openMPWorkersOf(pid_t pid)
{
    qsizetype n = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        n += task.toInt() != pid && procFile(pid, qPrintable("task/" + task + "/comm")).trimmed() == "vemra-extract";
    return n;
}

}  // namespace

TEST(TextExtractor, PlainTextLimitsAndDecoding)
{
    TempDir dir;
    TextExtractor extractor(helper());
    const qint64 limit = TextExtractor::maximumTextBytes;
    writeFile(dir.file("at.txt"), QByteArray(limit, 'a'));
    writeFile(dir.file("over.TXT"), QByteArray(limit + 1, 'a'));
    EXPECT_EQ(extractor.extract(dir.file("at.txt"), limit, false)->text.size(), limit);
    EXPECT_FALSE(extractor.extract(dir.file("over.TXT"), limit + 1, false));
    // The walk's size decides; a file that grew past it is still not read beyond the limit.
    EXPECT_FALSE(extractor.extract(dir.file("over.TXT"), limit, false));

    QByteArray nulAt8191(9000, 'x'), nulAt8192(9000, 'x');
    nulAt8191[8191] = '\0';
    nulAt8192[8192] = '\0';
    writeFile(dir.file("a"), nulAt8191);
    writeFile(dir.file("b"), nulAt8192);
    writeFile(dir.file("zeros.txt"), QByteArray(5000, '\0'));
    EXPECT_FALSE(extractor.extract(dir.file("a"), 9000, false));
    EXPECT_TRUE(extractor.extract(dir.file("b"), 9000, false));
    EXPECT_FALSE(extractor.extract(dir.file("zeros.txt"), 5000, false));

    writeFile(dir.file("latin1.txt"), "caf\xe9 password: Gr\xfcn3Tee!");
    EXPECT_EQ(extractor.text(dir.file("latin1.txt"), 24), QString::fromUtf8("caf\u00e9 password: Gr\u00fcn3Tee!"));
    writeFile(dir.file("bom.env"), "\xEF\xBB\xBFTOKEN=abc\r\nx\ry");
    EXPECT_EQ(extractor.text(dir.file("bom.env"), 16), "TOKEN=abc\r\nx\ry");

    writeFile(dir.file("report.docx"), "password: Tr0ub4dor&3x");
    EXPECT_FALSE(extractor.extract(dir.file("report.docx"), 22, true));
    // A ".key" file is text unless it is a presentation: a zip archive.
    writeFile(dir.file("server.key"), "password: Tr0ub4dor&3x");
    writeFile(dir.file("deck.key"), QByteArray("PK\x03\x04password: Tr0ub4dor&3x", 26));
    EXPECT_EQ(extractor.text(dir.file("server.key"), 22), "password: Tr0ub4dor&3x");
    EXPECT_FALSE(extractor.extract(dir.file("deck.key"), 26, true));
}

TEST(TextExtractor, WayAndLimitsByExtension)
{
    using Way = TextExtractor::Way;
    struct Case {
        QString ext;
        qint64 size;
        bool images;
        Way way;
    } cases[] = {
        {"png", 20'000'000, true, Way::image}, {"png", 20'000'001, true, Way::none}, {"png", 10, false, Way::none},
        {"heic", 10, true, Way::image},        {"rtf", 8'000'000, false, Way::rtf},  {"rtf", 8'000'001, false, Way::none},
        {"pdf", 8'000'000, false, Way::pdf},   {"pdf", 8'000'001, true, Way::none},  {"rtfd", 1, true, Way::none},
        {"", 1'000'000, false, Way::plain},    {"txt", 1'000'001, false, Way::none},
    };
    for (const auto& c : cases) EXPECT_EQ(TextExtractor::wayFor(c.ext, c.size, c.images), c.way) << c.ext << c.size;
    EXPECT_EQ(pathExtension(".env"), "");
    EXPECT_EQ(pathExtension("a.tar.GZ"), "GZ");
    EXPECT_EQ(pathExtension("noext"), "");
}

TEST(RtfReader, ControlWordsGroupsAndEscapes)
{
    const char* rtf = R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Helvetica;}}{\colortbl;\red0\green0\blue0;}
{\*\generator Writer;}\f0\fs24 user: bob\par
password: caf\'e9\u8364?x\tab end\line
{\b bold} \{braces\} \\ back{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}\par
})";
    EXPECT_EQ(RtfReader::plainText(rtf), QString::fromUtf8("user: bob\npassword: caf\u00e9\u20acx\tend\nbold {braces} \\ backlink\n"));
    EXPECT_FALSE(RtfReader::plainText("plain text, not rtf"));

    // Deep nesting is read without recursion; the text inside still comes out.
    std::string deep = "{\\rtf1 ";
    deep += std::string(200000, '{') + "deep: Tr0ub4dor&3x" + std::string(200000, '}') + "}";
    EXPECT_EQ(RtfReader::plainText(deep), "deep: Tr0ub4dor&3x");
    std::string unbalanced = "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + std::string(50, '}') + "y";
    EXPECT_EQ(RtfReader::plainText(unbalanced), "xy");
}

TEST(OCR, LinesGroupAgainstTheFirstPiece)
{
    using OCR::Block;
    // Middles 0.80 and 0.77 with height 0.1: within 0.6 x 0.1, one line, left to right.
    EXPECT_EQ(OCR::lines({{"world", QRectF(0.5, 0.72, 0.2, 0.1)}, {"hello", QRectF(0.1, 0.75, 0.2, 0.1)}}), QStringList{"hello world"});
    // A difference of exactly 0.6 x height starts a new line.
    EXPECT_EQ(OCR::lines({{"a", QRectF(0.1, 0.5, 0.1, 0.25)}, {"b", QRectF(0.3, 0.35, 0.1, 0.25)}}), (QStringList{"a", "b"}));
    // A slanted row: close to its neighbour but drifted from the first piece.
    EXPECT_EQ(OCR::lines({{"a", QRectF(0.0, 0.50, 0.1, 0.1)}, {"b", QRectF(0.2, 0.455, 0.1, 0.1)}, {"c", QRectF(0.4, 0.41, 0.1, 0.1)}}),
              (QStringList{"a b", "c"}));
    EXPECT_EQ(OCR::upscaleFactor(1200, 300), 2);
    EXPECT_EQ(OCR::upscaleFactor(1201, 300), 1);
    EXPECT_EQ(OCR::upscaleFactor(150, 80), 16);
    EXPECT_EQ(OCR::upscaleFactor(1600, 10), 1);
}

TEST(TextExtractor, PdfTextLayerImageOnlyPdfAndPng)
{
    TempDir dir;
    TextExtractor extractor(helper());
    const QString line = "password: " + printedPassword;

    writeFile(dir.file("layer.pdf"), pdfWithText(line));
    auto layer = extractor.extract(dir.file("layer.pdf"), QFileInfo(dir.file("layer.pdf")).size(), false);
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->fromImage);
    EXPECT_TRUE(layer->text.contains(line)) << layer->text;

    writeFile(dir.file("scan.pdf"), pdfWithImageOf(line));
    const qint64 scanSize = QFileInfo(dir.file("scan.pdf")).size();
    EXPECT_FALSE(extractor.extract(dir.file("scan.pdf"), scanSize, false));
    auto scanned = extractor.extract(dir.file("scan.pdf"), scanSize, true);
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(scanned->fromImage);
    EXPECT_TRUE(scanned->text.contains(printedPassword)) << scanned->text;

    writeFile(dir.file("shot.PNG"), png(textImage(line)));
    const qint64 pngSize = QFileInfo(dir.file("shot.PNG")).size();
    EXPECT_FALSE(extractor.extract(dir.file("shot.PNG"), pngSize, false));
    auto shot = extractor.extract(dir.file("shot.PNG"), pngSize, true);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->fromImage);
    EXPECT_TRUE(shot->text.contains(printedPassword)) << shot->text;
}

TEST(TextExtractor, HostileDocumentsGiveNoText)
{
    TempDir dir;
    TextExtractor extractor(helper());
    QByteArray noise(30000, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    const QByteArray goodPdf = pdfWithText("password: " + printedPassword);
    const QByteArray encryptedPdf =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
        "4 0 obj<</Filter/Standard/V 1/R 2/Length 40/P -4/O(0123456789abcdef0123456789abcdef)"
        "/U(fedcba9876543210fedcba9876543210)>>endobj\n"
        "trailer<</Root 1 0 R/Encrypt 4 0 R/ID[<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]>>\n%%EOF\n";
    struct Case {
        QString name;
        QByteArray bytes;
    } cases[] = {
        {"noise.pdf", noise},
        {"noise.png", noise},
        {"noise.heic", QByteArray("\0\0\0\x18" "ftypheic", 12) + noise},
        {"truncated.pdf", goodPdf.left(goodPdf.size() / 2)},
        {"locked.pdf", encryptedPdf},
        {"bomb.png", pngClaiming(100000, 100000)},
        {"tiny.png", png(textImage("password: " + printedPassword, 119, 500))},
        {"empty.pdf", ""},
    };
    for (const auto& c : cases) {
        writeFile(dir.file(c.name), c.bytes);
        EXPECT_FALSE(extractor.extract(dir.file(c.name), c.bytes.size(), true)) << c.name;
    }
    // The helper survived all of that: a good file still reads.
    writeFile(dir.file("good.pdf"), goodPdf);
    EXPECT_TRUE(extractor.extract(dir.file("good.pdf"), goodPdf.size(), true));
}

TEST(TextExtractor, HelperThatCrashesOrHangsCostsOnlyThatFile)
{
    TempDir dir;
    writeFile(dir.file("doc.pdf"), pdfWithText("password: " + printedPassword));
    writeScript(dir.file("crash"), "kill -SEGV $$");
    writeScript(dir.file("hang"), "exec sleep 30");
    writeScript(dir.file("babble"), "head -c 100000 /dev/urandom");
    for (const char* name : {"crash", "hang", "babble", "missing"}) {
        TextExtractor extractor(TextExtractor::Options{dir.file(name), 500});
        EXPECT_FALSE(extractor.extract(dir.file("doc.pdf"), QFileInfo(dir.file("doc.pdf")).size(), true)) << name;
        EXPECT_FALSE(extractor.extract(dir.file("doc.pdf"), QFileInfo(dir.file("doc.pdf")).size(), true)) << name;
    }
}

TEST(DocumentText, ImagesAreBoundedBeforeDecoding)
{
    EXPECT_FALSE(OCR::decodeImage(pngClaiming(100000, 100000)));
    EXPECT_FALSE(OCR::decodeImage(pngClaiming(8000, 7000)));  // 56 megapixels
    const auto ok = OCR::decodeImage(png(textImage("x", 300, 100)));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), QSize(300, 100));
}

TEST(TextExtractor, DocumentLimitsAreInclusive)
{
    TempDir dir;
    TextExtractor extractor(helper());
    const QString line = "password: " + printedPassword;
    struct Case {
        QString name;
        QByteArray content;
        qint64 limit;
    } cases[] = {
        {"doc.pdf", pdfWithText(line), TextExtractor::maximumDocumentBytes},
        {"doc.rtf", "{\\rtf1\\ansi " + line.toUtf8() + "\\par}", TextExtractor::maximumDocumentBytes},
        {"shot.png", png(textImage(line)), OCR::maximumImageBytes},
    };
    for (const auto& c : cases) {
        // Trailing padding that every reader passes over.
        const char pad = c.name.endsWith("rtf") ? ' ' : '\n';
        writeFile(dir.file(c.name), c.content + QByteArray(c.limit - c.content.size(), pad));
        const auto atLimit = extractor.extract(dir.file(c.name), c.limit, true);
        ASSERT_TRUE(atLimit) << c.name;
        EXPECT_TRUE(atLimit->text.contains(printedPassword)) << c.name << atLimit->text;
        writeFile(dir.file(c.name), c.content + QByteArray(c.limit + 1 - c.content.size(), pad));
        EXPECT_FALSE(extractor.extract(dir.file(c.name), c.limit + 1, true)) << c.name;
    }
}

TEST(DocumentText, EveryImageFormatDecodesItsFirstFrame)
{
    const QImage image = textImage("x", 300, 100);
    // Qt reads GIF but cannot write it, so it is left out here.
    for (const char* format : {"PNG", "JPEG", "BMP", "TIFF", "WEBP"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, format)) << format;
        const auto decoded = OCR::decodeImage(bytes);
        ASSERT_TRUE(decoded) << format;
        EXPECT_EQ(decoded->size(), QSize(300, 100)) << format;
    }
}

TEST(TextExtractor, RecognitionRunsOnOneThread)
{
    // Whatever limit the scanner itself runs with, the helper gets one.
    const QByteArray inherited = qgetenv("OMP_THREAD_LIMIT");
    qputenv("OMP_THREAD_LIMIT", "64");
    TempDir dir;
    const QString file = dir.file("shot.png");
    writeFile(file, png(textImage("password: " + printedPassword)));
    TextExtractor extractor(helper());
    const std::optional<ExtractedText> result = extractor.extract(file, QFileInfo(file).size(), true);
    if (inherited.isNull()) qunsetenv("OMP_THREAD_LIMIT");
    else qputenv("OMP_THREAD_LIMIT", inherited);

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->text.contains(printedPassword)) << result->text;
    // The helper stays for the next file.
    const std::vector<pid_t> helpers = helperProcesses();
    ASSERT_EQ(helpers.size(), 1u);
    const QList<QByteArray> environment = procFile(helpers[0], "environ").split('\0');
    EXPECT_TRUE(environment.contains("OMP_THREAD_LIMIT=1"));
    EXPECT_FALSE(environment.contains("OMP_THREAD_LIMIT=64"));
    EXPECT_TRUE(eventually([&] { return openMPWorkersOf(helpers[0]) == 0; })) << openMPWorkersOf(helpers[0]);
}
