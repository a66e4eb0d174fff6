#pragma once

#include "core/Paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vemra {

// A backup key replacement that started rewriting the vault and has not
// finished: some files may open only with the old backup key, others only with
// the new one. While it exists no mirror run, key-file trashing or keyring
// removal may happen; rerunning the replacement finishes it.
struct PendingRotation {
    QString oldRecipient;
    QString newRecipient;
    std::optional<QDateTime> started;
    bool operator==(const PendingRotation&) const = default;
};

// The record of a running replacement: <root>/".backup-key-rotation" (JSON,
// 0600, replaced whole). Besides the two recipients it holds each backup
// identity encrypted to the other key (the old one to the new recipient, the
// new one, when known, to the old), so a rerun given either key has both.
namespace RotationJournal {

struct Record {
    PendingRotation rotation;
    QByteArray oldSealedToNew;  // age file
    QByteArray newSealedToOld;  // age file; empty when the new identity was not given
};

QString path(const Paths& paths);
bool exists(const Paths& paths);
// None when there is no journal; a journal that cannot be parsed gives a
// PendingRotation with empty recipients (it still blocks).
std::optional<PendingRotation> pending(const Paths& paths);
// Throws VemraError::io("cannot read .backup-key-rotation") for a damaged one.
std::optional<Record> read(const Paths& paths);
void write(const Paths& paths, const Record& record);
void remove(const Paths& paths);
// Removes what a write killed half way left beside the journal (it may hold
// the new identity sealed to the old key): every replacement does, first.
void sweep(const Paths& paths);

}  // namespace RotationJournal

}  // namespace vemra
