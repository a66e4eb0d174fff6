#pragma once

#include "FolderWalker.h"

#include <QString>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace vemra {

// The folders where the desktop saves screenshots, inside the home folder:
// <Pictures>/Screenshots, for the home's "Pictures" and for the pictures
// folder that the XDG user folders name, and the screenshot folder they name.
// A walk that excludes folders by name still goes into these (screenshots of
// credentials are common), and into the folders on the way to them, but no
// further into those. Known by identity, reached without following a link:
// a user-folders file cannot lead a walk out of the home folder.
class ScreenshotFolders {
public:
    ScreenshotFolders() = default;
    // `configFolder` holds user-dirs.dirs; empty: <home>/.config.
    ScreenshotFolders(QString home, const QString& configFolder);

    // Whether the walk goes into `item`, a folder, and notes how: `excluded`
    // tells whether it would be left out by its name.
    bool enters(const FolderWalker::Item& item, bool excluded);
    // Whether `item` lies in a folder that was entered only on the way to a
    // screenshot folder: nothing there is scanned but that way on.
    bool fencedOff(const FolderWalker::Item& item) const;

private:
    struct Step {
        dev_t dev;
        ino_t ino;
        bool last;  // the screenshot folder itself
    };
    void addWay(int home, const QString& relative);
    std::vector<Step>::iterator find(dev_t dev, ino_t ino);

    std::vector<Step> steps_;
    std::vector<std::string> fenced_;  // paths of folders entered only on the way
};

}  // namespace vemra
