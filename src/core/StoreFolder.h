#pragma once

#include "EntryName.h"
#include "FileIO.h"

#include <QByteArray>
#include <QString>

#include <utility>

namespace vemra {

// The store folder, opened afresh for each use (a linked vault root or store
// folder is followed), and the files below it, reached from its descriptor by
// an openat walk that follows no symbolic link: neither a folder on the way
// nor the file itself. So a name in the store never reads or writes anything
// outside it, and a file once opened stays the one read, whatever link is
// swapped in later. A link on the way, or anything but a regular file where
// the file belongs, is refused("entry <entry> is not a regular entry"); a
// file on the way is a missing folder.
class StoreFolder {
public:
    static inline const QString secretSuffix = QStringLiteral(".age");
    static inline const QString metadataSuffix = QStringLiteral(".meta.age");

    // An open descriptor, closed with its owner; -1 for none.
    class Descriptor {
    public:
        explicit Descriptor(int fd = -1) : fd_(fd) {}
        Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        Descriptor& operator=(Descriptor&& other) noexcept;
        ~Descriptor();
        int fd() const { return fd_; }
        explicit operator bool() const { return fd_ >= 0; }

    private:
        int fd_;
    };

    // One file below the store: its folder, held open, and its name there.
    class File {
    public:
        // False when a folder on the way is missing: then so is the file.
        bool reached() const { return bool(folder_); }
        const QString& path() const { return path_; }

        // Whether the file is there (refused when it is there but no regular
        // file); io("cannot read <path>: ...") when it cannot be looked at.
        bool present() const;
        // The file opened to read; none when missing.
        Descriptor open() const;

        // For FileIO's calls; the folder must have been reached.
        FileIO::At at() const;
        // Flushes the file's folder, once reached.
        void syncFolder() const;

    private:
        friend class StoreFolder;
        File(Descriptor folder, QString name, QString path, QString entry);
        [[noreturn]] void refuse() const;

        Descriptor folder_;
        QByteArray name_;
        QString path_;
        QString entry_;
    };

    // io("cannot read <store>: ...") when it cannot be opened.
    explicit StoreFolder(const QString& store);

    // `relative` is "/"-separated below the store; `entry` is the name a
    // refusal gives. With `makeFolders`, missing folders are made (0700).
    File file(const QString& relative, const QString& entry, bool makeFolders = false) const;
    // An entry's file: `suffix` is secretSuffix or metadataSuffix.
    File entry(const EntryName& name, const QString& suffix, bool makeFolders = false) const
    {
        return file(name.value() + suffix, name.value(), makeFolders);
    }

    // Removes `relative` and then each parent folder while it is empty, up to
    // the store folder itself; never a link. Never fails.
    void removeEmptyFolders(const QString& relative) const noexcept;

private:
    QString path_;
    Descriptor fd_;
};

}  // namespace vemra
