#pragma once

#include <QString>

namespace vemra::Bundle {

// The running executable with symbolic links resolved (/proc/self/exe), or
// empty when the system cannot say.
QString executablePath();

// The folder that holds it: where the installed programs lie side by side.
QString executableFolder();

}  // namespace vemra::Bundle
