#pragma once

#include "engine/installpathguard.h"
#include "engine/leftitem.h"
#include "platform/folderhandle.h"

#include <QString>

namespace appinstaller {

// Removes a tree with TreeRemover and records what of it stayed, each entry
// with the reason the system gave: the one report the install folder and
// the Start-menu folders share.
class FolderRemoval
{
public:
    // The tree at path (a link there goes as a link).
    static void remove(const QString &path, LeftItems &left);
    // The entry the guard judged, removed from that open entry.
    static void remove(platform::FolderHandle &folder, LeftItems &left);

    // Why the guard's refusal keeps a path; error: the system's, for a
    // folder it would not open.
    static LeftItem::Reason refusal(InstallPathGuard::Verdict verdict, long error = 0);
};

} // namespace appinstaller
