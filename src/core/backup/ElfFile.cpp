/*
 * Reads a 64-bit little-endian ELF image held in memory. parse lists the libraries its dynamic
 * segments name and notes any section named .debug* or .zdebug*. stripped rebuilds the image from
 * the kept bytes, dropping the unloaded sections. Every read goes through readAt, which refuses
 * any struct not wholly inside the buffer, so a bad offset ends a walk instead of reading past the
 * end.
 */
#include "ElfFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <elf.h>

namespace vemra {

namespace {

template <class T>
bool readAt(const QByteArray& data, quint64 offset, T& out)
{
    // Written as two tests so offset + sizeof(T) cannot overflow. With a 100-byte buffer, an
    // 8-byte read at 92 passes and one at 93 fails.
    if (offset > quint64(data.size()) || quint64(data.size()) - offset < sizeof(T)) return false;
    std::memcpy(&out, data.constData() + offset, sizeof(T));
    return true;
}

// A NUL-terminated string at `offset`, or an empty one when it runs off the end.
QString stringAt(const QByteArray& data, quint64 offset)
{
    if (offset >= quint64(data.size())) return {};
    const char* start = data.constData() + offset;
    const void* end = std::memchr(start, 0, size_t(quint64(data.size()) - offset));
    return end ? QString::fromUtf8(start, static_cast<const char*>(end) - start) : QString();
}

bool headerOf(const QByteArray& data, Elf64_Ehdr& header)
{
    return readAt(data, 0, header) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB;
}

std::vector<Elf64_Phdr> programHeaders(const QByteArray& data, const Elf64_Ehdr& header)
{
    std::vector<Elf64_Phdr> out;
    // An unexpected entry size gives no segments, and a single entry that does not fit empties the
    // whole list.
    if (header.e_phentsize != sizeof(Elf64_Phdr)) return out;
    for (quint64 i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr p;
        if (!readAt(data, header.e_phoff + i * sizeof p, p)) return {};
        out.push_back(p);
    }
    return out;
}

std::vector<Elf64_Shdr> sectionHeaders(const QByteArray& data, const Elf64_Ehdr& header)
{
    std::vector<Elf64_Shdr> out;
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr)) return out;
    for (quint64 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr s;
        if (!readAt(data, header.e_shoff + i * sizeof s, s)) return {};
        out.push_back(s);
    }
    return out;
}

}  // namespace

std::optional<ElfFile> ElfFile::parse(QByteArray data)
{
    Elf64_Ehdr header;
    if (!headerOf(data, header)) return std::nullopt;
    ElfFile file;
    const std::vector<Elf64_Phdr> segments = programHeaders(data, header);

    // The string table is named by its address: find the file offset through
    // the loaded segment that holds it.
    const auto offsetOf = [&](quint64 address) -> std::optional<quint64> {
        // Example: a PT_LOAD with p_vaddr 0x400000, p_offset 0 and p_filesz 0x1000 maps address
        // 0x400200 to offset 0x200.
        for (const Elf64_Phdr& p : segments)
            if (p.p_type == PT_LOAD && address >= p.p_vaddr && address - p.p_vaddr < p.p_filesz)
                return address - p.p_vaddr + p.p_offset;
        return std::nullopt;
    };
    for (const Elf64_Phdr& p : segments) {
        if (p.p_type != PT_DYNAMIC) continue;
        std::vector<quint64> names;
        std::optional<quint64> strings;
        for (quint64 at = p.p_offset; at + sizeof(Elf64_Dyn) <= p.p_offset + p.p_filesz; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            if (!readAt(data, at, d) || d.d_tag == DT_NULL) break;
            // DT_NEEDED values are offsets into the string table. They are resolved after the loop
            // because DT_STRTAB may come later, and they are dropped if it never maps.
            if (d.d_tag == DT_NEEDED) names.push_back(d.d_un.d_val);
            if (d.d_tag == DT_STRTAB) strings = offsetOf(d.d_un.d_ptr);
        }
        if (strings)
            for (const quint64 name : names) file.needed_ << stringAt(data, *strings + name);
    }

    const std::vector<Elf64_Shdr> sections = sectionHeaders(data, header);
    // An e_shstrndx past the table skips the debug check.
    if (header.e_shstrndx < sections.size()) {
        const quint64 names = sections[header.e_shstrndx].sh_offset;
        for (const Elf64_Shdr& s : sections) {
            const QString name = stringAt(data, names + s.sh_name);
            if (name.startsWith(QLatin1String(".debug")) || name.startsWith(QLatin1String(".zdebug")))
                file.debugInfo_ = true;
        }
    }
    file.data_ = std::move(data);
    return file;
}

std::optional<QByteArray> ElfFile::stripped() const
{
    Elf64_Ehdr header;
    if (!headerOf(data_, header)) return std::nullopt;
    const std::vector<Elf64_Shdr> sections = sectionHeaders(data_, header);
    // Index 0 is the null section, so it cannot hold the names.
    if (sections.empty() || header.e_shstrndx == 0 || header.e_shstrndx >= sections.size()) return std::nullopt;

    // The loaded sections must come first, so that keeping them keeps every
    // section index that the loaded data refers to.
    size_t loaded = 1;
    while (loaded < sections.size() && (sections[loaded].sh_flags & SHF_ALLOC)) ++loaded;
    // An allocated section after the first unallocated one makes stripping refuse, since its index
    // would not survive.
    for (size_t i = loaded; i < sections.size(); ++i)
        if (sections[i].sh_flags & SHF_ALLOC) return std::nullopt;

    // The kept prefix ends at the furthest byte of the program header table, any segment's file
    // data or any loaded section. SHT_NOBITS sections take no file bytes.
    quint64 end = header.e_phoff + quint64(header.e_phnum) * header.e_phentsize;
    for (const Elf64_Phdr& p : programHeaders(data_, header)) end = std::max<quint64>(end, p.p_offset + p.p_filesz);
    for (size_t i = 1; i < loaded; ++i)
        if (sections[i].sh_type != SHT_NOBITS) end = std::max<quint64>(end, sections[i].sh_offset + sections[i].sh_size);
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (end > quint64(data_.size()) || names.sh_offset + names.sh_size > quint64(data_.size())) return std::nullopt;

    QByteArray out = data_.left(qsizetype(end));
    Elf64_Shdr namesHeader = names;
    namesHeader.sh_offset = quint64(out.size());
    out.append(data_.constData() + names.sh_offset, qsizetype(names.sh_size));
    while (out.size() % 8) out.append('\0');

    // After padding to 8 bytes, the new table lists the loaded sections, the null section
    // included, and then the copied name table. Example: with 5 loaded, e_shnum is 6 and
    // e_shstrndx is 5.
    header.e_shoff = quint64(out.size());
    header.e_shnum = Elf64_Half(loaded + 1);
    header.e_shstrndx = Elf64_Half(loaded);
    for (size_t i = 0; i < loaded; ++i)
        out.append(reinterpret_cast<const char*>(&sections[i]), sizeof(Elf64_Shdr));
    out.append(reinterpret_cast<const char*>(&namesHeader), sizeof namesHeader);
    // The updated ELF header overwrites the copy's first bytes last, once the new offsets are
    // known.
    std::memcpy(out.data(), &header, sizeof header);
    return out;
}

}  // namespace vemra
