#pragma once

#include "engine/leftitem.h"

#include <QString>
#include <QStringList>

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

    // The configured product's, in the places the system gives, beside the
    // other products the registry records.
    static ShortcutRemoval forProduct(const QString &installFolder);

    // The install folders of the other installed products: never removed,
    // nor a Start-menu folder holding a shortcut into one of them.
    void setOtherProducts(const QStringList &folders) { m_otherProducts = folders; }

    // The user desktop, the public desktop and the Start-menu programs
    // folder; an empty one skips the steps that use it.
    void setFolders(const QString &desktop, const QString &publicDesktop, const QString &programs);

    void remove(LeftItems &left) const;

private:
    // Programs\<name>\, judged as the install folder is before it goes.
    void removeStartMenuFolder(const QString &name, LeftItems &left) const;
    // The .lnk files directly in folder that lead into the install folder.
    void removeOwnShortcuts(const QString &folder, LeftItems &left) const;
    // The shortcuts below folder that lead into another product's folder.
    QStringList othersShortcuts(const QString &folder) const;

    QString m_en;
    QString m_ch;
    QString m_installFolder;
    QString m_desktop;
    QString m_publicDesktop;
    QString m_programs;
    QStringList m_otherProducts;
};

} // namespace appinstaller
