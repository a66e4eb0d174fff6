/*
 * Maps each CandidateKind to its stored raw name and its display label through one table, and says
 * which kinds stand for whole files.
 */
#include "CandidateKind.h"

namespace vemra::candidateKind {

namespace {

struct Row {
    CandidateKind kind;
    const char* raw;
    const char* label;
};

constexpr Row rows[] = {
    {CandidateKind::awsAccessKey, "awsAccessKey", "AWS access key"},
    {CandidateKind::apiToken, "apiToken", "API token"},
    {CandidateKind::password, "password", "Password"},
    {CandidateKind::recoveryCodes, "recoveryCodes", "Recovery codes"},
    {CandidateKind::envPair, "envPair", "Environment secret"},
    {CandidateKind::privateKey, "privateKey", "Private key file"},
    {CandidateKind::keepassDatabase, "keepassDatabase", "KeePass database"},
    {CandidateKind::oauthClient, "oauthClient", "OAuth client file"},
    {CandidateKind::certificateBundle, "certificateBundle", "Certificate bundle"},
};

// Indexes the table by the enum's integer value, so rows must stay in declaration order: password
// is 2 and reads rows[2].
const Row& rowOf(CandidateKind kind) { return rows[static_cast<int>(kind)]; }

}  // namespace

QString rawValue(CandidateKind kind) { return QString::fromLatin1(rowOf(kind).raw); }

// Linear, case-sensitive scan of the raw names; an unknown or differently cased name gives
// nullopt.
std::optional<CandidateKind> fromRawValue(const QString& raw)
{
    for (const Row& row : rows)
        if (raw == QLatin1String(row.raw)) return row.kind;
    return std::nullopt;
}

QString label(CandidateKind kind) { return QString::fromLatin1(rowOf(kind).label); }

// Four kinds; the others are values found inside text.
bool isWholeFile(CandidateKind kind)
{
    switch (kind) {
    case CandidateKind::privateKey:
    case CandidateKind::keepassDatabase:
    case CandidateKind::oauthClient:
    case CandidateKind::certificateBundle:
        return true;
    default:
        return false;
    }
}

}  // namespace vemra::candidateKind
