/*
 * Closes the held HANDLE, unless INVALID_HANDLE_VALUE, before taking the new one.
 */
#include "platform/nativehandle.h"

#include <windows.h>

namespace appinstaller {
namespace platform {

void NativeHandle::reset(Value value)
{
    if (m_value != invalid())
        ::CloseHandle(m_value);
    m_value = value;
}

} // namespace platform
} // namespace appinstaller
