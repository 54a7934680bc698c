/*
 * Reads the raw reparse data of an entry already opened without following it, through
 * FSCTL_GET_REPARSE_POINT, and leaves classifying it to reparseKind().
 */
#include "platform/reparsekind.h"

#include <windows.h>
#include <winioctl.h>

#include <vector>

namespace appinstaller {
namespace platform {

ReparseKind reparseKindOf(void *handle)
{
    constexpr DWORD kMostData = 16 * 1024; // MAXIMUM_REPARSE_DATA_BUFFER_SIZE
    std::vector<char> data(kMostData);
    DWORD got = 0;
    if (!::DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), kMostData, &got, nullptr))
        return ReparseKind::VolumeMountPoint;
    // Only the bytes the system wrote are passed on; fromRawData borrows the vector's memory,
    // which outlives the call.
    return reparseKind(QByteArray::fromRawData(data.data(), int(got)));
}

} // namespace platform
} // namespace appinstaller
