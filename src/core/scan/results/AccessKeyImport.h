#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vemra {

// The key ID, secret and user name from a cloud console's access-key CSV
// export (a header row, then one row per key; only the first data row counts).
struct AccessKeyImport {
    QString keyID;
    QString secret;
    std::optional<QString> userName;

    // Nothing for a text that holds no usable key. Never throws.
    static std::optional<AccessKeyImport> parse(const QString& csv);
    // The fields of one line: double quotes group and escape, commas separate.
    static QStringList parseRow(const QString& line);

    friend bool operator==(const AccessKeyImport&, const AccessKeyImport&) = default;
};

}  // namespace vemra
