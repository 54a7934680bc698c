#pragma once

#include "engine/leftitem.h"

#include <QString>
#include <QStringList>

namespace appinstaller {

// The uninstaller usually lies inside the folder it removes. On Windows a
// running program cannot delete its own program file, nor the libraries and
// plugins it has loaded, so they would be left behind. This hands them, and
// then the folders that held only them (deepest first), to the system to
// delete when it next starts; their left items turn into RemovedAtRestart
// ones. Nothing outside the install folder is ever scheduled, and files held
// by other processes stay left items.
class RestartRemoval
{
public:
    // ownFiles: the files this process holds (platform::ownModuleFiles()).
    // schedule: the system call (platform::removeAtRestart()); given so that
    // the choice can be tested without scheduling anything.
    static void schedule(const QString &installFolder, const QStringList &ownFiles,
                         bool (*schedule)(const QString &path), LeftItems &left);

    // True when path is folder itself or lies below it (letter case ignored
    // on Windows).
    static bool isWithin(const QString &path, const QString &folder);
};

} // namespace appinstaller
