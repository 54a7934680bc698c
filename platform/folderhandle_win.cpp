#include "platform/folderhandle.h"

#include <QDir>

#include <windows.h>

#include <utility>
#include <vector>

namespace appinstaller {
namespace platform {

namespace {

HANDLE asHandle(qintptr value)
{
    return reinterpret_cast<HANDLE>(value);
}

// The path in the form the wide-character calls take, with the "\\?\"
// prefix so that deep trees are not cut at MAX_PATH.
std::wstring longPath(const QString &clean)
{
    QString native = QDir::toNativeSeparators(clean);
    if (native.startsWith(QLatin1String("\\\\")))
        native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
    else
        native.prepend(QLatin1String("\\\\?\\"));
    return native.toStdWString();
}

bool isGone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_NETPATH
        || error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY;
}

// The keys of a final path: the path itself and each folder above it,
// "C:/a/b", "C:/a", "C:/", in lower case (Windows ignores the letter case).
QStringList keysOf(QString path)
{
    QStringList chain;
    path = QDir::cleanPath(path).toLower();
    while (!path.isEmpty()) {
        chain.append(path);
        if (path.size() <= 3 && path.size() >= 2 && path.at(1) == QLatin1Char(':'))
            break;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 1)
            break;
        path = slash == 2 && path.at(1) == QLatin1Char(':') ? path.left(3) : path.left(slash);
    }
    return chain;
}

// Where the open entry is, as the system resolved it: short names, links
// and junctions above it and the letter case are gone from this path.
QStringList chainOf(HANDLE handle)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= buffer.size())
        return QStringList();
    QString path = QString::fromWCharArray(buffer.data(), int(length));
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        path = QLatin1String("\\\\") + path.mid(8);
    else if (path.startsWith(QLatin1String("\\\\?\\")))
        path = path.mid(4);
    return keysOf(QDir::fromNativeSeparators(path));
}

HANDLE openFollowing(const QString &clean)
{
    return ::CreateFileW(longPath(clean).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The chain of the nearest folder that exists at or above clean, with an
// empty key for each missing level below it.
QStringList nearestChain(QString clean)
{
    QStringList missing;
    while (!clean.isEmpty()) {
        HANDLE handle = openFollowing(clean);
        if (handle != INVALID_HANDLE_VALUE) {
            const QStringList chain = chainOf(handle);
            ::CloseHandle(handle);
            return chain.isEmpty() ? chain : missing + chain;
        }
        if (!isGone(::GetLastError()))
            return QStringList();
        missing.append(QString());
        const int slash = clean.lastIndexOf(QLatin1Char('/'));
        if (slash < 2 || (slash == 2 && clean.size() <= 3))
            return QStringList();
        clean = slash == 2 ? clean.left(3) : clean.left(slash);
    }
    return QStringList();
}

} // namespace

FolderHandle::~FolderHandle()
{
    close();
}

FolderHandle::FolderHandle(FolderHandle &&other) noexcept
{
    *this = std::move(other);
}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept
{
    if (this != &other) {
        close();
        m_kind = other.m_kind;
        m_link = other.m_link;
        m_mountPoint = other.m_mountPoint;
        m_path = std::move(other.m_path);
        m_chain = std::move(other.m_chain);
        m_parent = std::exchange(other.m_parent, -1);
        m_handle = std::exchange(other.m_handle, -1);
        m_name = std::move(other.m_name);
        other.m_kind = Kind::Missing;
    }
    return *this;
}

void FolderHandle::close()
{
    if (m_handle != -1)
        ::CloseHandle(asHandle(m_handle));
    m_handle = -1;
}

FolderHandle FolderHandle::open(const QString &path)
{
    FolderHandle result;
    result.m_path = path;
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (!QDir::isAbsolutePath(clean)) {
        result.m_kind = Kind::Unreadable;
        return result;
    }
    const std::wstring native = longPath(clean);
    // The entry itself, a link or a junction not followed, kept open without
    // delete sharing so that nobody renames it away meanwhile.
    constexpr DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    constexpr DWORD list = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    HANDLE handle = ::CreateFileW(native.c_str(), list | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && !isGone(::GetLastError()))
        handle = ::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                               nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (isGone(::GetLastError())) {
            result.m_kind = Kind::Missing;
            result.m_chain = nearestChain(clean);
        } else {
            result.m_kind = Kind::Unreadable;
        }
        return result;
    }
    result.m_handle = reinterpret_cast<qintptr>(handle);

    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        result.m_kind = Kind::Unreadable;
        return result;
    }
    const DWORD named = ::GetFileAttributesW(native.c_str());
    const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        || (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT));
    result.m_kind = !link && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::Other;
    result.m_link = link;
    result.m_chain = chainOf(handle);
    return result;
}

QStringList FolderHandle::locationChain(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (!QDir::isAbsolutePath(clean))
        return QStringList();
    HANDLE handle = openFollowing(clean);
    if (handle == INVALID_HANDLE_VALUE)
        return QStringList();
    const QStringList chain = chainOf(handle);
    ::CloseHandle(handle);
    return chain;
}

} // namespace platform
} // namespace appinstaller
