#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

namespace appinstaller {
namespace platform {

// The view of the registry a key is opened in. 64-bit Windows keeps two
// copies of HKEY_LOCAL_MACHINE\SOFTWARE: one for 64-bit programs and one,
// below SOFTWARE\WOW6432Node, for 32-bit programs; a program sees its own
// unless it asks for the other. HKEY_CURRENT_USER's Uninstall key is shared.
enum class RegistryView
{
    Own,    // the view of this program's bitness
    Bits64, // KEY_WOW64_64KEY
    Bits32, // KEY_WOW64_32KEY
};

// Opens a registry key, given by its full path ("HKEY_CURRENT_USER\A\B\C"),
// as a settings object. On Windows that is the registry itself; elsewhere an
// INI file per key below registryFolder(), so allKeys() and clear() behave as
// they do on the registry. The stand-in is a 64-bit registry: the 32-bit view
// of HKEY_LOCAL_MACHINE\SOFTWARE lies below HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node.
std::unique_ptr<QSettings> openRegistryKey(const QString &keyPath, RegistryView view = RegistryView::Own);

// A value as text, as the settings object reads it, but the way Windows'
// own tools read it: a REG_EXPAND_SZ value ("%ProgramFiles%\\App") with its
// variables expanded. The stand-in keeps no types: its text as it stands.
QString readExpandedString(const QString &keyPath, const QString &name, RegistryView view = RegistryView::Own);

// The names of the sub-keys directly below a key, exactly as stored.
QStringList registryChildKeys(const QString &keyPath, RegistryView view = RegistryView::Own);

// False when the store would not keep the key path apart from other paths.
// The registry skips empty names between separators, so "...\\Uninstall\\x\\"
// and "...\\Uninstall\\\\x" both open the entry "x"; the file store encodes
// an empty name and keeps every path apart.
bool isDistinctKeyPath(const QString &keyPath);

// True when two key names open the same key: the registry ignores case (as
// the file system does, by ordinal upper case), the file store does not.
bool isSameKeyName(const QString &a, const QString &b);

#ifndef Q_OS_WIN
// $XDG_CONFIG_HOME/appinstaller/registry, where the stand-in keeps its keys.
QString registryFolder();
// The INI file of a key path: one folder per backslash-separated name, the
// last name the file. Names that could lead outside the folder are
// percent-encoded, so every key path maps to a file inside it.
QString registryKeyFile(const QString &keyPath, RegistryView view = RegistryView::Own);
#endif

} // namespace platform
} // namespace appinstaller
