#pragma once

#include <QString>
#include <QUuid>

#include <functional>

namespace vemra {

// A message at the bottom of the main window, optionally with an undo action.
struct Toast {
    QUuid id;
    QString text;
    bool isError = false;
    std::function<void()> undo;

    // Every toast is a new one.
    bool operator==(const Toast& other) const { return id == other.id; }
};

}  // namespace vemra
