#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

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
// on Windows also from the environment, where that adds places).
namespace ProtectedPlaces {

// The table, with the folders of other installed products (OtherProduct).
QVector<ProtectedPlace> forThisSystem(const QStringList &otherProducts = QStringList());

// The homes of the user the program runs as (HOME, and the one the system
// has for the user: root's is /root whatever HOME says), cleaned.
QStringList userHomes();

} // namespace ProtectedPlaces

} // namespace appinstaller
