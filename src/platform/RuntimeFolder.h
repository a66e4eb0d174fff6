#pragma once

#include <QString>

namespace vemra::RuntimeFolder {

// Where this user's sockets and locks lie. A folder another user owns, could
// enter or could swap would let them stand in for our programs: each choice
// must be a private folder of this user, else the next is tried.
struct Choice {
    QString folder;  // empty when no folder will do
    QString notice;  // why the first choice was passed over
    QString error;   // why no folder will do
};

// $XDG_RUNTIME_DIR, else the folder Qt would pick; when that is not private,
// a folder of our own under the user's cache.
Choice choose();

// One folder for every process of this user, whatever its environment names,
// for what must hold between all of them: /run/user/<uid>, else a folder of
// our own under the home folder of the account, else one in /tmp.
Choice ofAccount();

}  // namespace vemra::RuntimeFolder
