#pragma once

#include "platform/folderhandle.h"

#include <QDebug>
#include <QString>
#include <QStringList>

namespace appinstaller {

// The safety rules for what the uninstaller removes. It runs elevated and
// deletes what a registry value and a configuration file name, so a path or a
// name is used only when it can name nothing but the product's own files.
class InstallPathGuard
{
public:
    enum class Verdict {
        Allowed,
        Invalid,   // empty, relative, holding a zero character, or a form no installer records
        Protected, // a protected location, an ancestor of one, or inside a system folder
        NotAFolder, // a file or a device: an install folder is a folder (a link to one goes as a link)
        Unreachable, // on a drive or a share that cannot be reached: not known to be gone
        Unopenable,  // there, but the system would not open it (access denied, in use,
                     // no medium): the folder's error() says why; it may open later
    };

    // Checks an install folder and opens it: the verdict is on the folder
    // itself, placed by what it is on disk (device and inode on Linux, final
    // path on Windows) as well as by its spelling. Refused: the protected
    // locations and their ancestors, everything below the system folders
    // (except the places products go to: /opt, /usr/local/<product>, the
    // user's own folders), and the folders of other installed products with
    // those that hold them. folder stays open for the removal when Allowed;
    // when Unopenable it holds the system's error.
    static Verdict checkInstallFolder(const QString &path, const QStringList &otherProducts,
                                      platform::FolderHandle &folder);

    // The same verdict, the folder closed again.
    static Verdict checkInstallPath(const QString &path, const QStringList &otherProducts = QStringList());

    // The protected locations, cleaned, for the current user and system (those
    // reached through a link also under their real path).
    static QStringList protectedLocations();

    // True for a product name that is a plain file name: not empty, not made
    // of dots (and blanks) only, without '/', '\\' or a zero character.
    static bool isPlainName(const QString &name);
};

// The verdict's name, for the log.
QDebug operator<<(QDebug debug, InstallPathGuard::Verdict verdict);

} // namespace appinstaller
