#pragma once

#include "core/Environment.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <sys/stat.h>

namespace vemra {

// What the program archive holds, so that a computer with only the base
// system of a desktop (glibc, libstdc++, X11/xcb, Wayland, OpenGL, fontconfig,
// freetype) runs it:
//   vemra-app              a launcher that starts bin/vemra-app
//   bin/                   our programs, age and age-keygen, qt.conf
//   lib/                   every other shared library they and the plug-ins load
//   plugins/               the Qt plug-ins for xcb, Wayland and offscreen
// The programs find lib/ through their DT_RPATH "$ORIGIN/../lib", Qt finds
// plugins/ through bin/qt.conf.
namespace ProgramBundle {

struct Item {
    QString name;        // relative to the archive's top folder
    QString source;      // the file read, unless `data` or `link` is set
    QByteArray data;     // content made here (launcher, qt.conf, a stripped program)
    QString link;        // target of a symbolic link
    mode_t mode = 0644;
    timespec modified{};
};

// Our programs (those installed beside each other in `programFolder`); none
// when `programFolder` is not such a folder (it must hold vemra-app and vemra).
std::optional<std::vector<Item>> programs(const QString& programFolder);

// The whole archive content: the programs with debug information removed,
// the launcher, age and age-keygen from the environment's search path, the
// Qt plug-ins of this Qt and every library that is not part of the base set.
// Throws VemraError (a missing tool, a program whose library cannot be found).
std::vector<Item> collect(const QString& programFolder, const Environment& environment);

// A library the base system provides: glibc's, libstdc++, libgcc_s, OpenGL,
// X11/xcb, Wayland, xkbcommon, fontconfig, freetype. `name` is a file name
// such as "libX11.so.6".
bool isBaseLibrary(const QString& name);

// The Qt plug-in folders the archive takes.
const QStringList& pluginFolders();

}  // namespace ProgramBundle

}  // namespace vemra
