#pragma once

#include <QString>
#include <QStringList>

namespace appinstaller {
namespace platform {

// The files this process itself holds open for as long as it runs: its
// program file and every library and plugin it has loaded, at their full
// length. Windows refuses to delete them while the process lives; elsewhere
// the list is empty, as a running program's files can be removed there.
QStringList ownModuleFiles();

// The folder of the running program's file, with '/' separators: where its
// configuration, style sheet and translations are. Known before the
// application object exists, which Qt's own call needs.
QString programFolder();

// Where the system says an existing entry is, in one spelling whatever the
// path's (Windows: the final path, long names, no "\\?\"; elsewhere the
// canonical path), with '/' separators; empty when it cannot be opened.
QString finalPath(const QString &path);

// Makes a new, empty folder of a unique name on the same volume as the
// entry at path, in a place no user keeps files (Windows: hidden, at the
// volume's root). Returns its path, or empty where none can be made.
QString makeHoldingFolder(const QString &path);

// The security a holding folder is made with, in SDDL (Windows: SYSTEM and
// the Administrators alone; empty elsewhere).
QString holdingFolderSecurity();

// Renames a file to target on the same volume (a running program's image
// can be renamed where it cannot be deleted); never copies, never replaces.
// error: the system's, when it fails.
bool moveEntry(const QString &path, const QString &target, long &error);

// Makes one folder (its parent must exist), with the permissions it
// inherits there: to put the program's files back where they were.
bool makeFolder(const QString &path);

// Removes a folder that is empty, now.
bool removeEmptyFolder(const QString &path);

// Asks the system to delete a file or an empty folder when it next starts
// (Windows: MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT, which needs
// administrator rights). Returns false where the system cannot, or refuses.
bool removeAtRestart(const QString &path);

} // namespace platform
} // namespace appinstaller
