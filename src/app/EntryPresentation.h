#pragma once

#include "EntryFilterKind.h"
#include "core/EntryName.h"
#include "core/Metadata.h"

#include <QString>

#include <optional>

namespace vemra {

// How a row shows an entry, from its name and metadata alone.
struct EntryPresentation {
    QString title;
    EntryFilterKind kind;
    std::optional<QString> detail;

    static inline const QString separator = QStringLiteral("  \u00B7  ");

    static EntryPresentation make(const EntryName& name, const std::optional<Metadata>& metadata);
    // The kind's label, then the description or else the detail.
    QString subtitle(const std::optional<QString>& description) const;

    bool operator==(const EntryPresentation&) const = default;
};

}  // namespace vemra
