#pragma once

#include <QByteArray>
#include <QString>

// A folder tree with secrets of every kind planted in it, besides ordinary and
// excluded files, links and a FIFO.
namespace vemra::test {

// Writes a file, making its folders.
void put(const QString& path, const QByteArray& bytes, int mode = 0644);

// Plants the tree under `root`; links point into `outside`, which gets a
// secret file of its own that a scan must never reach.
void plantTree(const QString& root, const QString& outside);

}  // namespace vemra::test
