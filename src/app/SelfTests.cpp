/*
 * Implements command-line self-tests. One is a keychain round trip that stores, lists, reads back
 * and removes a probe item. The other renders a sample trusted-circle share as a PDF, a page image
 * and a QR image, then reads the QR back and compares it. Results are printed as lines on standard
 * output, and run() chooses the test from the arguments.
 */
#include "SelfTests.h"

#include "app/pages/TrustedPage.h"
#include "app/pages/TrustedPrinting.h"
#include "core/Bytes.h"
#include "core/Text.h"
#include "core/backup/BackupKeychain.h"
#include "core/trusted/SLIP39.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <exception>

namespace vemra::selftest {

namespace {

void printLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed at once, so the line shows even if the process ends right after.
    std::fflush(stdout);
}

void keychainProbe()
{
    printLine(QStringLiteral("access group: ") + BackupKeychain::accessGroup().value_or(QStringLiteral("none")));
    const QString recipient = QStringLiteral("age1probe");
    try {
        BackupKeychain::store(toBytes(QByteArrayView("probe")), recipient, QStringLiteral("Vemra probe"));
        // The count includes the probe just stored as well as any items already present.
        const size_t count = BackupKeychain::items().size();
        const std::optional<Bytes> read = BackupKeychain::identity(recipient);
        // Removed before reporting, so the probe never stays in the keychain after a successful
        // run.
        BackupKeychain::remove(recipient);
        printLine(QStringLiteral("stored, listed %1, read back %2, removed")
                      .arg(count)
                      .arg(read ? text::decodeLossy(view(*read)) : QStringLiteral("nothing")));
    } catch (const std::exception& e) {
        // A test item left behind would list as a backup key.
        try {
            BackupKeychain::remove(recipient);
        } catch (...) {
        }
        printLine(QStringLiteral("probe failed: ") + QString::fromUtf8(e.what()));
    }
}

bool write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QString withExtension(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot (dot == 0) stays part of the stem. Example: "out/share.pdf" with "page.png"
    // gives "out/share.page.png", and ".hidden" gives ".hidden.page.png".
    const QString stem = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(stem + QLatin1Char('.') + extension);
}

void samplePage(const QStringList& arguments, qsizetype at)
{
    TrustedCircle circle;
    for (const char* name : {"Alex Example", "Sam Sample", "Robin Demo"})
        circle.people.push_back(TrustedPerson::make(QString::fromLatin1(name)));
    circle.threshold = 2;
    circle.created = QDateTime::currentDateTimeUtc();
    circle.backupRecipient = QStringLiteral("age1sample");
    // The mnemonic is the first 33 words of the SLIP-39 wordlist joined by spaces, so every run
    // uses the same text.
    const TrustedShare share{circle.people[1], SLIP39::wordlist().mid(0, 33).join(QLatin1Char(' '))};

    // run() has already checked that a value follows --sample-page.
    const QString path = QFileInfo(arguments.at(at + 1)).absoluteFilePath();
    const qsizetype owner = arguments.indexOf(QStringLiteral("--owner"));
    // Set before pdf() and owner() are called, so both see the override.
    if (owner >= 0 && owner + 1 < arguments.size()) TrustedPrinting::setOwnerOverride(arguments.at(owner + 1));

    // The PDF goes to PATH itself, but only when the renderer returns one.
    if (const auto pdf = TrustedPrinting::pdf(share, circle)) write(path, *pdf);

    const TrustedPage page(share, circle, TrustedPrinting::owner(), QColor(Qt::black), QColor::fromRgbF(0.38, 0.38, 0.38),
                           QColor::fromRgbF(0.8, 0.8, 0.8));
    // Twice the page size with the painter scaled by 2, giving two pixels per page unit.
    QImage image(int(TrustedPage::width * 2), int(TrustedPage::height * 2), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // Scoped so painting ends before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2, 2);
        page.paint(painter);
    }
    image.save(withExtension(path, QStringLiteral("page.png")), "PNG");

    // Without a QR image the test ends with nothing printed.
    const std::optional<QImage> qr = TrustedPrinting::qr(share.mnemonic);
    if (!qr) return;
    const QString qrPath = withExtension(path, QStringLiteral("png"));
    qr->save(qrPath, "PNG");
    const QStringList read = TrustedPrinting::mnemonics(qrPath);
    // Passes only when exactly one mnemonic is read back and it equals the share's.
    if (read == QStringList{share.mnemonic}) {
        printLine(QStringLiteral("qr ok"));
        return;
    }
    QStringList quoted;
    // Quoted so that empty or blank readings stay visible in the output.
    for (const QString& s : read) quoted << QLatin1Char('"') + s + QLatin1Char('"');
    printLine(QStringLiteral("qr mismatch: [") + quoted.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

}  // namespace

bool run(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--keychain-probe"))) {
        keychainProbe();
        return true;
    }
    const qsizetype at = arguments.indexOf(QStringLiteral("--sample-page"));
    // Without a value after --sample-page no self-test runs, and the launch goes on normally.
    if (at < 0 || at + 1 >= arguments.size()) return false;
    samplePage(arguments, at);
    return true;
}

}  // namespace vemra::selftest
