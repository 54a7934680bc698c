/*
 * Implements the registry store on Windows. Keys open as QSettings in the format of the chosen
 * view. The expanded read and the sub-key listing go straight to the registry API: rootOf and
 * viewFlag turn a key path and a view into the root handle, sub-key and access flags that
 * RegOpenKeyExW takes. Only the HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE roots are recognised, and
 * any other root makes those reads fall back.
 */
#include "platform/registrystore.h"

#include <windows.h>

#include <string>

namespace appinstaller {
namespace platform {

namespace {

// Splits "HKEY_CURRENT_USER\\A\\B" into the open root key and "A\\B".
HKEY rootOf(const QString &keyPath, QString &subKey)
{
    // With no backslash the whole path is the root and subKey is empty, so "HKEY_CURRENT_USER"
    // opens the root key itself.
    const int separator = keyPath.indexOf(QLatin1Char('\\'));
    const QString root = separator < 0 ? keyPath : keyPath.left(separator);
    subKey = separator < 0 ? QString() : keyPath.mid(separator + 1);
    if (root == QLatin1String("HKEY_CURRENT_USER"))
        return HKEY_CURRENT_USER;
    if (root == QLatin1String("HKEY_LOCAL_MACHINE"))
        return HKEY_LOCAL_MACHINE;
    // Callers take a null root as a key the registry API cannot reach.
    return nullptr;
}

REGSAM viewFlag(RegistryView view)
{
    switch (view) {
    case RegistryView::Bits64:
        return KEY_WOW64_64KEY;
    case RegistryView::Bits32:
        return KEY_WOW64_32KEY;
    case RegistryView::Own:
        break;
    }
    // Own adds no flag, so the key opens in this program's own view.
    return 0;
}

QSettings::Format settingsFormat(RegistryView view)
{
    switch (view) {
    case RegistryView::Bits64:
        return QSettings::Registry64Format;
    case RegistryView::Bits32:
        return QSettings::Registry32Format;
    case RegistryView::Own:
        break;
    }
    return QSettings::NativeFormat;
}

} // namespace

std::unique_ptr<QSettings> openRegistryKey(const QString &keyPath, RegistryView view)
{
    return std::make_unique<QSettings>(keyPath, settingsFormat(view));
}

QString readExpandedString(const QString &keyPath, const QString &name, RegistryView view)
{
    // This text is what every failure below returns.
    const QString text = openRegistryKey(keyPath, view)->value(name).toString();
    QString subKey;
    const HKEY root = rootOf(keyPath, subKey);
    HKEY key = nullptr;
    if (text.isEmpty() || !root
        || RegOpenKeyExW(root, reinterpret_cast<const wchar_t *>(subKey.utf16()), 0, KEY_QUERY_VALUE | viewFlag(view),
                         &key)
               != ERROR_SUCCESS) {
        return text;
    }
    DWORD type = REG_NONE;
    const LONG status = RegQueryValueExW(key, reinterpret_cast<const wchar_t *>(name.utf16()), nullptr, &type,
                                         nullptr, nullptr);
    RegCloseKey(key);
    // The query asks only for the type, not the data. A value of any other type, or a failed
    // query, comes back exactly as QSettings read it.
    if (status != ERROR_SUCCESS || type != REG_EXPAND_SZ)
        return text;
    const std::wstring source = text.toStdWString();
    // Called without a buffer, it returns the size needed in characters, with the terminating zero
    // included.
    const DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
    if (needed == 0)
        return text;
    std::wstring expanded(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(source.c_str(), &expanded[0], needed);
    if (written == 0 || written > needed)
        return text;
    // The count includes the terminating zero, and this drops it.
    expanded.resize(written - 1);
    return QString::fromStdWString(expanded);
}

QStringList registryChildKeys(const QString &keyPath, RegistryView view)
{
    // Read with the registry API: QSettings reports a name holding '/' as
    // nested groups, so such an entry would be missed.
    QString subKey;
    const HKEY root = rootOf(keyPath, subKey);
    QStringList names;
    HKEY key = nullptr;
    if (!root
        || RegOpenKeyExW(root, reinterpret_cast<const wchar_t *>(subKey.utf16()), 0,
                         KEY_ENUMERATE_SUB_KEYS | viewFlag(view), &key)
               != ERROR_SUCCESS) {
        return names;
    }
    // A key name has at most 255 characters.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // Reset on each pass, because RegEnumKeyExW overwrites it with the length of the name it
        // returned.
        DWORD size = sizeof name / sizeof name[0];
        const LONG status = RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        // ERROR_NO_MORE_ITEMS ends the listing. Any other failure also ends it, keeping the names
        // read so far.
        if (status != ERROR_SUCCESS)
            break;
        names.append(QString::fromWCharArray(name, static_cast<int>(size)));
    }
    RegCloseKey(key);
    return names;
}

bool isDistinctKeyPath(const QString &keyPath)
{
    // For example, "HKEY_CURRENT_USER\\A\\" and "HKEY_CURRENT_USER\\\\A" both give false.
    return !keyPath.startsWith(QLatin1Char('\\')) && !keyPath.endsWith(QLatin1Char('\\'))
           && !keyPath.contains(QLatin1String("\\\\"));
}

bool isSameKeyName(const QString &a, const QString &b)
{
    // The TRUE argument compares without case.
    return CompareStringOrdinal(reinterpret_cast<const wchar_t *>(a.utf16()), a.size(),
                                reinterpret_cast<const wchar_t *>(b.utf16()), b.size(), TRUE)
           == CSTR_EQUAL;
}

} // namespace platform
} // namespace appinstaller
