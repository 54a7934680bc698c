#pragma once

#include "platform/fileidentity.h"
#include "platform/folderhandle.h"
#include "platform/nativehandle.h"

#include <QString>

#include <string>
#include <vector>

namespace appinstaller {
namespace platform {

#ifdef Q_OS_WIN
using NativeName = std::wstring;
#else
using NativeName = std::string;
#endif

// One folder held open for the removal, with the few calls the removal walk
// makes on it. Each system implements them in its own file; the walk, with
// its rules for links, mounts and failures, is written once over them. An
// entry is always reached from the open folder that holds it, never by a
// path, so a folder renamed or swapped for a link meanwhile cannot lead the
// removal elsewhere.
class NativeFolder
{
public:
    enum class Listed { Folder, Link, Other, Unknown };
    struct Entry
    {
        NativeName name;
        Listed kind = Listed::Unknown;
        FileIdentity identity; // as the listing gives it (volume 0 where it gives none)
    };

    enum class Opened {
        Folder, // the child is open: a folder of its own on this system
        Other,  // a file or a link by now: removed as an entry
        Gone,
        Failed,
    };

    NativeFolder() = default;
    NativeFolder(NativeFolder &&) noexcept = default;
    NativeFolder &operator=(NativeFolder &&) noexcept = default;

    // The folder that top holds open, with a handle of its own on it.
    static NativeFolder topOf(const FolderHandle &top);

    // How many folders a walk keeps open at once; those above them are let
    // go and opened again by reopenAbove() on the way back up.
    static std::size_t openLimit();

    const NativeName &name() const { return m_name; }
    static QString displayName(const NativeName &name);

    // Every entry but "." and "..", read whole before anything changes. A
    // folder about to be emptied is made writable where the system needs it.
    bool list(std::vector<Entry> &entries, long &error);

    // Opens entry without following it; child is set when it is a Folder.
    Opened openChild(const Entry &entry, NativeFolder &child, long &error) const;

    // Removes a file or a link below this folder (a link as the link itself),
    // retrying once without the read-only mark where that is safe.
    bool removeEntry(const Entry &entry, long &error) const;

    // Removes child, an emptied folder opened from this one, and closes it:
    // only while its name still holds the folder that was emptied.
    bool removeChild(NativeFolder &child, long &error) const;

    // The entry and the folder top holds open, removed through them: a
    // folder once emptied (through emptied, from topOf()), anything else as
    // it is.
    static bool removeTopFolder(FolderHandle &top, NativeFolder &emptied, long &error);
    static bool removeTopEntry(FolderHandle &top, long &error);

    // True when child lies on the same mounted file system as this folder.
    bool sameFileSystem(const NativeFolder &child) const;

    // Lets the handle go while the walk is deeper down, and opens it again
    // from child (a folder opened from this one) on the way up: false when
    // the way up no longer leads to the folder that was let go.
    void release() { m_handle.reset(); }
    bool isOpen() const { return m_handle.isValid(); }
    bool reopenAbove(const NativeFolder &child);

private:
    // Takes value over as this folder's handle and places it.
    bool adopt(NativeHandle::Value value);

    NativeHandle m_handle;
    NativeName m_name;     // in the folder above
    NativeName m_place;    // Windows: where the system says the folder is
    FileIdentity m_identity;
    quint64 m_mount = 0;   // Linux: the mount it is on, 0 where not told
};

} // namespace platform
} // namespace appinstaller
