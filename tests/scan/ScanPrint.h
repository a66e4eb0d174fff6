#pragma once

#include <QString>

#include <ostream>

// Lets a QString go into a gtest failure message with <<.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
