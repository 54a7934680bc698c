/*
 * Reads at most maxSize bytes from a regular file that openRegularFile opened, through repeated
 * readSome calls.
 */
#include "platform/regularfile.h"

namespace appinstaller {
namespace platform {

bool readRegularFile(const QString &path, qint64 maxSize, QByteArray &data)
{
    data.clear();
    const NativeHandle file = openRegularFile(path);
    if (!file.isValid() || maxSize < 0)
        return false;
    // One byte past the bound tells a larger file.
    QByteArray buffer(int(maxSize) + 1, Qt::Uninitialized);
    qint64 total = 0;
    // Stops when the buffer is full or at the end of the file. Each read may return fewer bytes
    // than asked.
    while (total < buffer.size()) {
        const qint64 got = readSome(file.get(), buffer.data() + total, buffer.size() - total);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        total += got;
    }
    // Reaching the extra byte means the file is larger than maxSize, and the whole read fails.
    if (total > maxSize)
        return false;
    buffer.truncate(int(total));
    data = buffer;
    return true;
}

} // namespace platform
} // namespace appinstaller
