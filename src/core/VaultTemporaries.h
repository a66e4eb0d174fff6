#pragma once

#include <QString>

// The temporary files the vault's own writers make in its folders, by the
// stem of their names (FileIO::temporaryName), for the walks that sweep what
// a killed writer left there (FileWalk::Sweep). Any other name of that shape
// is the user's and stays.
namespace vemra::VaultTemporaries {

// Below the store (or its copy), `folder` relative to it: an age file of any
// kind (an entry's secret or metadata, the index, the trusted people's files,
// a staged file, the copy's rules), a recipients file, and a change's record
// in its own folder of unfinished changes.
bool inStore(const QString& folder, const QString& stem);

// Below the quarantine folder (or its copy): an age file (a sealed copy, the
// manifest, as a seal, a key replacement or a restore writes them) and, at
// the top, a seal's record ".<id>.sealing".
bool inQuarantine(const QString& folder, const QString& stem);

}  // namespace vemra::VaultTemporaries
