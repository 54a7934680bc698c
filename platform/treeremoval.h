#pragma once

#include "platform/folderhandle.h"

#include <QString>

#include <functional>

namespace appinstaller {
namespace platform {

// An entry that stayed, with the system's error that kept it (errno, or
// GetLastError() on Windows; 0 where no call failed, as for a link left on
// purpose).
using FailedEntry = std::function<void(const QString &path, long error)>;

// What an error of the system means for an entry that stayed.
enum class ErrorKind {
    Other,
    InUse,         // another process holds it without sharing
    AccessDenied,
    Unreachable,   // its drive or share is gone
    DeletePending, // marked for deletion, held open by another process
};
ErrorKind errorKind(long error);

// Removes path with everything below it, on the system's own calls, never
// through a link: a symbolic link or a junction (at the top or inside) is
// removed as a link and what it points to is left alone, also when a folder
// is swapped for a link while the removal runs. Goes on past what cannot be
// removed and reports each such entry, with the error, through failed, as a path in the form
// path was given in (a folder that only stays because something in it stayed
// is not reported). A read-only entry is retried once with write permission
// added. Returns true when path is gone or was never there.
bool removeTreeNoFollow(const QString &path, const FailedEntry &failed, int workers = 0);

// The same for an entry opened before (and judged on): the removal works
// from that open entry, whatever its path names by now. Everything below it
// goes without one open handle per level and without recursion, and never
// into another file system mounted inside it: such a mount point is left
// and reported. Reports are made with the path the entry was opened by.
//
// workers threads share the work (0: ParallelWalk::defaultWorkers()); the
// reports come all the same, in the same order, on the calling thread.
bool removeTreeNoFollow(FolderHandle &top, const FailedEntry &failed, int workers = 0);

// True when something is at path itself: a file, a folder, a link (also a
// dangling one). Nothing is followed, and a path is never taken for a link
// because of its name (Qt does so with every ".lnk" on Windows).
bool entryExists(const QString &path);

} // namespace platform
} // namespace appinstaller
