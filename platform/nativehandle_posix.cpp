/*
 * Closes a NativeHandle's descriptor on reset and builds a FileIdentity from a stat's device and
 * inode.
 */
#include "platform/fileidentity.h"
#include "platform/nativehandle.h"

#include <sys/stat.h>
#include <unistd.h>

namespace appinstaller {
namespace platform {

void NativeHandle::reset(Value value)
{
    // A negative descriptor counts as none and is not closed.
    if (m_value >= 0)
        ::close(m_value);
    m_value = value;
}

FileIdentity FileIdentity::of(const struct ::stat &st)
{
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace platform
} // namespace appinstaller
