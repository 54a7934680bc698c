#include "platform/librarysearch.h"

#include <QFileInfo>

namespace appinstaller {
namespace platform {

QString programFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

bool restrictLibrarySearch()
{
    return true;
}

} // namespace platform
} // namespace appinstaller
