#pragma once

#include <QString>
#include <QStringList>

namespace appinstaller {

// How paths are compared wherever the uninstaller decides by a path: one
// cleaning, one letter case (Windows ignores it), one idea of "within" and
// of the folders above a path. The guard and the restart removal both judge
// by these, so they can never disagree on what a path names.
namespace PathKeys {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif

// "/" separators, no "." or "//", no trailing separator.
QString cleaned(const QString &path);

// A cleaned path as a key: in lower case where the system ignores the case.
QString key(const QString &clean);

bool same(const QString &a, const QString &b);

// True when path is folder or lies below it (both cleaned here).
bool isWithin(const QString &path, const QString &folder);

// "/", and on Windows "C:/", "//server" or "//server/share": nothing a
// product is installed as.
bool isRoot(const QString &clean);

// The folder that holds clean ("C:/a" -> "C:/", "/a" -> "/",
// "//server/share" -> "//server"); empty at a root.
QString parentOf(const QString &clean);

// The keys of clean and of each folder above it, nearest first.
QStringList ancestry(const QString &clean);

} // namespace PathKeys

} // namespace appinstaller
