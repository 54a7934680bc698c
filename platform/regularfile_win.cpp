#include "platform/regularfile.h"

#include "platform/longpath.h"

#include <QDir>

#include <windows.h>

namespace appinstaller {
namespace platform {

NativeHandle openRegularFile(const QString &path)
{
    // A reparse point is opened itself; a pipe server is granted
    // identification only, so it cannot act as this elevated program.
    // A short path is taken as given, so that a pipe name ("\\.\pipe\x")
    // reaches the pipe and is judged by what opened.
    const std::wstring name = path.size() < MAX_PATH ? QDir::toNativeSeparators(path).toStdWString() : longPath(path);
    NativeHandle file(::CreateFileW(name.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                    nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (file.isValid()
        && (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info)
            || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))))
        file.reset();
    return file;
}

qint64 readSome(NativeHandle::Value file, char *buffer, qint64 size)
{
    DWORD got = 0;
    if (!::ReadFile(file, buffer, DWORD(size), &got, nullptr))
        return -1;
    return qint64(got);
}

} // namespace platform
} // namespace appinstaller
