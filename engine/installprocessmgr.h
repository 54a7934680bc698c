#pragma once

#include "base/csingleton.h"
#include "engine/leftitem.h"

#include <QObject>
#include <QString>

namespace appinstaller {

// The uninstall engine: removes the installation folder, the shortcuts and
// Start-menu folders and the uninstall registry entry, reporting its progress
// through signalProcess. Runs once, on the worker thread.
class InstallProcessMgr : public QObject, public Base::CSingleton<InstallProcessMgr>
{
    Q_OBJECT

public:
    ~InstallProcessMgr() override;

    // The whole sequence, synchronously on the calling thread.
    void unInstall();
    void removeShortcuts();

signals:
    void signalProcess(int iProcess, const QString &strProcessName);
    // Once per run, right before the report 100: what is still there (empty
    // when everything went), and the install path the run judged, as it read
    // it (the registry value may have changed since).
    void signalLeftItems(const appinstaller::LeftItems &items, const QString &installPath);

private:
    friend class Base::CSingleton<InstallProcessMgr>;
    // Emits signalProcess to the window's thread.
    void report(int percent, const QString &text);
    InstallProcessMgr();

    // installFolder: the folder the guard allowed (empty when none), so that
    // a shortcut of a fixed name that leads into it counts as the product's.
    void removeShortcuts(LeftItems &left, const QString &installFolder = QString());
    // True when the guard allowed the folder (whether or not all of it went).
    bool removeInstallFolder(const QString &path, LeftItems &left);
};

} // namespace appinstaller
