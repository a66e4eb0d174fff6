#include "KeyFilePanel.h"

#include "../FilePanels.h"
#include "app/AppModel.h"
#include "core/backup/Mirror.h"

#include <QDir>

namespace vemra::views {

std::optional<QString> chooseBackupKeyFile(QWidget* parent, const AppModel& model, const QString& message)
{
    PanelRequest request;
    request.message = message;
    if (model.mirrorDestination())
        request.startFolder = *model.mirrorDestination();
    else if (const auto cloud = Mirror::iCloudDrive(QDir::homePath()))
        request.startFolder = *cloud;
    return runPanel(parent, request);
}

}  // namespace vemra::views
