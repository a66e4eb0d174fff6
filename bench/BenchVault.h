#pragma once

#include "core/Environment.h"

#include <QString>

// The 5,000-entry vault the store, model and launch benchmarks share, built
// once (age runs on every core) and cached in /tmp across runs.
namespace vemra::bench {

constexpr int vaultEntries = 5000;
inline const QString vaultRoot = QStringLiteral("/tmp/vemra-bench-store-v1");
inline const Environment toolEnvironment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}};

// "groupNN/hostNNNN/sudo"
QString entryName(int i);

// Where the vault of that many entries is cached: `vaultRoot` for the shared one.
QString vaultRootFor(int entries);

// Builds the vault unless a complete one is cached, and leaves its metadata
// index fresh.
void buildVault(int entries = vaultEntries);

}  // namespace vemra::bench
