#pragma once

#include <QStringList>

namespace vemra::selftest {

// Runs the self-test the arguments ask for ("--keychain-probe", or
// "--sample-page PATH [--owner NAME]"), printing its one line; false when they
// ask for none, and the program goes on as an ordinary launch.
bool run(const QStringList& arguments);

}  // namespace vemra::selftest
