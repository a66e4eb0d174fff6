/*
 * Reads, writes and removes the JSON journal of a backup key replacement kept in the vault root.
 * load reports whether the file is there apart from its bytes, so callers can tell "no journal"
 * from "journal that cannot be used": pending turns a bad journal into an empty PendingRotation
 * that still blocks, while read throws. write replaces the whole file with mode 0600, remove
 * unlinks it and syncs the root, and sweep clears what a killed write left beside it.
 */
#include "RotationJournal.h"

#include "BackupStrings.h"
#include "FileTree.h"
#include "core/FileIO.h"
#include "core/FileWalk.h"
#include "core/VemraError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace vemra::RotationJournal {

namespace {

const QString fileName = QStringLiteral(".backup-key-rotation");

std::optional<Record> parse(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Invalid JSON or a top-level array gives none, and so does any document without both
    // recipients and oldSealedToNew.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    Record record;
    record.rotation.oldRecipient = object.value(QStringLiteral("oldRecipient")).toString();
    record.rotation.newRecipient = object.value(QStringLiteral("newRecipient")).toString();
    const QDateTime started =
        QDateTime::fromString(object.value(QStringLiteral("started")).toString(), Qt::ISODate);
    // A missing or unparseable "started" leaves the time unset instead of rejecting the journal.
    if (started.isValid()) record.rotation.started = started.toUTC();
    record.oldSealedToNew =
        QByteArray::fromBase64(object.value(QStringLiteral("oldSealedToNew")).toString().toLatin1());
    record.newSealedToOld =
        QByteArray::fromBase64(object.value(QStringLiteral("newSealedToOld")).toString().toLatin1());
    // newSealedToOld is not required here, because a replacement run without the new identity
    // writes it empty.
    if (record.rotation.oldRecipient.isEmpty() || record.rotation.newRecipient.isEmpty() ||
        record.oldSealedToNew.isEmpty())
        return std::nullopt;
    return record;
}

QByteArray load(const Paths& paths, bool& found)
{
    QFile file(path(paths));
    // found stays true when the file exists but cannot be opened; the empty bytes returned then
    // fail parse, so pending blocks and read throws.
    found = FileTree::exists(file.fileName());
    if (!found || !file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

QString path(const Paths& paths) { return paths.root() + u'/' + fileName; }

bool exists(const Paths& paths) { return FileTree::exists(path(paths)); }

std::optional<PendingRotation> pending(const Paths& paths)
{
    bool found = false;
    const QByteArray data = load(paths, found);
    if (!found) return std::nullopt;
    if (const auto record = parse(data)) return record->rotation;
    // The empty PendingRotation still counts as pending, so a damaged journal keeps blocking
    // mirror runs.
    return PendingRotation{};
}

std::optional<Record> read(const Paths& paths)
{
    bool found = false;
    const QByteArray data = load(paths, found);
    if (!found) return std::nullopt;
    if (auto record = parse(data)) return record;
    throw VemraError::io(BackupStrings::cannotRead + fileName);
}

void write(const Paths& paths, const Record& record)
{
    // The "format" field is written but parse never checks it.
    QJsonObject object{
        {QStringLiteral("format"), 1},
        {QStringLiteral("oldRecipient"), record.rotation.oldRecipient},
        {QStringLiteral("newRecipient"), record.rotation.newRecipient},
        {QStringLiteral("oldSealedToNew"), QString::fromLatin1(record.oldSealedToNew.toBase64())},
    };
    // "started" and "newSealedToOld" are left out when unset or empty, and parse reads their
    // absence back as the same values.
    if (record.rotation.started)
        object.insert(QStringLiteral("started"), record.rotation.started->toUTC().toString(Qt::ISODate));
    if (!record.newSealedToOld.isEmpty())
        object.insert(QStringLiteral("newSealedToOld"), QString::fromLatin1(record.newSealedToOld.toBase64()));
    FileIO::replaceFile(path(paths), QJsonDocument(object).toJson(QJsonDocument::Indented), 0600);
}

void remove(const Paths& paths)
{
    const QString file = path(paths);
    // A journal that is already gone (ENOENT) is not an error, so remove can be repeated.
    if (::unlink(file.toUtf8().constData()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "cannot remove " + file.toStdString());
    // The root is synced so that the removal itself survives a crash.
    FileIO::syncFolder(paths.root());
}

void sweep(const Paths& paths) { FileWalk::sweepLeftoversOf(paths.root(), fileName); }

}  // namespace vemra::RotationJournal
