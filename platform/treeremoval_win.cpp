#include "platform/treeremoval.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

#include <string>
#include <vector>

namespace appinstaller {
namespace platform {

namespace {

// The path in the form the wide-character calls take, with the "\\?\" prefix
// so that deep trees are not cut at MAX_PATH.
std::wstring longPath(const QString &path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.startsWith(QLatin1String("\\\\?\\")))
        return native.toStdWString();
    if (native.startsWith(QLatin1String("\\\\")))
        native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
    else
        native.prepend(QLatin1String("\\\\?\\"));
    return native.toStdWString();
}

bool isGone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

struct Entry
{
    std::wstring name;
    DWORD attributes;
};

class Remover
{
public:
    explicit Remover(const std::function<void(const QString &)> &failed)
        : m_failed(failed)
    {
    }

    bool removeTop(const QString &shown, const std::wstring &native);

private:
    bool removeEntry(const std::wstring &native, DWORD attributes, const QString &name);
    bool removeFolder(const std::wstring &native, const QString &name);
    bool removeContents(const std::wstring &native);
    bool removeLink(const std::wstring &native, const QString &name);
    bool removeFile(const std::wstring &native, const QString &name);
    bool removeEmptyFolder(const std::wstring &native, const QString &name);
    void report(const QString &name);

    const std::function<void(const QString &)> &m_failed;
    // The folder being emptied, in the form the caller gave the top in.
    QString m_path;
};

void Remover::report(const QString &name)
{
    if (!m_failed)
        return;
    if (name.isEmpty())
        m_failed(m_path);
    else if (m_path.endsWith(QLatin1Char('/')))
        m_failed(m_path + name);
    else
        m_failed(m_path + QLatin1Char('/') + name);
}

// Windows refuses to delete an entry marked read-only: the mark is taken off
// once, on a plain file or folder only (never on a link, whose target the
// call might reach), and the removal is tried again.
bool clearReadOnly(const std::wstring &native)
{
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)
        || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    DWORD cleared = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (cleared == 0)
        cleared = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileAttributesW(native.c_str(), cleared) != 0;
}

bool Remover::removeFile(const std::wstring &native, const QString &name)
{
    if (::DeleteFileW(native.c_str()) || isGone(::GetLastError()))
        return true;
    if (::GetLastError() == ERROR_ACCESS_DENIED && clearReadOnly(native)
        && (::DeleteFileW(native.c_str()) || isGone(::GetLastError())))
        return true;
    report(name);
    return false;
}

bool Remover::removeEmptyFolder(const std::wstring &native, const QString &name)
{
    if (::RemoveDirectoryW(native.c_str()) || isGone(::GetLastError()))
        return true;
    if (::GetLastError() == ERROR_ACCESS_DENIED && clearReadOnly(native)
        && (::RemoveDirectoryW(native.c_str()) || isGone(::GetLastError())))
        return true;
    report(name);
    return false;
}

// A symbolic link or a junction is deleted through a handle to the link
// itself. Where the system hands out what the link points to instead (Wine
// does so for Unix links), deleting through that handle or by name would
// reach the target: the link is then left and reported.
bool Remover::removeLink(const std::wstring &native, const QString &name)
{
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    HANDLE link = ::CreateFileW(native.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (link == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        link = ::CreateFileW(native.c_str(), DELETE | FILE_READ_ATTRIBUTES, share, nullptr,
                             OPEN_EXISTING, flags, nullptr);
    if (link == INVALID_HANDLE_VALUE) {
        if (isGone(::GetLastError()))
            return true;
        report(name);
        return false;
    }

    FILE_ATTRIBUTE_TAG_INFO tag = {};
    bool removed = false;
    if (::GetFileInformationByHandleEx(link, FileAttributeTagInfo, &tag, sizeof tag)
        && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        removed = ::SetFileInformationByHandle(link, FileDispositionInfo, &disposition, sizeof disposition);
        if (!removed && (tag.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
            FILE_BASIC_INFO basic = {};
            basic.FileAttributes = tag.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
            removed = ::SetFileInformationByHandle(link, FileBasicInfo, &basic, sizeof basic)
                && ::SetFileInformationByHandle(link, FileDispositionInfo, &disposition, sizeof disposition);
        }
    }
    ::CloseHandle(link);
    if (!removed)
        report(name);
    return removed;
}

bool Remover::removeEntry(const std::wstring &native, DWORD attributes, const QString &name)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return removeLink(native, name);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return removeFolder(native, name);
    return removeFile(native, name);
}

// Empties and removes a folder. While it is emptied a handle without delete
// sharing holds it, so it cannot be renamed away or swapped for a link; the
// handle is opened on the entry itself and checked to be a folder.
bool Remover::removeFolder(const std::wstring &native, const QString &name)
{
    HANDLE pin = ::CreateFileW(native.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (pin == INVALID_HANDLE_VALUE) {
        if (isGone(::GetLastError()))
            return true;
        report(name);
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(pin, FileAttributeTagInfo, &tag, sizeof tag)) {
        ::CloseHandle(pin);
        report(name);
        return false;
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Swapped for a link or a file since the folder was listed.
        ::CloseHandle(pin);
        return removeEntry(native, tag.FileAttributes, name);
    }

    const int length = m_path.size();
    if (!name.isEmpty()) {
        if (!m_path.endsWith(QLatin1Char('/')))
            m_path += QLatin1Char('/');
        m_path += name;
    }
    const bool emptied = removeContents(native);
    m_path.truncate(length);
    ::CloseHandle(pin);
    return emptied && removeEmptyFolder(native, name);
}

bool Remover::removeContents(const std::wstring &native)
{
    std::wstring pattern = native;
    if (pattern.empty() || pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';

    // Read the whole folder before changing it.
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        report(QString());
        return false;
    }
    do {
        const wchar_t *n = data.cFileName;
        if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)))
            continue;
        entries.push_back(Entry{n, data.dwFileAttributes});
    } while (::FindNextFileW(find, &data));
    bool ok = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(find);
    if (!ok)
        report(QString());

    std::wstring child = pattern;
    child.pop_back();
    const std::size_t length = child.size();
    for (const Entry &entry : entries) {
        child.resize(length);
        child += entry.name;
        ok = removeEntry(child, entry.attributes, QString::fromStdWString(entry.name)) && ok;
    }
    return ok;
}

bool Remover::removeTop(const QString &shown, const std::wstring &native)
{
    m_path = shown;
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (isGone(error) || error == ERROR_DIRECTORY)
            return true;
        report(QString());
        return false;
    }
    return removeEntry(native, attributes, QString());
}

} // namespace

bool removeTreeNoFollow(const QString &path, const std::function<void(const QString &)> &failed)
{
    // Without trailing separators, so that a link at the top is seen as a link.
    const QString shown = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (shown.isEmpty())
        return false;
    Remover remover(failed);
    return remover.removeTop(shown, longPath(shown));
}

bool entryExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    // The attributes of the entry itself: a link is not followed.
    return ::GetFileAttributesW(longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace platform
} // namespace appinstaller
