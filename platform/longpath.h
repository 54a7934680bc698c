#pragma once

#include <QString>

#include <string>

namespace appinstaller {
namespace platform {

// Windows only: a path in the form the wide-character calls take at any
// length ("\\?\C:\..." or "\\?\UNC\host\share\..."), made absolute and clean;
// a path already in that form is kept as it is.
std::wstring longPath(const QString &path);

// The everyday spelling of a path the system gave in that form ("C:/a",
// "//host/share/a"), with '/' separators; other paths only change separators.
QString fromLongPath(const std::wstring &path);

} // namespace platform
} // namespace appinstaller
