#pragma once

#include "platform/folderhandle.h"

#include <QString>

#include <functional>

namespace appinstaller {
namespace platform {

// Removes path with everything below it, on the system's own calls, never
// through a link: a symbolic link or a junction (at the top or inside) is
// removed as a link and what it points to is left alone, also when a folder
// is swapped for a link while the removal runs. Goes on past what cannot be
// removed and reports each such entry through failed, as a path in the form
// path was given in (a folder that only stays because something in it stayed
// is not reported). A read-only entry is retried once with write permission
// added. Returns true when path is gone or was never there.
bool removeTreeNoFollow(const QString &path, const std::function<void(const QString &)> &failed);

// The same for an entry opened before (and judged on): the removal works
// from that open entry, whatever its path names by now. Everything below it
// goes without one open handle per level and without recursion, and never
// into another file system mounted inside it: such a mount point is left
// and reported. Reports are made with the path the entry was opened by.
bool removeTreeNoFollow(FolderHandle &top, const std::function<void(const QString &)> &failed);

// True when something is at path itself: a file, a folder, a link (also a
// dangling one). Nothing is followed, and a path is never taken for a link
// because of its name (Qt does so with every ".lnk" on Windows).
bool entryExists(const QString &path);

} // namespace platform
} // namespace appinstaller
