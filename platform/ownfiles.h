#pragma once

#include <QString>
#include <QStringList>

namespace appinstaller {
namespace platform {

// The files this process itself holds open for as long as it runs: its
// program file and every library and plugin it has loaded. Windows refuses
// to delete them while the process lives; elsewhere the list is empty, as a
// running program's files can be removed there.
QStringList ownModuleFiles();

// Asks the system to delete a file or an empty folder when it next starts
// (Windows: MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT, which needs
// administrator rights). Returns false where the system cannot, or refuses.
bool removeAtRestart(const QString &path);

} // namespace platform
} // namespace appinstaller
