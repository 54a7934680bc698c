#include "treelisting.h"

#include <QDirIterator>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QDir>

#include <windows.h>

namespace {

// Qt tells a link by its reparse tag, which Wine does not give for a Unix
// link: the listing reads the attributes itself and stops at every reparse
// point, whatever its kind.
void listFolder(const std::wstring &folder, const QString &relative, QStringList &entries)
{
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const QString entry = relative + QString::fromStdWString(name);
        const DWORD attributes = data.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            entries.append(entry + QLatin1Char('/'));
            listFolder(folder + L"\\" + name, entry + QLatin1Char('/'), entries);
        } else {
            entries.append(entry);
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

} // namespace

QStringList treeListing(const QString &root)
{
    QStringList entries;
    // The long-path form, for trees deeper than MAX_PATH.
    const QString native = QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(QFileInfo(root).absoluteFilePath());
    listFolder(native.toStdWString(), QString(), entries);
    entries.sort();
    return entries;
}

#else

QStringList treeListing(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QString relative = it.filePath().mid(root.size() + 1);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            relative += QLatin1Char('/');
        entries.append(relative);
    }
    entries.sort();
    return entries;
}

#endif
