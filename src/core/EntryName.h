#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <compare>
#include <functional>
#include <optional>

namespace vemra {

// A validated entry name: a "/"-separated path inside the store that is safe
// to append to the store folder. `value` keeps the bytes as given (they name
// the file); equality, hashing and order use the NFC form.
class EntryName {
public:
    // A component's limit in UTF-8 bytes: its metadata file "<leaf>.meta.age"
    // must fit a file name of 255 bytes.
    static constexpr qsizetype maxComponentBytes = 246;

    // Normalises and validates; throws VemraError::invalidName with the raw input.
    explicit EntryName(const QString& raw);

    // The name whose value is exactly `value`, as read back from the store (a
    // file path without its one ".age") or from the metadata index; absent
    // when `value` is not a valid name as it stands. Unlike the constructor it
    // trims nothing and strips no ".age", so the entry x.age (stored as
    // x.age.age) reads back as x.age, not x.
    static std::optional<EntryName> stored(const QString& value);

    const QString& value() const { return value_; }
    QStringList components() const;
    QString leaf() const;
    QString folder() const;
    const QString& description() const { return value_; }

    bool operator==(const EntryName& other) const { return key_ == other.key_; }
    std::strong_ordering operator<=>(const EntryName& other) const;

    // Whether every character of `piece` may stand in a name (letters, marks,
    // digits, space and "-_.@+,=").
    static bool allowedCharacters(QStringView piece);

    // The NFC form that equality, order and hashing use.
    const QString& canonical() const { return key_; }

private:
    EntryName() = default;

    QString value_;
    QString key_;
};

inline size_t qHash(const EntryName& name, size_t seed = 0) { return qHash(name.canonical(), seed); }

}  // namespace vemra

template <>
struct std::hash<vemra::EntryName> {
    size_t operator()(const vemra::EntryName& name) const { return qHash(name.canonical()); }
};
