/*
 * Answers, for a handle held open, where the system places that entry and whether it is the entry
 * that was meant. pathOfHandle reads the system's final path, and childPath and expectedPlace
 * build the place an entry should have; heldWhereListed and heldAsNamed compare the two without
 * regard to case. nameStillLeadsTo instead compares file identities, read by heldFile as a volume
 * and a 16-byte ID, between the handle and whatever the path opens now. Nothing is kept between
 * calls, and each call closes any handle it opens itself.
 */
#include "platform/handleplace.h"

#include "platform/longpath.h"
#include "platform/nativehandle.h"

#include <QFileInfo>

#include <windows.h>

#include <cstring>

namespace appinstaller {
namespace platform {

namespace {

// Ordinal and case-insensitive, so "\\?\C:\A" equals "\\?\c:\a", with no locale rules applied.
bool samePath(const std::wstring &a, const std::wstring &b)
{
    return ::CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// True when handle holds the file with the index other gives.
bool sameIndex(HANDLE handle, const BY_HANDLE_FILE_INFORMATION &other)
{
    // Only the 64-bit index is compared, not the volume, because expectedPlace fills other from a
    // listed file ID alone.
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(handle, &info) && info.nFileIndexHigh == other.nFileIndexHigh
        && info.nFileIndexLow == other.nFileIndexLow;
}

// Which file a handle holds, and on which volume.
struct HeldFile
{
    // Either the volume serial from the older call or the volume from the one-query class.
    ULONGLONG volume = 0;
    BYTE id[16] = {};

    bool operator==(const HeldFile &other) const
    {
        return volume == other.volume && std::memcmp(id, other.id, sizeof id) == 0;
    }
};

// One query where the system has it (Windows 8 and later, Wine), else the
// older call, which makes several.
bool heldFile(HANDLE handle, HeldFile &file)
{
    // FileIdInfo and its FILE_ID_INFO, which the headers show only to builds
    // for Windows 8 and later.
    constexpr auto kIdInfo = FILE_INFO_BY_HANDLE_CLASS(18);
    struct
    {
        ULONGLONG volume;
        BYTE id[16];
    } info = {};
    if (::GetFileInformationByHandleEx(handle, kIdInfo, &info, sizeof info)) {
        file.volume = info.volume;
        std::memcpy(file.id, info.id, sizeof file.id);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION old;
    if (!::GetFileInformationByHandle(handle, &old))
        return false;
    // Reset first so that bytes 8 to 15 of id stay zero when only a 64-bit index is known.
    file = HeldFile();
    file.volume = old.dwVolumeSerialNumber;
    // For example, high 1 and low 2 give 0x100000002, which is copied in memory order into the
    // first eight bytes of id.
    const ULONGLONG index = (ULONGLONG(old.nFileIndexHigh) << 32) | old.nFileIndexLow;
    std::memcpy(file.id, &index, sizeof index);
    return true;
}

} // namespace

std::wstring pathOfHandle(void *handle)
{
    // On a buffer that is too small, the call returns the size it needs including the terminator,
    // so a second try with that size plus one fits the path.
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, &buffer[0], DWORD(buffer.size()), VOLUME_NAME_DOS);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, &buffer[0], DWORD(buffer.size()), VOLUME_NAME_DOS);
    }
    // A result of 0 is a failure, and a path still too long for the second buffer also gives
    // nothing.
    return length == 0 || length >= buffer.size() ? std::wstring() : buffer.substr(0, length);
}

std::wstring childPath(const std::wstring &folder, const std::wstring &name)
{
    // An unknown folder makes the child's place unknown too.
    if (folder.empty())
        return std::wstring();
    // Keeps a root such as "\\?\C:\" from getting a second separator, so "x" gives "\\?\C:\x".
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

bool heldWhereListed(const std::wstring &held, const std::wstring &expected)
{
    // An unknown side counts as a match, so only two known paths that differ give false.
    return expected.empty() || held.empty() || samePath(held, expected);
}

std::wstring expectedPlace(void *handle, const std::wstring &listed, quint64 fileId)
{
    if (listed.empty() || (listed.back() != L'.' && listed.back() != L' '))
        return listed;
    std::wstring trimmed = listed;
    // Every trailing dot and blank goes, so "\\?\C:\d\x. ." becomes "\\?\C:\d\x".
    while (!trimmed.empty() && (trimmed.back() == L'.' || trimmed.back() == L' '))
        trimmed.pop_back();
    BY_HANDLE_FILE_INFORMATION listedId = {};
    listedId.nFileIndexHigh = DWORD(fileId >> 32);
    listedId.nFileIndexLow = DWORD(fileId);
    // A name made only of dots and blanks, or a handle that does not hold the listed index, keeps
    // the listed place.
    if (trimmed.empty() || trimmed.back() == L'\\' || !sameIndex(handle, listedId))
        return listed;
    return samePath(pathOfHandle(handle), trimmed) ? trimmed : listed;
}

bool nameStillLeadsTo(void *handle, const std::wstring &path)
{
    HeldFile held;
    // Where the name cannot be read or leads nowhere, a deletion by it
    // reaches nothing else either.
    if (path.empty() || !heldFile(handle, held))
        return true;
    // The path's last part is not followed, so a link there shows its own identity, not its
    // target's.
    const NativeHandle named(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
    HeldFile there;
    // An identity that cannot be read at the path gives false, unlike the case where nothing opens
    // there at all.
    return !named.isValid() || (heldFile(named.get(), there) && there == held);
}

bool heldAsNamed(void *handle, const QString &path)
{
    const QFileInfo info(path);
    const NativeHandle parent(::CreateFileW(longPath(info.path()).c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::wstring folder = parent.isValid() ? pathOfHandle(parent.get()) : std::wstring();
    const std::wstring held = pathOfHandle(handle);
    // An unknown final path counts as held as named, but a known one with an unknown folder does
    // not.
    if (held.empty())
        return true;
    if (folder.empty())
        return false;
    // GetLongPathNameW returns 0 on failure and a size at least the buffer's when it does not fit;
    // only the last part of the long name is kept.
    std::wstring longName(32768, L'\0');
    const DWORD length = ::GetLongPathNameW(longPath(path).c_str(), &longName[0], DWORD(longName.size()));
    longName = length > 0 && length < longName.size()
        ? QFileInfo(QString::fromWCharArray(longName.data(), int(length))).fileName().toStdWString()
        : std::wstring();
    return samePath(held, childPath(folder, info.fileName().toStdWString()))
        || (!longName.empty() && samePath(held, childPath(folder, longName)));
}

} // namespace platform
} // namespace appinstaller
