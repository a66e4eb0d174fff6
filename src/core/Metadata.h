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
    static Metadata parsing(const QString& text);

    // Lower-cases and trims the key, folds line feeds in the value to spaces and
    // trims it; replaces the first field with that key in place, else appends.
    void set(const QString& key, const QString& value);
    std::optional<QString> operator[](const QString& key) const;
    void remove(const QString& key);
    bool isEmpty() const { return fields.empty(); }
    std::vector<Field> userFields() const;
    QString serialized() const;

    bool operator==(const Metadata&) const = default;

    std::vector<Field> fields;
};

}  // namespace vemra
