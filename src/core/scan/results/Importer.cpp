#include "Importer.h"

#include "core/scan/Detectors.h"
#include "core/scan/nets/ContextWindow.h"
#include "core/scan/nets/SecretShapes.h"
#include "core/scan/read/FileRead.h"

#include "core/Environment.h"
#include "core/HomePath.h"
#include "core/Metadata.h"
#include "core/Secret.h"
#include "core/VemraError.h"

#include <QFile>
#include <QScopeGuard>

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace vemra {

namespace {

const QString changedSinceScan = QStringLiteral("the file changed since the scan. Scan again.");

// A candidate that stands for its whole file; a key found inside other text
// has a line and is found again in the text like any value.
bool isWholeFile(const ScanCandidate& candidate) { return candidateKind::isWholeFile(candidate.kind()) && !candidate.line(); }

Bytes takeBytes(std::string& data)
{
    Bytes out(data.begin(), data.end());
    OPENSSL_cleanse(data.data(), data.size());
    return out;
}

}  // namespace

Importer::Importer(Store store) : Importer(std::move(store), Options{}) {}

Importer::Importer(Store store, Options options)
    : store_(std::move(store)), options_(std::move(options)), extractor_(options_.extraction)
{
    if (options_.home.isEmpty()) options_.home = userHomeFolder();
}

QString Importer::abbreviated(const QString& path, const QString& home) { return abbreviatedHome(path, home); }

EntryName Importer::accept(const ScanCandidate& candidate, const QString& name, const Fields& extraFields,
                           const std::optional<QString>& description, const std::optional<Bytes>& valueOverride)
{
    const EntryName entry(name);
    if (store_.exists(entry)) throw VemraError::alreadyExists(QStringLiteral("entry ") + entry.value());
    // A whole file (a key store may be large) goes through age without being
    // held in memory; a value found in text is small.
    std::optional<Secret> secret;
    if (valueOverride) secret.emplace(*valueOverride);
    else if (!isWholeFile(candidate)) secret.emplace(value(candidate));
    else checkWholeFile(candidate);

    Metadata metadata;
    metadata.set(QStringLiteral("imported_from"), abbreviated(candidate.path(), options_.home));
    // The labels as a scan keeps them, also those of a scan saved before it
    // kept less: none that its lines, which the card shows, do not show.
    const Labels labels = contextWindow::shown(secretShapes::kept(candidate.labels()), candidate.context());
    for (auto it = labels.begin(); it != labels.end(); ++it)
        if (it.key() != QStringLiteral("key") && it.key() != QStringLiteral("source")) metadata.set(it.key(), it.value());
    if (isWholeFile(candidate)) metadata.set(Metadata::filename, candidate.fileName());
    if (description && !description->isEmpty()) metadata.set(Metadata::description, *description);
    for (const auto& [key, fieldValue] : extraFields)
        if (!fieldValue.isEmpty()) metadata.set(key, fieldValue);

    // create, not write: an entry made meanwhile by someone else stays as it is.
    if (secret)
        store_.create(entry, *secret, metadata);
    else
        store_.createStreamed(entry, [&](int fd, const QString& recipients) { streamFile(candidate, fd, recipients); }, metadata);
    if (options_.audit)
        options_.audit->audit.record(options_.audit->caller, QStringLiteral("import"), entry.value(), candidate.path(),
                                     candidateKind::rawValue(candidate.kind()));
    return entry;
}

void Importer::checkWholeFile(const ScanCandidate& candidate) const
{
    const QString& path = candidate.path();
    const std::optional<long long> size = fileRead::regularFileSize(path);
    if (!size) throw VemraError::io(QStringLiteral("cannot read ") + path);
    if (Detectors::wholeFileKind(path, *size) != candidate.kind() ||
        QString::number(*size) + QStringLiteral(" bytes") != candidate.masked())
        throw VemraError::io(changedSinceScan);
}

void Importer::streamFile(const ScanCandidate& candidate, int output, const QString& recipients) const
{
    const QString& path = candidate.path();
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct ::stat before {};
    if (fd < 0 || ::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        if (fd >= 0) ::close(fd);
        throw VemraError::io(QStringLiteral("cannot read ") + path);
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    // The file the scan saw: still of its kind and of its size.
    if (Detectors::wholeFileKind(path, before.st_size) != candidate.kind() ||
        QString::number(before.st_size) + QStringLiteral(" bytes") != candidate.masked())
        throw VemraError::io(changedSinceScan);
    store_.age().encrypt(fd, output, recipients);
    struct ::stat after {};
    if (::fstat(fd, &after) != 0 || after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        throw VemraError::io(changedSinceScan);
}

Bytes Importer::value(const ScanCandidate& candidate)
{
    const QString& path = candidate.path();
    if (isWholeFile(candidate)) {
        auto bytes = fileRead::readRegularFile(path, std::numeric_limits<size_t>::max() - 1);
        if (!bytes) throw VemraError::io(QStringLiteral("cannot read ") + path);
        return takeBytes(*bytes);
    }

    // Read exactly as the scanner reads, images included, so lines match.
    const QString fileName = candidate.fileName();
    const qint64 size = fileRead::regularFileSize(path).value_or(0);
    const TextExtractor::Way way = TextExtractor::wayFor(pathExtension(fileName).toLower(), size, true);
    const qint64 limit = TextExtractor::limitFor(way);
    std::optional<std::string> bytes;
    if (way != TextExtractor::Way::none) bytes = fileRead::readRegularFile(path, size_t(limit));
    std::optional<TextExtractor::Utf8Text> text;
    if (bytes && qint64(bytes->size()) <= limit) text = extractor_.extractBytes(way, *bytes, true);
    if (!text) {
        if (bytes) OPENSSL_cleanse(bytes->data(), bytes->size());
        throw VemraError::io(QStringLiteral("cannot read ") + path + QStringLiteral(" as text"));
    }
    std::vector<Detection> detections;
    try {
        detections = Detectors::detect(text->text, fileName, text->fromImage);
    } catch (const RegexLimitError&) {
        // Not searched through: no finding could be told missing.
        OPENSSL_cleanse(text->owned.data(), text->owned.size());
        OPENSSL_cleanse(bytes->data(), bytes->size());
        throw VemraError::io(QStringLiteral("cannot read ") + path + QStringLiteral(" as text"));
    }
    OPENSSL_cleanse(text->owned.data(), text->owned.size());
    OPENSSL_cleanse(bytes->data(), bytes->size());

    // The finding on the candidate's line that gets its identifier, which
    // tells apart several of one kind there.
    const Detection* chosen = nullptr;
    const std::vector<int> occurrences = Detection::occurrences(detections);
    if (candidate.line())
        for (size_t k = 0; k < detections.size(); ++k)
            if (const Detection& d = detections[k]; d.line == *candidate.line() && d.kind == candidate.kind() &&
                                                    ScanCandidate::identifier(candidate.path(), d.line, d.kind, occurrences[k]) == candidate.id()) {
                chosen = &d;
                break;
            }
    if (!chosen) {
        // Moved lines are found by their masked value; two findings that both
        // fit could be either, so neither is taken.
        int matches = 0;
        for (const Detection& d : detections)
            if (d.kind == candidate.kind() && d.rendering() == candidate.masked()) {
                if (!chosen) chosen = &d;
                ++matches;
            }
        if (matches != 1) chosen = nullptr;
    }
    if (!chosen) throw VemraError::io(changedSinceScan);
    return toBytes(chosen->value);
}

}  // namespace vemra
