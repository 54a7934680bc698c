#include "platform/treeremoval.h"

#include "platform/longpath.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <winternl.h>

#include <string>
#include <utility>
#include <vector>

namespace appinstaller {
namespace platform {

namespace {

constexpr NTSTATUS kNameNotFound = NTSTATUS(0xC0000034L);
constexpr NTSTATUS kPathNotFound = NTSTATUS(0xC000003AL);
constexpr NTSTATUS kDeletePending = NTSTATUS(0xC0000056L);

using NtCreateFileCall = NTSTATUS(NTAPI *)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                           PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// Opens name below the folder dir, not through a path: what dir is counts,
// not where it is by now. A link or a junction is opened itself.
NtCreateFileCall ntCreateFile()
{
    static const NtCreateFileCall call = reinterpret_cast<NtCreateFileCall>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
    return call;
}

using RtlNtStatusToDosErrorCall = ULONG(NTAPI *)(NTSTATUS);

// The Win32 error a status stands for, as the file calls would report it.
DWORD dosError(NTSTATUS status)
{
    static const RtlNtStatusToDosErrorCall call = reinterpret_cast<RtlNtStatusToDosErrorCall>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    return call ? DWORD(call(status)) : DWORD(ERROR_GEN_FAILURE);
}

struct Entry
{
    std::wstring name;
    DWORD attributes;
    LARGE_INTEGER fileId;
};

// One folder on the way down, held open without delete sharing so that it
// can be neither renamed away nor swapped for a link while it is emptied.
struct Frame
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool owned = true;
    QString name;
    std::wstring path; // where the system says the folder is
    std::vector<Entry> entries;
    std::size_t next = 0;
    bool ok = true;
};

class Remover
{
public:
    Remover(const QString &shown, const FailedEntry &failed)
        : m_top(shown)
        , m_failed(failed)
    {
    }

    ~Remover()
    {
        for (const Frame &frame : m_stack) {
            if (frame.owned)
                ::CloseHandle(frame.handle);
        }
    }

    bool removeFolder(HANDLE top);
    bool removeOther(HANDLE top, const QString &path);

private:
    enum class Opened { Handle, Gone, Failed };
    Opened openChild(HANDLE dir, const std::wstring &name, HANDLE &child, DWORD &attributes);
    bool listFolder(Frame &frame);
    bool deleteThrough(HANDLE handle, DWORD attributes, const std::wstring &expected);
    bool removeChild(Frame &frame, const Entry &entry);
    // By default with the error of the call that just failed.
    void report(const QString &name, DWORD error = ::GetLastError());

    QString m_top;
    const FailedEntry &m_failed;
    std::vector<Frame> m_stack;
};

void Remover::report(const QString &name, DWORD error)
{
    if (!m_failed)
        return;
    QString full = m_top;
    for (std::size_t i = 1; i < m_stack.size(); ++i) {
        if (!full.endsWith(QLatin1Char('/')))
            full += QLatin1Char('/');
        full += m_stack[i].name;
    }
    if (!name.isEmpty()) {
        if (!full.endsWith(QLatin1Char('/')))
            full += QLatin1Char('/');
        full += name;
    }
    m_failed(full, long(error));
}

Remover::Opened Remover::openChild(HANDLE dir, const std::wstring &name, HANDLE &child, DWORD &attributes)
{
    const NtCreateFileCall create = ntCreateFile();
    if (!create)
        return Opened::Failed;
    UNICODE_STRING unicode;
    unicode.Buffer = const_cast<PWSTR>(name.c_str());
    unicode.Length = USHORT(name.size() * sizeof(wchar_t));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &unicode, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK status = {};
    constexpr ULONG options = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
    constexpr ACCESS_MASK access = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES
        | SYNCHRONIZE;
    NTSTATUS result = create(&child, access, &object, &status, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             FILE_OPEN, options, nullptr, 0);
    if (result < 0 && result != kNameNotFound && result != kPathNotFound && result != kDeletePending) {
        // Something else holds it open without sharing: it can still be
        // marked for deletion with it.
        result = create(&child, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, &object,
                        &status, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        options, nullptr, 0);
    }
    if (result == kNameNotFound || result == kPathNotFound || result == kDeletePending)
        return Opened::Gone;
    if (result < 0) {
        ::SetLastError(dosError(result));
        return Opened::Failed;
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(child, FileAttributeTagInfo, &tag, sizeof tag)) {
        ::CloseHandle(child);
        return Opened::Failed;
    }
    attributes = tag.FileAttributes;
    return Opened::Handle;
}

// Reads the whole folder through its handle before changing it.
bool Remover::listFolder(Frame &frame)
{
    std::vector<char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(frame.handle, kind, buffer.data(), DWORD(buffer.size()))) {
        kind = FileIdBothDirectoryInfo;
        std::size_t offset = 0;
        while (true) {
            const auto *info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer.data() + offset);
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                frame.entries.push_back(Entry{name, info->FileAttributes, info->FileId});
            if (info->NextEntryOffset == 0)
                break;
            offset += info->NextEntryOffset;
        }
    }
    return ::GetLastError() == ERROR_NO_MORE_FILES;
}

