#pragma once

#include "core/scan/results/ScanCandidate.h"

#include <QString>

// The import screen's texts that are worked out from counts, and the ones
// that name the platform.
namespace vemra::views::importTexts {

// The texts that speak of the Mac where the original runs, in this
// platform's words: the same sentences, true here.
struct Adapted {
    const char* emptyExplanation;
    const char* diskDetail;
    const char* sealHandled;
};
inline constexpr Adapted adapted{
    // "this Mac" is this computer.
    "Vemra reads text, Markdown, RTF and PDF files and lists passwords, keys, tokens and recovery codes it recognises. "
    "Nothing leaves this computer, and no value is stored until you accept it.",
    // No disk access to grant here: folders it cannot read are skipped.
    "Adds system files and other users' folders, which hold nothing of yours and take long to walk.",
    // The quarantine's key is the one the confirmation prompt guards.
    "Everything found in this file is imported or skipped. Seal it so no plaintext stays behind. The sealed copy is "
    "encrypted to your confirmed key and waits in the Trash, where you can restore or delete it.",
};

// "1 file", "2 files".
inline QString counted(qsizetype count, const QString& one, const QString& many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

// "<f> files scanned  ·  <p> to review[  ·  <d> done]".
inline QString summary(const ScanResult& result)
{
    const qsizetype pending = result.pending().size();
    const qsizetype done = result.candidates.size() - pending;
    QStringList parts{counted(result.filesScanned, QStringLiteral("file"), QStringLiteral("files")) +
                          QStringLiteral(" scanned"),
                      QString::number(pending) + QStringLiteral(" to review")};
    if (done >= 1) parts << QString::number(done) + QStringLiteral(" done");
    return parts.join(QStringLiteral("  \u00B7  "));
}

// A file row's count: "done", "1 secret" or "<pending> of <total>".
inline QString fileCount(int pending, int total)
{
    if (pending == 0) return QStringLiteral("done");
    if (total == 1) return QStringLiteral("1 secret");
    return QStringLiteral("%1 of %2").arg(pending).arg(total);
}

// A file row's badge for a file that still holds imported values.
inline const QString toSealBadge = QStringLiteral("to seal");

inline QString progress(const ScanProgress& progress)
{
    return counted(progress.filesScanned, QStringLiteral("file"), QStringLiteral("files")) + QStringLiteral(", ") +
           counted(progress.candidates, QStringLiteral("candidate"), QStringLiteral("candidates"));
}

// The file review's badge, decided candidates counted.
inline QString secrets(qsizetype count)
{
    return counted(count, QStringLiteral("secret"), QStringLiteral("secrets"));
}

// Why sealing now skips what is still undecided.
inline QString sealPending(qsizetype pending)
{
    return QString::number(pending) + QStringLiteral(" secret") + (pending == 1 ? QStringLiteral(" is") : QStringLiteral("s are")) +
           QStringLiteral(" not reviewed yet. Sealing the file now marks ") +
           (pending == 1 ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" as skipped.");
}

}  // namespace vemra::views::importTexts
