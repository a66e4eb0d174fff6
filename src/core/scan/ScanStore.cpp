#include "ScanStore.h"

#include "SecretShapes.h"

#include "core/Bytes.h"
#include "core/FileIO.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra {

ScanStore::ScanStore(Paths paths, Age age) : paths_(std::move(paths)), age_(std::move(age)) {}

QString ScanStore::file() const { return paths_.root() + u'/' + fileName; }

void ScanStore::save(const ScanResult& result) const
{
    const Bytes sealed =
        age_.encrypt(toBytes(QByteArrayView(secretShapes::kept(result).toJsonBytes())), paths_.store() + QStringLiteral("/.age-recipients.meta"));
    FileIO::replaceFile(file(), view(sealed), 0600);
}

std::optional<ScanResult> ScanStore::load() const
{
    struct ::stat status {};
    if (::lstat(QFile::encodeName(file()).constData(), &status) != 0 && errno == ENOENT) return std::nullopt;
    const Bytes plaintext = age_.decrypt(file(), paths_.metadataIdentity(), std::nullopt);
    return secretShapes::kept(ScanResult::fromJsonBytes(toByteArray(plaintext)));
}

void ScanStore::clear() const noexcept { ::unlink(QFile::encodeName(file()).constData()); }

}  // namespace vemra
