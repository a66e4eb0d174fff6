#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vemra {

// The descriptive half of an entry: ordered "key: value" lines.
class Metadata {
public:
    struct Field {
        QString key;
        QString value;
        bool operator==(const Field&) const = default;
    };

    static inline const QString created = QStringLiteral("created");
    static inline const QString modified = QStringLiteral("modified");
    static inline const QString filename = QStringLiteral("filename");
    static inline const QString host = QStringLiteral("host");
    static inline const QString username = QStringLiteral("username");
    static inline const QString url = QStringLiteral("url");
    static inline const QString keyfile = QStringLiteral("keyfile");
    static inline const QString description = QStringLiteral("description");
    static inline const QString keyID = QStringLiteral("key_id");
    static inline const QString service = QStringLiteral("service");
    static inline const QString database = QStringLiteral("database");

    Metadata() = default;
    static Metadata parsing(QStringView text);
    static Metadata parsing(const QString& text) { return parsing(QStringView(text)); }

    // Lower-cases and trims the key, folds line feeds in the value to spaces and
    // trims it; replaces the first field with that key in place, else appends.
    // Refuses (VemraError::usage) a key `keyProblem` names.
    void set(const QString& key, const QString& value);
    // Why `key` cannot name a field: once lower-cased and trimmed it is empty,
    // holds ":" or a control character, or starts with "@" (the metadata
    // index's entry header). Such a key would forge or break a line.
    static std::optional<QString> keyProblem(const QString& key);
    std::optional<QString> operator[](const QString& key) const;
    void remove(const QString& key);
    bool isEmpty() const { return fields.empty(); }
    std::vector<Field> userFields() const;
    // Line feeds in values are folded to spaces, so a value never adds a line.
    QString serialized() const;
    void appendSerialized(QString& out) const;
    qsizetype serializedSize() const;

    bool operator==(const Metadata&) const = default;

    std::vector<Field> fields;

private:
    // `set` for a key already lower-cased, trimmed and free of problems.
    void put(QString key, QString value);
};

}  // namespace vemra
