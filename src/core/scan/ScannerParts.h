#pragma once

#include "core/scan/results/ScanCandidate.h"

#include <QList>
#include <QString>

// What the scanner's sources share among themselves; not for other callers.
namespace vemra::scannerParts {

// A path's last component, without the slashes it may end with.
QString lastComponent(const QString& path);

// The last step of every candidate made from text before a scan gives it
// out: its lines and labels without any word shaped like a secret, whatever
// the rules found or missed, no label its lines do not show, and its name
// made of the labels it keeps. A candidate for a whole file shows only the
// file's name, which its path holds.
void keepShapes(QList<ScanCandidate>& candidates, const QString& home);

}  // namespace vemra::scannerParts
