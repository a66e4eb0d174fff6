#pragma once

#include "Bytes.h"

#include <QString>

#include <memory>
#include <optional>

namespace vemra {

// A secret value. Copies share one buffer, which is zeroed when the last copy
// goes away.
class Secret {
public:
    explicit Secret(Bytes bytes);
    static Secret fromString(const QString& text);

    const Bytes& bytes() const { return *bytes_; }
    // Absent when the bytes are not valid UTF-8.
    std::optional<QString> text() const;
    // Valid UTF-8; the check leaves no decoded copy behind.
    bool isText() const;
    // The first line, decoded leniently, without carriage returns at its ends.
    QString primary() const;
    bool isEmpty() const { return bytes_->empty(); }

private:
    std::shared_ptr<const Bytes> bytes_;
};

}  // namespace vemra
