#pragma once

#include <QByteArray>
#include <QString>

// A Windows shortcut (Shell Link format) whose LinkInfo records target, as
// given, as its local path: in the 8-bit code page as older writers (and Wine) do, or
// also in UTF-16 as newer ones do. idListSize adds an item list before it.
QByteArray shortcutTo(const QString &target, bool wide = false, int idListSize = 0);
