#pragma once

#include <QString>

namespace appinstaller {

// A Windows shortcut (".lnk", the Shell Link format), read for where it
// leads. Only its recorded local path is read: the file may come from
// anyone, so the reading is bounded and gives up on anything unexpected.
class ShortcutFile
{
public:
    // The local path the shortcut at path leads to ("C:\\App\\App.exe"), or
    // an empty text when it is not a shortcut or records no local path.
    static QString target(const QString &path);
};

} // namespace appinstaller
