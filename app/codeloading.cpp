#include "app/codeloading.h"

#include "platform/librarysearch.h"
#include "platform/ownfiles.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>

#include <cstring>

namespace appinstaller {

namespace {

// Qt's plugin folders: the program's own on Windows, where the plugins ship
// beside it; elsewhere the system's Qt installation. QLibraryInfo reads the
// qt.conf compiled into the program (app/qt.conf.in), never one beside it.
QStringList ownPluginFolders()
{
#ifdef Q_OS_WIN
    return {platform::programFolder()};
#else
    return {QLibraryInfo::location(QLibraryInfo::PluginsPath)};
#endif
}

// Qt adds the folder -platformpluginpath names to the plugin folders.
void dropPlatformPluginPath(int &argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "-platformpluginpath") == 0 || std::strcmp(arg, "--platformpluginpath") == 0) {
            ++i; // and its value
            continue;
        }
        argv[kept++] = argv[i];
    }
    if (kept < argc)
        argv[kept] = nullptr;
    argc = kept;
}

} // namespace

void restrictCodeLoading(int &argc, char **argv)
{
    platform::restrictLibrarySearch();
    // Read by Qt when it builds its plugin folders and loads the platform
    // plugin; gone from the process, they also reach no child it starts.
    qunsetenv("QT_PLUGIN_PATH");
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    dropPlatformPluginPath(argc, argv);
    QCoreApplication::setLibraryPaths(ownPluginFolders());
}

} // namespace appinstaller
