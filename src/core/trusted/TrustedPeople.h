#pragma once

#include "../Age.h"
#include "../Bytes.h"
#include "../Environment.h"
#include "../Paths.h"
#include "TrustedCircle.h"
#include "TrustedShare.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vemra {

// The trusted circle of a vault: the backup key split into SLIP-39 shares, one
// per person, kept in store/.trusted as two age files. The description
// (circle.meta.age) opens with the silent metadata key; the shares
// (shares.age) only with the confirmed key, or with a backup key.
class TrustedPeople {
public:
    TrustedPeople(Paths paths, Age age);

    const Paths& paths() const { return paths_; }
    const Age& age() const { return age_; }

    QString folder() const;        // store/.trusted
    QString circleFile() const;    // store/.trusted/circle.meta.age
    QString sharesFile() const;    // store/.trusted/shares.age

    // None when the vault has no circle.
    std::optional<TrustedCircle> load() const;
    // Rewrites the description only.
    void update(const TrustedCircle& circle) const;
    // The shares in circle order; empty without a circle or shares file.
    std::vector<TrustedShare> shares(const QString& reason) const;
    // Splits the backup identity (its file's text) for the named people and
    // replaces any earlier circle, keeping only its legacyContactConfirmed.
    // Throws VemraError (usage, io, missing tool, age failures) or SLIP39::Failure.
    std::vector<TrustedShare> create(const QStringList& people, int threshold, const Bytes& identity,
                                     const Environment& environment) const;
    void remove() const;
    bool isCurrent(const TrustedCircle& circle) const;
    // The plain "age1" lines of store/.age-recipients, untrimmed, in file order.
    QStringList currentBackupRecipients() const;

    // The circle's file format: compact JSON, sorted keys, whole-second UTC
    // dates, upper-case ids. Decoding throws VemraError::io when a key is
    // missing or of the wrong type.
    static QByteArray encode(const TrustedCircle& circle);
    static TrustedCircle decode(const QByteArray& json);

    // The recipient of a plain age identity, from "age-keygen -y".
    static QString recipientOf(const Bytes& identity, const Environment& environment);

    // Encrypts `data` to store/<recipients> and replaces `destination` whole (0600).
    void write(const Bytes& data, const QString& destination, const QString& recipients) const;

private:
    Paths paths_;
    Age age_;
};

}  // namespace vemra
