#pragma once

#include <QString>

namespace vemra {

// A naming proposal for a scan candidate, as the suggestion model gives it;
// an empty text is an answer the model could not give.
struct Suggestion {
    QString kind;
    QString serverSecret;
    QString server;
    QString service;
    QString username;
    QString database;
    QString description;

    bool operator==(const Suggestion&) const = default;
};

}  // namespace vemra
