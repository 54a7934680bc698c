#pragma once

#include "engine/leftitem.h"

#include <QString>
#include <QStringList>

namespace appinstaller {

// The uninstaller usually lies inside the folder it removes. On Windows a
// running program cannot delete its own program file, nor the libraries and
// plugins it has loaded, but it can rename them within their volume. So
// what of them stayed is moved to a holding folder of its own, the install
// folder is removed at once, and only the holding folder is handed to the
// system to delete when it next starts: a product installed again at the
// same place before then loses nothing.
//
// Where no holding folder can be made, the files are scheduled where they
// are (with the folders that held only them), and the run needs a restart
// to finish. While something else of the product stayed for a reason that
// can pass, the files stay in place unscheduled, so that the uninstall can
// run again from there. Files are judged by what they are (the system's
// final path), not by how the install path is spelled.
class RestartRemoval
{
public:
    // The system calls, given so that the plan can be tested without
    // scheduling anything.
    struct System
    {
        QString (*finalPath)(const QString &path);
        QString (*makeHoldingFolder)(const QString &beside);
        bool (*move)(const QString &path, const QString &target);
        bool (*schedule)(const QString &path);
    };
    static System platformSystem();

    // ownFiles: the files this process holds (platform::ownModuleFiles()).
    RestartRemoval(const QString &installFolder, const QStringList &ownFiles, const System &system);

    // After the install folder's removal: moves this program's files that
    // stayed in it to a new holding folder and drops the install folder's
    // items from left. True when anything moved: the install folder is then
    // to be removed again.
    bool moveOut(LeftItems &left);

    // After that: schedules the holding folder and what it holds, or (the
    // fallback) the files that could not move, where they are; records the
    // outcome in left.
    void finish(LeftItems &left);

    // True for a reason that can pass: the install folder may go on a
    // later run.
    static bool canPass(LeftItem::Reason reason);

    // The fallback alone: schedules the own files that stayed inside the
    // install folder where they are, then the folders that held only them.
    static void schedule(const QString &installFolder, const QStringList &ownFiles, const System &system,
                         LeftItems &left);
    static void schedule(const QString &installFolder, const QStringList &ownFiles,
                         bool (*schedule)(const QString &path), LeftItems &left);

    // True when path is folder itself or lies below it (letter case ignored
    // on Windows).
    static bool isWithin(const QString &path, const QString &folder);

private:
    QString key(const QString &path) const;

    QString m_installFolder;
    QStringList m_ownFiles;
    System m_system;
    QStringList m_inside;   // own files that stayed in the install folder
    QStringList m_moved;    // where they are in the holding folder
    QStringList m_notMoved; // those that could not move
    QString m_holding;
    bool m_keptForRerun = false;
};

} // namespace appinstaller
