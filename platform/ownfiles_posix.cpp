#include "platform/ownfiles.h"

namespace appinstaller {
namespace platform {

QStringList ownModuleFiles()
{
    return QStringList();
}

bool removeAtRestart(const QString &)
{
    return false;
}

} // namespace platform
} // namespace appinstaller
