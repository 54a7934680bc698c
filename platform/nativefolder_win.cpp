#include "platform/nativefolder.h"

#include "platform/handleplace.h"
#include "platform/reparsekind.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <limits>

namespace appinstaller {
namespace platform {

namespace {

constexpr NTSTATUS kNameNotFound = NTSTATUS(0xC0000034L);
constexpr NTSTATUS kPathNotFound = NTSTATUS(0xC000003AL);
constexpr NTSTATUS kDeletePending = NTSTATUS(0xC0000056L);

template<typename Call>
Call ntdll(const char *name)
{
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
}

using NtCreateFileCall = NTSTATUS(NTAPI *)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                           PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorCall = ULONG(NTAPI *)(NTSTATUS);

enum class Opened { Handle, Gone, Failed };

// Opens name below the folder dir, not through a path: what dir is counts,
// not where it is by now. A link or a junction is opened itself.
Opened openBelow(HANDLE dir, const std::wstring &name, NativeHandle &child, DWORD &attributes, long &error)
{
    static const auto create = ntdll<NtCreateFileCall>("NtCreateFile");
    static const auto dosError = ntdll<RtlNtStatusToDosErrorCall>("RtlNtStatusToDosError");
    UNICODE_STRING unicode;
    unicode.Buffer = const_cast<PWSTR>(name.c_str());
    unicode.Length = unicode.MaximumLength = USHORT(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &unicode, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK status = {};
    constexpr ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
    constexpr ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    HANDLE handle = INVALID_HANDLE_VALUE;
    NTSTATUS result = create ? create(&handle, access | FILE_LIST_DIRECTORY, &object, &status, nullptr, 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, options, nullptr, 0)
                             : NTSTATUS(0xC0000001L);
    if (create && result < 0 && result != kNameNotFound && result != kPathNotFound && result != kDeletePending) {
        // Something else holds it open without sharing: it can still be
        // marked for deletion with it.
        result = create(&handle, access, &object, &status, nullptr, 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, options, nullptr, 0);
    }
    if (result == kNameNotFound || result == kPathNotFound || result == kDeletePending)
        return Opened::Gone;
    if (result < 0) {
        error = dosError ? long(dosError(result)) : long(ERROR_GEN_FAILURE);
        return Opened::Failed;
    }
    child.reset(handle);
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        error = long(::GetLastError());
        return Opened::Failed;
    }
    attributes = tag.FileAttributes;
    return Opened::Handle;
}

DWORD attributesOf(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
    return tag.FileAttributes;
}

// The file ID of the entry held, the one a folder listing shows (0 where
// the system does not tell): one query, where GetFileInformationByHandle
// makes several.
quint64 fileIdOf(HANDLE handle)
{
    using QueryCall = NTSTATUS(NTAPI *)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    static const auto query = ntdll<QueryCall>("NtQueryInformationFile");
    constexpr ULONG kInternalInformation = 6; // FILE_INTERNAL_INFORMATION: the index number
    LARGE_INTEGER id = {};
    IO_STATUS_BLOCK status = {};
    if (!query || query(handle, &status, &id, sizeof id, kInternalInformation) < 0)
        return 0;
    return quint64(id.QuadPart);
}

// Windows deletes a marked entry as the file it is, whatever its name by
// then; Wine deletes it by the name it was opened by, which must then still
// lead to it.
bool systemDeletesByName()
{
    static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// The flags of a deletion with POSIX semantics (Windows 10 1809 and later):
// the name goes at once, also while another program holds the entry, and a
// read-only entry goes without its mark being changed.
// (Named here: the headers show them only to builds for that Windows alone.)
constexpr auto kDispositionInfoEx = FILE_INFO_BY_HANDLE_CLASS(21);
constexpr DWORD kDeleteNow = 0x1 /* DELETE */ | 0x2 /* POSIX_SEMANTICS */ | 0x10 /* IGNORE_READONLY_ATTRIBUTE */;
std::atomic<bool> posixDeleteRefused{false};

// The read-only mark lives on the file, shared by all its names: a file
// with another name (a hard link to a file elsewhere) keeps it. A folder has
// one name.
bool hasOneName(HANDLE handle, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return true;
    BY_HANDLE_FILE_INFORMATION info = {};
    return ::GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks == 1;
}

// Marks the entry held for deletion: at once where the system can, else as
// Windows always did, when the last handle closes. That older way refuses a
// read-only entry, so the mark is taken off once (never on a link, whose
// target the change could reach where the link is not held itself).
bool markForDeletion(HANDLE handle, DWORD attributes, long &error)
{
    if (!posixDeleteRefused.load(std::memory_order_relaxed)) {
        struct
        {
            DWORD Flags;
        } now = {kDeleteNow};
        if (::SetFileInformationByHandle(handle, kDispositionInfoEx, &now, sizeof now))
            return true;
        // A system that does not know the call at all is not asked again.
        const DWORD refused = ::GetLastError();
        if (refused == ERROR_INVALID_PARAMETER || refused == ERROR_NOT_SUPPORTED || refused == ERROR_INVALID_FUNCTION)
            posixDeleteRefused.store(true, std::memory_order_relaxed);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
        return true;
    error = long(::GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_READONLY) || !hasOneName(handle, attributes))
        return false;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)
        && ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Deletes the entry held once the system places it where it was met
// (expected), and, where the deletion goes by name, once that name still
// leads to it.
bool deleteThrough(HANDLE handle, DWORD attributes, const std::wstring &expected, long &error)
{
    const std::wstring path = pathOfHandle(handle);
    error = 0;
    if (!heldWhereListed(path, expected) || (systemDeletesByName() && !nameStillLeadsTo(handle, path)))
        return false;
    return markForDeletion(handle, attributes, error);
}

bool isLink(DWORD attributes)
{
    return attributes & FILE_ATTRIBUTE_REPARSE_POINT;
}

} // namespace

bool NativeFolder::adopt(NativeHandle::Value value)
{
    m_handle.reset(value);
    m_place = m_handle.isValid() ? pathOfHandle(value) : std::wstring();
    return m_handle.isValid();
}

NativeFolder NativeFolder::topOf(const FolderHandle &top)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    NativeFolder folder;
    if (::DuplicateHandle(::GetCurrentProcess(), top.handle(), ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS))
        folder.adopt(copy);
    return folder;
}

// Every folder on the way down stays open, without delete sharing, so that
// none can be renamed away or swapped for a link while it is emptied.
std::size_t NativeFolder::openLimit()
{
    return std::numeric_limits<std::size_t>::max();
}

QString NativeFolder::displayName(const NativeName &name)
{
    return QString::fromStdWString(name);
}

bool NativeFolder::list(std::vector<Entry> &entries, long &error)
{
    std::vector<char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(m_handle.get(), kind, buffer.data(), DWORD(buffer.size()))) {
        kind = FileIdBothDirectoryInfo;
        for (std::size_t offset = 0, next = 1; next != 0; offset += next) {
            const auto *info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer.data() + offset);
            next = info->NextEntryOffset;
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name == L"." || name == L"..")
                continue;
            const Listed listed = isLink(info->FileAttributes)              ? Listed::Link
                : (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Listed::Folder
                                                                      : Listed::Other;
            entries.push_back(Entry{name, listed, FileIdentity{0, quint64(info->FileId.QuadPart)}});
        }
    }
    error = long(::GetLastError());
    return error == ERROR_NO_MORE_FILES;
}

