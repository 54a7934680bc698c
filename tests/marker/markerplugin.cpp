// An image format plugin that only leaves a trace: when a process loads it,
// it appends a line to the file UNINSTALLER_MARKER_FILE names. Tests put it
// where the program must never take code from and check that the file never
// appears. It claims common formats, so Qt loads it for any image it reads.
#include <QImageIOPlugin>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The plugin's own file, so a test can tell which folder it was taken from.
void ownPath(char *buffer, unsigned size)
{
    buffer[0] = 0;
#ifdef _WIN32
    HMODULE self = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&ownPath), &self))
        GetModuleFileNameA(self, buffer, size);
#else
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&ownPath), &info) && info.dli_fname)
        std::snprintf(buffer, size, "%s", info.dli_fname);
#endif
}

bool leaveMarker()
{
    if (const char *path = std::getenv("UNINSTALLER_MARKER_FILE")) {
        if (std::FILE *file = std::fopen(path, "ab")) {
            char self[1024];
            ownPath(self, sizeof self);
            std::fprintf(file, "loaded: %s\n", self);
            std::fclose(file);
        }
    }
    return true;
}

// At load time, before Qt asks the plugin anything.
const bool markerLeft = leaveMarker();

} // namespace

class MarkerPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "marker.json")

public:
    Capabilities capabilities(QIODevice *, const QByteArray &) const override { return {}; }
    QImageIOHandler *create(QIODevice *, const QByteArray &) const override { return nullptr; }
};

#include "markerplugin.moc"
