#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vemra {

// What kind of credential a finding is. The raw value is the case name and is
// what the scan result stores.
enum class CandidateKind {
    awsAccessKey,
    apiToken,
    password,
    recoveryCodes,
    envPair,
    privateKey,
    keepassDatabase,
    oauthClient,
    certificateBundle,
};

namespace candidateKind {

inline constexpr std::array<CandidateKind, 9> allCases = {
    CandidateKind::awsAccessKey, CandidateKind::apiToken,     CandidateKind::password,
    CandidateKind::recoveryCodes, CandidateKind::envPair,     CandidateKind::privateKey,
    CandidateKind::keepassDatabase, CandidateKind::oauthClient, CandidateKind::certificateBundle,
};

QString rawValue(CandidateKind kind);
std::optional<CandidateKind> fromRawValue(const QString& raw);
// The text shown to the user for the kind.
QString label(CandidateKind kind);
// A whole-file candidate stands for the file itself and has no line.
bool isWholeFile(CandidateKind kind);

}  // namespace candidateKind

}  // namespace vemra