// Where the system says the entry held by handle is ("\\?\C:\a\b"), or
// nothing where it cannot tell.
std::wstring finalPath(HANDLE handle)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), VOLUME_NAME_DOS);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()), VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= buffer.size())
        return std::wstring();
    return std::wstring(buffer.data(), length);
}

std::wstring childPath(const std::wstring &folder, const std::wstring &name)
{
    if (folder.empty())
        return std::wstring();
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

bool samePath(const std::wstring &a, const std::wstring &b)
{
    return ::CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// True when an entry the system places at held is the entry at expected
// itself, not something a link there leads to: Windows opens a link itself,
// but Wine 8 opens what a Unix link to a file points to and shows it as a
// plain file, and deleting through that handle deletes the target.
bool heldWhereListed(const std::wstring &held, const std::wstring &expected)
{
    return expected.empty() || held.empty() || samePath(held, expected);
}

// Where a listed entry should be held. Wine's final path drops dots and
// blanks at the end of a name ("x." reads "x"), so such an entry is placed
// where listed when its final path is the listed one without them and the
// handle holds the very file the listing showed (its file ID).
std::wstring expectedPlace(HANDLE handle, const std::wstring &listed, const Entry &entry)
{
    if (listed.empty() || entry.name.empty() || (entry.name.back() != L'.' && entry.name.back() != L' '))
        return listed;
    std::wstring trimmed = listed;
    while (!trimmed.empty() && (trimmed.back() == L'.' || trimmed.back() == L' '))
        trimmed.pop_back();
    BY_HANDLE_FILE_INFORMATION held;
    if (trimmed.empty() || trimmed.back() == L'\\' || !::GetFileInformationByHandle(handle, &held)
        || held.nFileIndexHigh != DWORD(entry.fileId.HighPart) || held.nFileIndexLow != entry.fileId.LowPart)
        return listed;
    const std::wstring path = finalPath(handle);
    return samePath(path, trimmed) ? trimmed : listed;
}

// True when the name the handle has by now still leads to the file it holds.
// Wine deletes a marked entry by the name it was opened by, which after a
// folder above was renamed (Windows itself refuses that) may lead elsewhere.
bool nameStillLeadsTo(HANDLE handle, const std::wstring &path)
{
    BY_HANDLE_FILE_INFORMATION held;
    // Where the name cannot be read or leads nowhere, a deletion by it
    // reaches nothing else either.
    if (path.empty() || !::GetFileInformationByHandle(handle, &held))
        return true;
    HANDLE named = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return true;
    BY_HANDLE_FILE_INFORMATION found;
    const bool same = ::GetFileInformationByHandle(named, &found)
        && found.dwVolumeSerialNumber == held.dwVolumeSerialNumber && found.nFileIndexHigh == held.nFileIndexHigh
        && found.nFileIndexLow == held.nFileIndexLow;
    ::CloseHandle(named);
    return same;
}

// Marks the entry for deletion through its handle; Windows refuses it while
// the entry is read-only, so that mark is taken off once (never on a link,
// whose target the change could reach where the link is not held itself).
bool Remover::deleteThrough(HANDLE handle, DWORD attributes, const std::wstring &expected)
{
    const std::wstring path = finalPath(handle);
    if (!heldWhereListed(path, expected) || !nameStillLeadsTo(handle, path))
        return false;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
        return true;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)
        && ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes a file or a link below the deepest folder, or opens a folder there
// and goes down into it.
bool Remover::removeChild(Frame &frame, const Entry &entry)
{
    const QString name = QString::fromStdWString(entry.name);
    HANDLE child = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    switch (openChild(frame.handle, entry.name, child, attributes)) {
    case Opened::Gone:
        return true;
    case Opened::Failed:
        report(name);
        return false;
    case Opened::Handle:
        break;
    }
    const bool listedAsLink = entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    const bool isLink = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (listedAsLink && !isLink) {
        // The system handed out what the link points to (Wine does so for
        // Unix links): deleting through it would reach the target. Left.
        ::CloseHandle(child);
        report(name, 0);
        return false;
    }
    const std::wstring expected = expectedPlace(child, childPath(frame.path, entry.name), entry);
    if (isLink || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const bool removed = deleteThrough(child, attributes, expected);
        const DWORD error = removed ? 0 : ::GetLastError();
        ::CloseHandle(child);
        if (!removed)
            report(name, error);
        return removed;
    }
    const std::wstring path = expected.empty() ? std::wstring() : finalPath(child);
    if (!heldWhereListed(path, expected)) {
        // A folder reached through a link the listing did not show as one.
        ::CloseHandle(child);
        report(name, 0);
        return false;
    }
    m_stack.push_back(Frame());
    Frame &folder = m_stack.back();
    folder.handle = child;
    folder.name = name;
    folder.path = path;
    if (!listFolder(folder)) {
        report(QString());
        folder.ok = false;
    }
    return true;
}

bool Remover::removeFolder(HANDLE top)
{
    m_stack.push_back(Frame());
    m_stack.back().handle = top;
    m_stack.back().owned = false;
    m_stack.back().path = finalPath(top);
    if (!listFolder(m_stack.back())) {
        report(QString());
        return false;
    }

    while (true) {
        Frame &frame = m_stack.back();
        if (frame.next < frame.entries.size()) {
            const Entry entry = frame.entries[frame.next++];
            const std::size_t depth = m_stack.size();
            const bool removed = removeChild(frame, entry);
            // removeChild may have gone down a level, moving the frames.
            m_stack[depth - 1].ok = m_stack[depth - 1].ok && removed;
            continue;
        }
        if (m_stack.size() == 1)
            break;
        // Emptied: marked for deletion, gone once its handle is closed.
        Frame done = std::move(m_stack.back());
        m_stack.pop_back();
        bool removed = false;
        if (done.ok) {
            FILE_ATTRIBUTE_TAG_INFO tag = {};
            ::GetFileInformationByHandleEx(done.handle, FileAttributeTagInfo, &tag, sizeof tag);
            removed = deleteThrough(done.handle, tag.FileAttributes, done.path);
        }
        const DWORD error = removed ? 0 : ::GetLastError();
        ::CloseHandle(done.handle);
        if (done.ok && !removed)
            report(done.name, error);
        if (!removed)
            m_stack.back().ok = false;
    }
    if (!m_stack.back().ok)
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    ::GetFileInformationByHandleEx(top, FileAttributeTagInfo, &tag, sizeof tag);
    const std::wstring path = m_stack.back().path;
    m_stack.clear();
    if (deleteThrough(top, tag.FileAttributes, path))
        return true;
    report(QString());
    return false;
}

// Where an entry given by path should be: the folder that holds it, as the
// system resolves it, and its own name (long or short, as Windows takes both).
std::vector<std::wstring> placesOf(const QString &path)
{
    const QFileInfo info(path);
    HANDLE parent = ::CreateFileW(longPath(info.path()).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (parent == INVALID_HANDLE_VALUE)
        return {};
    const std::wstring folder = finalPath(parent);
    ::CloseHandle(parent);
    if (folder.empty())
        return {};
    std::vector<std::wstring> places{childPath(folder, info.fileName().toStdWString())};
    std::vector<wchar_t> buffer(32768);
    const DWORD length = ::GetLongPathNameW(longPath(path).c_str(), buffer.data(), DWORD(buffer.size()));
    if (length > 0 && length < buffer.size()) {
        const QString longName = QFileInfo(QString::fromWCharArray(buffer.data(), int(length))).fileName();
        places.push_back(childPath(folder, longName.toStdWString()));
    }
    return places;
}

bool Remover::removeOther(HANDLE top, const QString &path)
{
    // A file at the top must be the entry the path names, not what a link
    // there leads to.
    const std::wstring held = finalPath(top);
    bool placed = held.empty();
    for (const std::wstring &place : placesOf(path))
        placed = placed || samePath(held, place);
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (placed && ::GetFileInformationByHandleEx(top, FileAttributeTagInfo, &tag, sizeof tag)
        && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT || !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        && deleteThrough(top, tag.FileAttributes, std::wstring()))
        return true;
    // Not held as the link itself (Wine hands out the target), or not
    // deletable: left.
    report(QString());
    return false;
}

} // namespace

bool removeTreeNoFollow(FolderHandle &top, const FailedEntry &failed)
{
    Remover remover(top.path(), failed);
    bool removed = false;
    switch (top.kind()) {
    case FolderHandle::Kind::Missing:
        return true;
    case FolderHandle::Kind::Folder:
        removed = remover.removeFolder(reinterpret_cast<HANDLE>(top.handle()));
        break;
    case FolderHandle::Kind::Other:
        removed = remover.removeOther(reinterpret_cast<HANDLE>(top.handle()), top.path());
        break;
    case FolderHandle::Kind::Unreadable:
        if (failed)
            failed(top.path(), 0);
        return false;
    }
    // An entry marked for deletion goes when the last handle to it closes.
    top.close();
    return removed;
}

bool removeTreeNoFollow(const QString &path, const FailedEntry &failed)
{
    // Without trailing separators, so that a link at the top is seen as a link.
    const QString shown = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (shown.isEmpty())
        return false;
    FolderHandle top = FolderHandle::open(QDir::fromNativeSeparators(QFileInfo(shown).absoluteFilePath()));
    return removeTreeNoFollow(top, [&](const QString &entry, long error) {
        if (failed)
            failed(shown + entry.mid(top.path().size()), error);
    });
}

ErrorKind errorKind(long error)
{
    switch (DWORD(error)) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return ErrorKind::InUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return ErrorKind::AccessDenied;
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NET_NAME:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_UNEXP_NET_ERR:
        return ErrorKind::Unreachable;
    case ERROR_DELETE_PENDING:
    case ERROR_DIR_NOT_EMPTY:
        return ErrorKind::DeletePending;
    default:
        return ErrorKind::Other;
    }
}

bool entryExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    // The attributes of the entry itself: a link is not followed. Windows
    // refuses to read an entry marked for deletion but held open elsewhere:
    // it is still there.
    if (::GetFileAttributesW(longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING;
}

} // namespace platform
} // namespace appinstaller
