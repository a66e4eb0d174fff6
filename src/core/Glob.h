#pragma once

#include <QString>

namespace vemra {

// Rule patterns over entry names: "**" matches anything ("/" included), "*"
// anything within one component, "?" one character other than "/"; every
// other character stands for itself. The whole name must match.
class Glob {
public:
    static bool matches(const QString& pattern, const QString& text);
};

}  // namespace vemra
