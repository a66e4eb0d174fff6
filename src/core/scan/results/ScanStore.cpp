#include "ScanStore.h"

#include "core/scan/nets/ContextWindow.h"
#include "core/scan/nets/SecretShapes.h"

#include "core/Bytes.h"
#include "core/EntryName.h"
#include "core/FileIO.h"
#include "core/MemoryFile.h"
#include "core/VemraError.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

ScanStore::ScanStore(Paths paths, Age age) : paths_(std::move(paths)), age_(std::move(age)) {}

QString ScanStore::file() const { return paths_.root() + u'/' + fileName; }

namespace {

// The result as a scan and its import write it, whoever made it: no context
// longer than a scan keeps, so that what is saved loads again.
ScanResult asKept(ScanResult result)
{
    result = secretShapes::kept(std::move(result));
    for (ScanCandidate& c : result.candidates) c = contextWindow::bounded(c);
    return result;
}

// What no scan or import writes, refused whole: a decision for no candidate
// of the scan, or one that imported under no entry's name ("../../x"), and
// a context longer than a scan keeps. Throws ScanDecodingError.
void checkAsWritten(const ScanResult& result)
{
    QSet<QString> ids;
    for (const ScanCandidate& c : result.candidates) {
        ids.insert(c.id());
        if (c.context().size() > contextWindow::longestContext(c.lineCount()))
            throw ScanDecodingError(QStringLiteral("The context of candidate %1 is longer than a scan writes.").arg(c.id()).toStdString());
    }
    for (auto it = result.decisions.cbegin(); it != result.decisions.cend(); ++it) {
        if (!ids.contains(it.key()))
            throw ScanDecodingError(QStringLiteral("A decision is for no candidate of the scan.").toStdString());
        if (it->kind == CandidateDecision::Kind::imported && !EntryName::stored(it->entry))
            throw ScanDecodingError(QStringLiteral("The decision for candidate %1 names no valid entry.").arg(it.key()).toStdString());
    }
}

}  // namespace

void ScanStore::save(const ScanResult& result) const
{
    const Bytes sealed = age_.encrypt(toBytes(QByteArrayView(asKept(result).toJsonBytes())), paths_.store() + QStringLiteral("/.age-recipients.meta"));
    FileIO::replaceFile(file(), view(sealed), 0600);
}

std::optional<ScanResult> ScanStore::load() const
{
    // Read as a file anybody may have put there: a link, a pipe or a device
    // in its place is refused, not followed or waited on, and so is one too
    // large for any scan.
    const FileIO::SmallFile sealed = FileIO::readSmallFile(file(), maxFileBytes);
    switch (sealed.state) {
    case FileIO::SmallFile::missing: return std::nullopt;
    case FileIO::SmallFile::unreadable:
        throw VemraError::io(QStringLiteral("cannot read %1: %2").arg(file(), QString::fromLocal8Bit(std::strerror(sealed.error))));
    case FileIO::SmallFile::unusable:
        throw VemraError::io(S_ISREG(sealed.type) ? QStringLiteral("%1 is larger than any saved scan").arg(file())
                                                  : QStringLiteral("%1 is not a regular file").arg(file()));
    case FileIO::SmallFile::read: break;
    }
    const MemoryFile copy = MemoryFile::sealed("scan", QByteArrayView(sealed.bytes));
    const Bytes plaintext = age_.decrypt({copy, file()}, paths_.metadataIdentity(), std::nullopt);
    ScanResult result = ScanResult::fromJsonBytes(toByteArray(plaintext));
    checkAsWritten(result);
    return secretShapes::kept(std::move(result));
}

void ScanStore::clear() const noexcept { ::unlink(QFile::encodeName(file()).constData()); }

}  // namespace vemra
