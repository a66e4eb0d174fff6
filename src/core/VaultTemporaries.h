#pragma once

#include <QString>

// The temporary files the vault's own writers make in its folders, by the
// form of their names ".<stem>.<UUID>.tmp" (FileIO::temporaryStem), for the
// walks that sweep what a killed writer left there (FileWalk::Sweep). Any
// other name of that shape is the user's and stays.
namespace vemra::VaultTemporaries {

// Below the store, `folder` relative to it: an age file of any kind (an
// entry's secret or metadata, the index, the trusted people's files, a
// staged file, the copy's rules), a recipients file, and a change's record in
// its own folder of unfinished changes.
bool inStore(const QString& folder, const QString& stem);

// Below the quarantine folder: an age file (a sealed copy, the manifest, as a
// key replacement or a restore rewrites them) and, beside them, a seal's
// record ".<id>.sealing".
bool inQuarantine(const QString& folder, const QString& stem);

}  // namespace vemra::VaultTemporaries
