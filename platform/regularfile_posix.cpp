#include "platform/regularfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace appinstaller {
namespace platform {

NativeHandle openRegularFile(const QString &path)
{
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
    NativeHandle file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (file.isValid() && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)))
        file.reset();
    return file;
}

qint64 readSome(NativeHandle::Value file, char *buffer, qint64 size)
{
    for (;;) {
        const ssize_t got = ::read(file, buffer, size_t(size));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

} // namespace platform
} // namespace appinstaller
