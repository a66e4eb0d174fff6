#pragma once

#include <QMap>
#include <QString>

namespace vemra {

// A complete environment for a child process: nothing is inherited beyond it.
using Environment = QMap<QString, QString>;

// The environment of this process.
Environment processEnvironment();

// The home folder of the user running this process, as the password database
// has it; empty when there is no entry.
QString userHomeFolder();

// The home folder of the named user, or empty.
QString homeFolderOf(const QString& user);

// The login shell of the user running this process, as the password database
// has it; an empty field means /bin/sh.
QString userLoginShell();

}  // namespace vemra
