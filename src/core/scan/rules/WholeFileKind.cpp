#include "core/scan/Detectors.h"

#include "KeyBlocks.h"
#include "core/scan/read/FileRead.h"

#include <algorithm>

// Files that are secrets as a whole: key files, password databases, client
// files, certificate stores.
namespace vemra::Detectors {

namespace {

QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

}  // namespace

NameVerdict wholeFileKindByName(const QString& fileName, qint64 size)
{
    const QString name = fileName.toLower();
    const QString ext = extensionOf(fileName);
    if (ext == QLatin1String("kdbx") || ext == QLatin1String("kdb")) return {true, CandidateKind::keepassDatabase};
    if (ext == QLatin1String("p12") || ext == QLatin1String("pfx") || ext == QLatin1String("jks") || ext == QLatin1String("keystore"))
        return {true, CandidateKind::certificateBundle};
    if (name.startsWith(QLatin1String("client_secret")) && ext == QLatin1String("json")) return {true, CandidateKind::oauthClient};
    if (size > maximumWholeFileBytes) return {true, std::nullopt};
    return {false, std::nullopt};
}

std::optional<CandidateKind> wholeFileKindByContent(const QString& fileName, std::optional<std::string_view> contents)
{
    if (!contents) return std::nullopt;
    // The marks looked for are ASCII, which decoding leaves as it is: they
    // are looked for in the bytes, not in a decoded copy made for every file.
    const std::string_view head = contents->substr(0, 4096);
    const auto holds = [&](std::string_view mark) { return head.find(mark) != std::string_view::npos; };
    const QString ext = extensionOf(fileName);
    // A key inside a note or a program is a finding of its block alone; a
    // JSON file that holds a key is a credential file as a whole.
    if (holds("PRIVATE KEY") && (ext == QLatin1String("json") || keyBlocks::onlyKeyMaterial(*contents))) return CandidateKind::privateKey;
    if (ext == QLatin1String("ppk")) return CandidateKind::privateKey;
    if (holds(ageIdentityHeader)) return CandidateKind::privateKey;
    if (ext == QLatin1String("json") && holds("\"client_secret\"")) return CandidateKind::oauthClient;
    return std::nullopt;
}

std::optional<CandidateKind> wholeFileKind(const QString& path, qint64 size)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const NameVerdict verdict = wholeFileKindByName(name, size);
    if (verdict.settled) return verdict.kind;
    const auto contents = fileRead::readRegularFile(path, maximumWholeFileBytes);
    if (!contents) return std::nullopt;
    return wholeFileKindByContent(name, std::string_view(contents->data(), contents->size()));
}

}  // namespace vemra::Detectors
