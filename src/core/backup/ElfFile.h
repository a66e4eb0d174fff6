#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vemra {

// What the program archive needs to know of a 64-bit little-endian ELF file
// (the only kind this program is built as): the libraries it names, and
// whether it carries debug information, which the archive leaves out.
class ElfFile {
public:
    // None when `data` is not such a file (a script, for instance).
    static std::optional<ElfFile> parse(QByteArray data);

    // DT_NEEDED, in file order.
    const QStringList& needed() const { return needed_; }
    bool hasDebugInfo() const { return debugInfo_; }

    // The file without the sections that are not loaded (debug information,
    // the symbol table, comments), as strip(1) leaves it. None when its layout
    // does not allow that without moving loaded sections.
    std::optional<QByteArray> stripped() const;

private:
    QByteArray data_;
    QStringList needed_;
    bool debugInfo_ = false;
};

}  // namespace vemra
