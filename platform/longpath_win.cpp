/*
 * Converts between everyday paths and the prefixed "\\?\" form: longPath makes a path absolute,
 * clean and backslashed before adding the prefix, and fromLongPath takes it off again.
 */
#include "platform/longpath.h"

#include <QDir>
#include <QFileInfo>

namespace appinstaller {
namespace platform {

std::wstring longPath(const QString &path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.startsWith(QLatin1String("\\\\?\\")))
        return native.toStdWString();
    // "\\host\share\a" becomes "\\?\UNC\host\share\a".
    if (native.startsWith(QLatin1String("\\\\")))
        native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
    else
        native.prepend(QLatin1String("\\\\?\\"));
    return native.toStdWString();
}

QString fromLongPath(const std::wstring &path)
{
    QString plain = QString::fromStdWString(path);
    // mid(8) drops "\\?\UNC\", and the leading "\\" is put back.
    if (plain.startsWith(QLatin1String("\\\\?\\UNC\\")))
        plain = QLatin1String("\\\\") + plain.mid(8);
    else if (plain.startsWith(QLatin1String("\\\\?\\")))
        plain = plain.mid(4);
    return QDir::fromNativeSeparators(plain);
}

} // namespace platform
} // namespace appinstaller
