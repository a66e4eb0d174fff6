#include "Scanner.h"

#include "Detectors.h"
#include "ScannerParts.h"
#include "core/EntryName.h"
#include "core/Text.h"
#include "core/scan/nets/ContextWindow.h"
#include "core/scan/nets/FoundPieces.h"
#include "core/scan/nets/SecretShapes.h"

#include <QHash>

// What a run's candidates become before a scan gives them out: every value
// found hidden wherever it stands, their lines and labels without a word
// shaped like a secret, and each a name of its own.
namespace vemra {

namespace scannerParts {

QString lastComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

void keepShapes(QList<ScanCandidate>& candidates, const QString& home)
{
    for (ScanCandidate& c : candidates) {
        ScanCandidate kept = contextWindow::bounded(secretShapes::kept(c));
        if (const Labels shown = contextWindow::shown(kept.labels(), kept.context()); shown != c.labels()) {
            Labels named = shown;
            named.remove(QStringLiteral("source"));
            kept = kept.hiding(kept.context(), shown, Scanner::suggestName(c.kind(), named, c.path(), home));
        }
        c = std::move(kept);
    }
}

}  // namespace scannerParts

using namespace scannerParts;

void Scanner::hideFoundElsewhere(QList<ScanCandidate>& candidates, std::vector<Detection>& found, int filesWithFindings) const
{
    if (filesWithFindings > 1) {
        for (Detection& d : found) d.spans.clear();
        const FoundPieces pieces(found);
        for (ScanCandidate& c : candidates) {
            // A "key" is the file's own words for the value (a variable's
            // name, a label), never a value of another file.
            Labels labels = c.labels();
            bool changed = pieces.hideIn(labels, false);
            const QString context = pieces.maskedElsewhere(c.context());
            // A label read from what is hidden now (a value written in
            // another notation) goes with it.
            for (auto it = labels.begin(); it != labels.end();) {
                const bool read = it.key() != QLatin1String("key") && it.key() != QLatin1String("key_id") && it.key() != QLatin1String("source");
                if (read && c.context().contains(it.value()) && !context.contains(it.value())) {
                    it = labels.erase(it);
                    changed = true;
                } else {
                    ++it;
                }
            }
            if (!changed && context == c.context()) continue;
            Labels named = labels;
            named.remove(QStringLiteral("source"));
            c = c.hiding(context, labels, changed ? suggestName(c.kind(), named, c.path(), home_) : c.suggestedName());
        }
    }
    // The values found are not kept beyond the run.
    found.clear();
    found.shrink_to_fit();
}

QStringList Scanner::distinctNames(QStringList names, QSet<QString> held)
{
    for (const QString& name : names) held.insert(name);
    QSet<QString> offered;
    // Where the numbers of each name go on: a file of thousands of findings
    // of one name costs each of them one look, not one per earlier one.
    QHash<QString, int> next;
    for (QString& name : names) {
        if (name.isEmpty() || !offered.contains(name)) {
            offered.insert(name);
            continue;
        }
        auto at = next.find(name);
        if (at == next.end()) at = next.insert(name, 2);
        int& n = at.value();
        while (held.contains(name + u'-' + QString::number(n))) ++n;
        name += u'-' + QString::number(n++);
        held.insert(name);
    }
    return names;
}

void Scanner::offerDistinctNames(QList<ScanCandidate>& candidates)
{
    QStringList names;
    for (const ScanCandidate& c : candidates) names.append(c.suggestedName());
    names = distinctNames(std::move(names));
    for (qsizetype k = 0; k < candidates.size(); ++k) candidates[k].setSuggestedName(names[k]);
}

QString Scanner::slug(const QString& text)
{
    const QString lowered = text::trimmedWhitespace(text.toLower());
    QString out;
    for (char32_t c : lowered.toUcs4()) {
        const auto category = QChar::category(c);
        const bool alphanumeric = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
                                  (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        if (alphanumeric || c == U'-' || c == U'_' || c == U'.' || c == U'@' || c == U'+')
            out.append(QString::fromUcs4(&c, 1));
        else
            out.append(u'-');
    }
    // A name's component may not start with a dot (".netrc" is netrc) and
    // has a length limit.
    qsizetype begin = 0, end = out.size();
    while (begin < end && (out[begin] == u'-' || out[begin] == u'.')) ++begin;
    while (end > begin && out[end - 1] == u'-') --end;
    out = out.mid(begin, end - begin);
    while (out.toUtf8().size() > EntryName::maxComponentBytes) out.chop(out.back().isLowSurrogate() ? 2 : 1);
    return out.isEmpty() ? QStringLiteral("item") : out;
}

namespace {

QString nameFor(CandidateKind kind, const QString& stem, const QString& folder, const std::optional<QString>& host,
                const std::optional<QString>& user, const std::optional<QString>& key)
{
    switch (kind) {
    case CandidateKind::awsAccessKey: return QStringLiteral("access/aws/") + user.value_or(stem);
    case CandidateKind::apiToken: return QStringLiteral("access/") + host.value_or(stem) + u'/' + key.value_or(QStringLiteral("token"));
    case CandidateKind::password: return QStringLiteral("accounts/") + host.value_or(stem) + u'/' + user.value_or(QStringLiteral("login"));
    case CandidateKind::recoveryCodes: return QStringLiteral("recovery/") + host.value_or(stem);
    case CandidateKind::envPair: return QStringLiteral("access/") + folder + u'/' + key.value_or(QStringLiteral("secret"));
    case CandidateKind::privateKey: return QStringLiteral("keys/") + stem + QStringLiteral("/private");
    case CandidateKind::keepassDatabase:
    case CandidateKind::oauthClient:
    case CandidateKind::certificateBundle: return QStringLiteral("files/") + stem;
    }
    return QStringLiteral("files/") + stem;
}

}  // namespace

QString Scanner::suggestName(CandidateKind kind, const Labels& labels, const QString& filePath, const QString& /*home*/)
{
    const QString fileName = lastComponent(filePath);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = slug(dot > 0 ? fileName.left(dot) : fileName);
    QString parent = filePath.left(filePath.size() - fileName.size());
    while (parent.endsWith(u'/')) parent.chop(1);
    const QString folder = slug(lastComponent(parent));
    std::optional<QString> host;
    if (const QString named = Detectors::urlHost(labels.value(QStringLiteral("url"))); !named.isEmpty()) host = slug(named);
    if (!host && labels.contains(QStringLiteral("host"))) host = slug(labels.value(QStringLiteral("host")));
    std::optional<QString> user, key;
    if (labels.contains(QStringLiteral("username"))) user = slug(labels.value(QStringLiteral("username")));
    if (labels.contains(QStringLiteral("key"))) key = slug(labels.value(QStringLiteral("key")));

    QString name = nameFor(kind, stem, folder, host, user, key);
    // Nor may a name end as a metadata file's does.
    if (name.endsWith(QLatin1String(".meta"))) name[name.size() - 5] = u'-';
    return name;
}

}  // namespace vemra
