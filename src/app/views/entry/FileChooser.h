#pragma once

#include "core/Bytes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace vemra::views {

// The one road by which the entry forms ask the user for a file: a
// QFileDialog, unless a test has put its own answer in its place.
namespace fileChooser {

struct Request {
    QString message;       // what the panel asks for
    QString folder;        // where it starts; empty for the home folder
    bool showHidden = false;
    QStringList nameFilters;  // empty for any file
};

using Answer = std::function<std::optional<QString>(const Request&)>;

// The chosen file's path, or none when the user cancelled.
std::optional<QString> chooseFile(QWidget* parent, const Request& request);

// Replaces the panel (tests); an empty answer brings the panel back.
void setAnswer(Answer answer);

// Reads a regular file whole on a worker thread and hands its bytes to
// `done` on `context`'s thread; none when the path names no regular file
// (a FIFO or a device would block or never end) or cannot be read.
void readRegularFile(const QString& path, QObject* context, std::function<void(std::optional<Bytes>)> done);

}  // namespace fileChooser

}  // namespace vemra::views
