#pragma once

// Windows only, and without Qt, so that the stand-in process of the Wine
// end-to-end cases (a static program) shares it with the Qt tests.

#include <windows.h>

// A file or folder held open for as long as this lives. Held exclusively,
// no other program can delete it; with delete sharing, it can be marked for
// deletion, but stays until the handle closes.
class HeldFile
{
public:
    enum class Sharing {
        Exclusive,   // read and write shared, deletion not
        AllowDelete, // deletion shared as well
    };

    HeldFile(const wchar_t *path, Sharing sharing);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    bool isHeld() const { return m_handle != INVALID_HANDLE_VALUE; }
    // The system's error when it could not be opened.
    DWORD error() const { return m_error; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    DWORD m_error = 0;
};
