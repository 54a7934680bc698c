#include "platform/ownfiles.h"

#include <QDir>
#include <QFileInfo>

namespace appinstaller {
namespace platform {

QStringList ownModuleFiles()
{
    return QStringList();
}

QString programFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString finalPath(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

QString makeHoldingFolder(const QString &)
{
    // Nothing is ever held here: a running program's files can be deleted.
    return QString();
}

QString holdingFolderSecurity()
{
    return QString();
}

bool moveEntry(const QString &, const QString &, long &error)
{
    // Nothing is ever held here (see makeHoldingFolder).
    error = 0;
    return false;
}

bool makeFolder(const QString &path)
{
    return QDir().mkdir(path);
}

bool removeEmptyFolder(const QString &path)
{
    return QDir().rmdir(path);
}

bool removeAtRestart(const QString &)
{
    return false;
}

} // namespace platform
} // namespace appinstaller
