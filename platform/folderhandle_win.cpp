#include "platform/folderhandle.h"

#include "base/pathkeys.h"
#include "platform/handleplace.h"
#include "platform/longpath.h"
#include "platform/reparsekind.h"

#include <QDir>

#include <windows.h>


namespace appinstaller {
namespace platform {

namespace {

bool isGone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_NETPATH
        || error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY;
}

// Where the open entry is, as the system resolved it: short names, links
// and junctions above it are gone from this path.
QString pathOf(HANDLE handle)
{
    return fromLongPath(pathOfHandle(handle));
}

QStringList chainOf(HANDLE handle)
{
    const QString path = pathOf(handle);
    if (path.isEmpty())
        return QStringList();
    // The path itself and each folder above it, in lower case.
    return PathKeys::ancestry(PathKeys::cleaned(path));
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
        const NativeHandle handle(openFollowing(clean));
        if (handle.isValid()) {
            const QStringList chain = chainOf(handle.get());
            return chain.isEmpty() ? chain : missing + chain;
        }
        if (!isGone(::GetLastError()))
            return QStringList();
        missing.append(QString());
        clean = PathKeys::parentOf(clean);
    }
    return QStringList();
}

} // namespace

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
        const DWORD error = ::GetLastError();
        if (isGone(error)) {
            result.m_kind = Kind::Missing;
            result.m_chain = nearestChain(clean);
        } else {
            result.m_kind = Kind::Unreadable;
            result.m_error = long(error);
        }
        return result;
    }
    result.m_handle.reset(handle);

    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        result.m_kind = Kind::Unreadable;
        result.m_error = long(::GetLastError());
        return result;
    }
    const DWORD named = ::GetFileAttributesW(native.c_str());
    const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        || (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT));
    result.m_kind = !link && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::Other;
    result.m_link = link;
    result.m_mountPoint = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && reparseKindOf(handle) == ReparseKind::VolumeMountPoint;
    result.m_chain = chainOf(handle);
    if (link) {
        // Where it leads, for the report only: it is never followed.
        const NativeHandle target(openFollowing(clean));
        if (target.isValid())
            result.m_linkTarget = pathOf(target.get());
    }
    return result;
}

QStringList FolderHandle::locationChain(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (!QDir::isAbsolutePath(clean))
        return QStringList();
    const NativeHandle handle(openFollowing(clean));
    return handle.isValid() ? chainOf(handle.get()) : QStringList();
}

} // namespace platform
} // namespace appinstaller
