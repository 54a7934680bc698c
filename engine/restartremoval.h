#pragma once

#include "engine/leftitem.h"

#include <QString>
#include <QStringList>

namespace appinstaller {

// The uninstaller usually lies inside the folder it removes. On Windows a
// running program cannot delete its own program file, nor the libraries and
// plugins it has loaded, but it can rename them within their volume. So
// what of them stayed is moved to a holding folder of its own (closed to
// everyone but the system and administrators), the install folder is removed
// at once, and only the holding folder is handed to the system to delete
// when it next starts: a product installed again at the same place before
// then loses nothing.
//
// Nothing is ever scheduled in place. Where no holding folder can be made,
// a file cannot move, or something else of the product stayed for a reason
// that can pass, the program's files stay (or are moved back) where the
// product's entry says they are, so that the uninstall can run again from
// there. Files are judged by what they are (the system's final path), not by
// how the install path is spelled.
class RestartRemoval
{
public:
    // The system calls, given so that the plan can be tested without
    // scheduling anything.
    struct System
    {
        QString (*finalPath)(const QString &path);
        QString (*makeHoldingFolder)(const QString &beside);
        // A rename within the volume; error: the system's, on failure.
        bool (*move)(const QString &path, const QString &target, long &error);
        bool (*makeFolder)(const QString &path);
        bool (*removeEmptyFolder)(const QString &path);
        bool (*schedule)(const QString &path);
    };
    static System platformSystem();

    // ownFiles: the files this process holds (platform::ownModuleFiles()).
    RestartRemoval(const QString &installFolder, const QStringList &ownFiles, const System &system);

    // After the install folder's first removal: moves this program's files
    // that stayed in it to a new holding folder and drops the install
    // folder's items from left. True when they all moved: the install folder
    // is then to be removed again. When one cannot move, those that did are
    // moved back and the one that could not is reported with its error.
    bool moveOut(LeftItems &left);

    // After the second removal (its items added to left): when something
    // that can pass stayed, the files are moved back; otherwise the holding
    // folder and what it holds are scheduled. Records the outcome in left.
    void finish(LeftItems &left);

    // True while the program's files are where they were: the product's
    // entry, which names them, may only be kept then.
    bool programInPlace() const { return m_programInPlace; }

    // True for a reason that can pass: the install folder may go on a
    // later run.
    static bool canPass(LeftItem::Reason reason);

    // True when the install folder stayed for a reason that can pass, so that
    // a second run can finish it. The install folder itself marked for
    // deletion is not such a reason: it goes by itself once its holder lets
    // it go, with nothing in it.
    static bool worthRunningAgain(const LeftItems &left, const QString &installFolder);

private:
    // Where path is, in one spelling: the system's while it exists (final,
    // long names), the path's own otherwise; cleaned.
    QString placeOf(const QString &path) const;
    // The place of each item, in order: each is asked of the system once.
    QStringList placesOf(const LeftItems &left) const;
    bool inInstallFolder(const LeftItem &item, const QString &place) const;

    // moveOut's steps: which own files are to move, and whether to move
    // them now; the holding folder; the moves (undone when one fails).
    bool decide(const LeftItems &left, const QStringList &places);
    bool makeHolding();
    bool moveAll();
    // Moves the first count moved files back to where they were; false when
    // one stayed in the holding folder.
    bool moveBack(int count);
    // Moves everything back and lets go of the holding folder.
    void undo();
    void markKept(LeftItems &left) const;
    void schedule(LeftItems &left) const;

    QString m_installFolder;
    QString m_root;         // the install folder's final path
    QStringList m_ownFiles;
    System m_system;
    QStringList m_inside;   // own files that stayed in the install folder
    QStringList m_moved;    // where they are in the holding folder
    QString m_holding;
    QString m_stuck;        // the own file that could not move...
    long m_stuckError = 0;  // ...and why
    bool m_keptForRerun = false;
    bool m_programInPlace = true;
};

} // namespace appinstaller
