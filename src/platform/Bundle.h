#pragma once

#include <QString>

namespace vemra::Bundle {

// The running executable with symbolic links resolved (/proc/self/exe). When
// its file was replaced since it started (an upgrade), the program installed
// at its path now; empty when nothing is there or the system cannot say.
QString executablePath();

// The folder that holds it: where the installed programs lie side by side.
QString executableFolder();

}  // namespace vemra::Bundle
