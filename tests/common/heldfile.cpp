#include "heldfile.h"

HeldFile::HeldFile(const wchar_t *path, Sharing sharing)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (sharing == Sharing::AllowDelete ? FILE_SHARE_DELETE : 0);
    // Backup semantics: the one call opens a folder as well as a file.
    m_handle = ::CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE)
        m_error = ::GetLastError();
}

HeldFile::~HeldFile()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_handle);
}
