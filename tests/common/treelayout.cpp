/*
 * Stages test trees of folders, files, read-only entries, locked entries, links and pipes from
 * one-line descriptions under a root. build hands each line to add, which parses it, makes missing
 * parents and then calls makeReadOnly, makeLink or the lock set. On Windows, a link that Wine
 * reports as made but does not create is instead made on the Unix side by running /bin/ln. Such
 * links are recorded, so that unlock, which the destructor also calls, removes them with /bin/rm
 * after releasing the locks.
 */
#include "treelayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef Q_OS_WIN
std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// A Unix path of a Windows one, under Wine.
QString unixPath(const QString &path)
{
    using UnixName = char *(CDECL *)(const wchar_t *);
    // Looked up at run time, so the call is made only where kernel32 exports this function.
    // Elsewhere the result is an empty string.
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char *name = unixName ? unixName(wide(path).c_str()) : nullptr;
    if (!name)
        return QString();
    // The returned buffer is freed with HeapFree once it has been copied into the QString.
    const QString result = QString::fromUtf8(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// Runs a Unix program through Wine, which starts those too, and waits
// until path exists (or no longer does): Wine does not always let a Unix
// child be waited for.
bool runUnix(const QString &program, const QStringList &arguments, const QString &path, bool untilPresent)
{
    // Each argument is wrapped in double quotes after the program, to form one command line.
    QString line = program;
    for (const QString &argument : arguments)
        line += QStringLiteral(" \"") + argument + QLatin1Char('"');
    std::wstring command = line.toStdWString();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The image is given as a Windows path on drive Z: built from the Unix program path.
    const std::wstring image = QDir::toNativeSeparators(QStringLiteral("Z:") + program).toStdWString();
    if (!::CreateProcessW(image.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return false;
    ::WaitForSingleObject(process.hProcess, 10000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    const std::wstring native = wide(path);
    // Polls at most 20 times, 50 ms apart (about one second), until the existence of path matches
    // untilPresent. It returns true even if the two never match.
    for (int i = 0; i < 20 && (::GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES) != untilPresent; ++i)
        ::Sleep(50);
    return true;
}
#endif

} // namespace

TreeLayout::TreeLayout(const QString &root)
    : m_root(root)
{
}

TreeLayout::~TreeLayout()
{
    // Releases locks and staged Unix links even when a test never called unlock, so the fixture
    // can still be removed.
    unlock();
}

bool TreeLayout::build(const QStringList &lines)
{
    // Stops at the first failing line. Entries made by earlier lines stay on disk.
    for (const QString &line : lines) {
        if (!add(line))
            return false;
    }
    return true;
}

void TreeLayout::unlock()
{
    m_locks.releaseAll();
#ifdef Q_OS_WIN
    removeUnixLinks();
#endif
}

QString TreeLayout::path(const QString &relative) const
{
    // Plain concatenation. relative is not cleaned, so ".." or a leading slash pass through
    // unchanged.
    return m_root + QLatin1Char('/') + relative;
}

QStringList TreeLayout::paths(const QStringList &relative) const
{
    QStringList full;
    for (const QString &entry : relative)
        full.append(path(entry));
    return full;
}

bool TreeLayout::underWine()
{
#ifdef Q_OS_WIN
    // Wine is detected by an export that only its ntdll provides.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

bool TreeLayout::add(const QString &line)
{
    const int arrow = line.indexOf(QLatin1String("->"));
    // A link is recognised before any "=" is looked at. arrow > 0 requires a link name. For
    // example, "a/l->@/x" with root /r makes /r/a/l point to /r/x.
    if (arrow > 0) {
        const QString link = path(line.left(arrow));
        QString target = line.mid(arrow + 2);
        // Every "@" in the target is replaced, not only a leading one.
        target.replace(QLatin1Char('@'), m_root);
        return QDir().mkpath(QFileInfo(link).path()) && makeLink(target, link);
    }
    QString name = line;
    QString attribute;
    const int eq = line.indexOf(QLatin1Char('='));
    // Only a name before "=" splits off an attribute. "a/d/=ro" gives name "a/d/", a folder, with
    // attribute "ro".
    if (eq > 0) {
        name = line.left(eq);
        attribute = line.mid(eq + 1);
    }
    const QString full = path(name);
    const bool folder = name.endsWith(QLatin1Char('/'));
    if (folder) {
        if (!QDir().mkpath(full))
            return false;
    } else {
        if (!QDir().mkpath(QFileInfo(full).path()))
            return false;
        if (attribute == QLatin1String("fifo")) {
#ifdef Q_OS_WIN
            return false;
#else
            if (::mkfifo(QFile::encodeName(full).constData(), 0644) != 0)
                return false;
#endif
        } else {
            QFile file(full);
            // The file gets the 8 bytes "content\n". A short write fails the line.
            if (!file.open(QIODevice::WriteOnly) || file.write("content\n") != 8)
                return false;
        }
    }
    // Applied after the entry exists. For a folder, this is why its entries must be listed first,
    // since nothing can be added to it afterwards.
    if (attribute == QLatin1String("ro"))
        return makeReadOnly(full, folder);
    if (attribute == QLatin1String("locked") && !m_locks.lock(full)) {
        // Recorded separately so a test can tell that the system cannot lock, as opposed to any
        // other failure.
        m_lockFailed = true;
        return false;
    }
    return true;
}

bool TreeLayout::makeReadOnly(const QString &path, bool folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder)
    const std::wstring native = wide(path);
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES
        || !::SetFileAttributesW(native.c_str(), attributes | FILE_ATTRIBUTE_READONLY))
        return false;
    // Reading the attributes again shows whether the system actually kept the mark. If it did not,
    // the line is reported as unsupported, not as a plain failure.
    if (!(::GetFileAttributesW(native.c_str()) & FILE_ATTRIBUTE_READONLY)) {
        m_unsupported = QStringLiteral("this system keeps no read-only mark on a folder (Wine)");
        return false;
    }
    return true;
#else
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // Write permission is removed for all. A folder keeps its execute bits so it can still be
    // entered and listed.
    return QFile::setPermissions(path, folder ? permissions | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
                                              : permissions);
#endif
}

#ifdef Q_OS_WIN

bool TreeLayout::makeLink(const QString &target, const QString &link)
{
    // A relative target is resolved from the link's own folder, so that a directory target gets
    // the directory flag.
    const QFileInfo resolved(QFileInfo(link).dir(), target);
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
        | (resolved.isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    const std::wstring native = wide(link);
    ::CreateSymbolicLinkW(native.c_str(), wide(target).c_str(), flags);
    // Wine 8 reports success without making anything.
    if (::GetFileAttributesW(native.c_str()) == INVALID_FILE_ATTRIBUTES && underWine()
        && !makeUnixLink(target, link))
        return false;

    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        m_unsupported = QStringLiteral("this system cannot show the staged link (Wine hides a "
                                       "dangling Unix link)");
        return false;
    }
    // Wine shows a Unix link to a file as that file, and opens the target
    // through it: a removal must still leave the target.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return underWine() && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    return true;
}

bool TreeLayout::makeUnixLink(const QString &target, const QString &link)
{
    // A relative target is passed unchanged, since it resolves from the link's folder on either
    // side.
    const QString unixTarget = QDir::isRelativePath(target) ? target : unixPath(target);
    const QString unixLink = unixPath(link);
    if (unixTarget.isEmpty() || unixLink.isEmpty())
        return false;
    // Recorded before ln runs, so removeUnixLinks also tries to remove a link whose creation is
    // still pending or uncertain.
    m_unixLinks.append(link);
    return runUnix(QStringLiteral("/bin/ln"), {QStringLiteral("-s"), unixTarget, unixLink}, link, true);
}

// A Unix link that Wine could not remove would have QTemporaryDir clear what
// it points to and then fail: the links go first, on the Unix side.
void TreeLayout::removeUnixLinks()
{
    for (const QString &link : qAsConst(m_unixLinks)) {
        const QString unixLink = unixPath(link);
        if (!unixLink.isEmpty())
            runUnix(QStringLiteral("/bin/rm"), {QStringLiteral("-f"), unixLink}, link, false);
    }
    // Cleared so that a second unlock, for example from the destructor, does not run rm again.
    m_unixLinks.clear();
}

#else

bool TreeLayout::makeLink(const QString &target, const QString &link)
{
    return QFile::link(target, link);
}

#endif
