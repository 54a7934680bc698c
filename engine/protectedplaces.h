#pragma once

#include "platform/systemfolders.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace appinstaller {

// A place the uninstaller never removes, and how far that reaches.
struct ProtectedPlace
{
    enum class Scope {
        Itself,      // the place and every folder above it
        Below,       // that, and everything below it (a system folder)
        ProductRoot, // Itself; below it products are installed, even inside a Below place
        BelowByName, // Below, placed by its name alone: nothing is opened (a
                     // drive without its disk or a share not reached would stall)
        OtherProduct, // another product's folder: Below, but Itself where it is
                      // or holds one of the other places (a damaged entry
                      // recording "C:/" must not refuse every product there)
    };
    QString path; // cleaned
    Scope scope;
};

// The protected places of the system the program runs on, for the user it
// runs as: one table per system, filled from the system's own records (and
// on Windows also from the environment, where that adds places). Both
// systems' tables are built on any machine, so that each can be tested there.
namespace ProtectedPlaces {

enum class System { Windows, Posix };

// What a system's table is filled from.
struct Sources
{
    // Windows: where the system keeps one of its folders (empty: none).
    std::function<QString(platform::SystemFolder)> systemFolder;
    // The value of an environment variable (empty: unset).
    std::function<QString(const QString &)> variable;
    // The homes of the user (userHomes()).
    QStringList homes;
};

// The system's table alone: its folders, the environment's names for them,
// and the homes' rule; paths cleaned in that system's way.
QVector<ProtectedPlace> systemTable(System system, const Sources &sources);

// The table of the system the program runs on, with the user's own folders
// and the folders of other installed products (OtherProduct).
QVector<ProtectedPlace> forThisSystem(const QStringList &otherProducts = QStringList());

// The homes of the user the program runs as (HOME, and the one the system
// has for the user: root's is /root whatever HOME says), cleaned.
QStringList userHomes();

} // namespace ProtectedPlaces

} // namespace appinstaller