NativeFolder::Opened NativeFolder::openChild(const Entry &entry, NativeFolder &child, long &error) const
{
    NativeHandle handle;
    DWORD attributes = 0;
    switch (openBelow(m_handle.get(), entry.name, handle, attributes, error)) {
    case platform::Opened::Gone:
        return Opened::Gone;
    case platform::Opened::Failed:
        return Opened::Failed;
    case platform::Opened::Handle:
        break;
    }
    if (isLink(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Opened::Other;
    const std::wstring expected = expectedPlace(handle.get(), childPath(m_place, entry.name), entry.identity.file);
    child.adopt(handle.release());
    child.m_name = entry.name;
    // A folder reached through a link the listing did not show as one.
    error = 0;
    return heldWhereListed(child.m_place, expected) ? Opened::Folder : Opened::Failed;
}

bool NativeFolder::removeEntry(const Entry &entry, long &error) const
{
    NativeHandle child;
    DWORD attributes = 0;
    switch (openBelow(m_handle.get(), entry.name, child, attributes, error)) {
    case platform::Opened::Gone:
        return true;
    case platform::Opened::Failed:
        return false;
    case platform::Opened::Handle:
        break;
    }
    // Listed as a link but not held as one: the system handed out what the
    // link points to (Wine does so for Unix links), and deleting through it
    // would reach the target. Left.
    if (entry.kind == Listed::Link && !isLink(attributes)) {
        error = 0;
        return false;
    }
    // A volume mounted in a folder is another file system, as a mount point
    // on Linux is: left, and reported.
    if (isLink(attributes) && reparseKindOf(child.get()) == ReparseKind::VolumeMountPoint) {
        error = 0;
        return false;
    }
    // Opened from this folder by its name, with the file ID the listing
    // showed: the very entry met, with no link in between, and that is all
    // a system that deletes the file held needs to know. Anything else
    // (replaced since the listing, or a target handed out for a link), and
    // everything on Wine, which deletes by name, is placed by its final path.
    if (!systemDeletesByName() && entry.identity.file != 0 && fileIdOf(child.get()) == entry.identity.file) {
        error = 0;
        return markForDeletion(child.get(), attributes, error);
    }
    const std::wstring expected = expectedPlace(child.get(), childPath(m_place, entry.name), entry.identity.file);
    return deleteThrough(child.get(), attributes, expected, error);
}

// Marked for deletion; gone once its handle is closed.
bool NativeFolder::removeChild(NativeFolder &child, long &error) const
{
    const bool removed = deleteThrough(child.m_handle.get(), attributesOf(child.m_handle.get()), child.m_place, error);
    child.release();
    return removed;
}

bool NativeFolder::removeTopFolder(FolderHandle &, NativeFolder &emptied, long &error)
{
    return NativeFolder().removeChild(emptied, error);
}

bool NativeFolder::removeTopEntry(FolderHandle &top, long &error)
{
    // Not held as the entry the path names (Wine hands out a link's target),
    // or a volume mounted there: left.
    const DWORD attributes = attributesOf(top.handle());
    error = 0;
    return !top.isMountPoint() && heldAsNamed(top.handle(), top.path())
        && (isLink(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        && deleteThrough(top.handle(), attributes, std::wstring(), error);
}

// A volume mounted in a folder is a reparse point there, never entered, and
// left by removeEntry().
bool NativeFolder::sameFileSystem(const NativeFolder &) const
{
    return true;
}

bool NativeFolder::reopenAbove(const NativeFolder &)
{
    return false; // never let go (openLimit())
}

} // namespace platform
} // namespace appinstaller
