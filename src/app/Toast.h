#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vemra {

// A message at the bottom of the main window, optionally with one action:
// Undo, or the next step its text names.
struct Toast {
    struct Action {
        QString title;
        std::function<void()> run;
    };
    QUuid id;
    QString text;
    bool isError = false;
    std::optional<Action> action;
    // The name the text holds (a file's, an entry's): where the text does not
    // fit, the name is shortened in its middle, never the sentence.
    QString name;

    // Every toast is a new one.
    bool operator==(const Toast& other) const { return id == other.id; }
};

}  // namespace vemra
