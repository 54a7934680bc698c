#pragma once

#include "engine/leftitem.h"

#include <QString>

namespace appinstaller {

// The shortcuts the product's installer placed on the desktops and its
// folders in the user's Start menu, removed in the eight steps of the
// uninstall; what a safety rule kept, or what could not go, is recorded.
class ShortcutRemoval
{
public:
    // en, ch: the product's names as the configuration holds them.
    // installFolder: the folder the guard allowed (empty when none), so
    // that a shortcut leading into it counts as the product's.
    ShortcutRemoval(const QString &en, const QString &ch, const QString &installFolder);

    // The configured product's, in the places the system gives.
    static ShortcutRemoval forProduct(const QString &installFolder);

    // The user desktop, the public desktop and the Start-menu programs
    // folder; an empty one skips the steps that use it.
    void setFolders(const QString &desktop, const QString &publicDesktop, const QString &programs);

    void remove(LeftItems &left) const;

private:
    QString m_en;
    QString m_ch;
    QString m_installFolder;
    QString m_desktop;
    QString m_publicDesktop;
    QString m_programs;
};

} // namespace appinstaller
