#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace vemra {
class AppModel;
}

namespace vemra::views {

// The open panel for a backup key file, starting in the folder of the vault
// copy (or the synced folder) where key files are kept; none when cancelled.
std::optional<QString> chooseBackupKeyFile(QWidget* parent, const AppModel& model, const QString& message);

}  // namespace vemra::views
