#include "engine/installpathguard.h"

#include "base/logging.h"
#include "base/pathkeys.h"
#include "engine/pathforms.h"
#include "engine/protectedplaces.h"
#ifdef Q_OS_WIN
#include "platform/localmachine.h"
#endif

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

namespace appinstaller {

namespace {

// What is protected, as keys of one kind: by spelling, or by what is on disk.
struct Places
{
    QSet<QString> covered; // protected places and every folder above one
    QSet<QString> trees;   // nothing below these may go either...
    QSet<QString> roots;   // ...except below these, where products are installed

    void add(const QStringList &chain, ProtectedPlace::Scope scope)
    {
        for (const QString &key : chain) {
            if (!key.isEmpty())
                covered.insert(key);
        }
        if (scope == ProtectedPlace::Scope::Below || scope == ProtectedPlace::Scope::BelowByName)
            trees.insert(chain.first());
        else if (scope == ProtectedPlace::Scope::ProductRoot)
            roots.insert(chain.first());
    }

    // The verdict on an entry placed by chain (nearest first; empty keys for
    // levels that do not exist).
    bool refuses(const QStringList &chain) const
    {
        if (!chain.isEmpty() && covered.contains(chain.first()))
            return true;
        for (int i = 0; i < chain.size(); ++i) {
            const QString &key = chain.at(i);
            if (key.isEmpty())
                continue;
            if (i > 0 && roots.contains(key))
                return false;
            if (trees.contains(key))
                return true;
        }
        return false;
    }
};

// The protected places of this system in both kinds of keys.
struct Protection
{
    Places bySpelling;
    Places byDisk;

    explicit Protection(const QStringList &otherProducts)
    {
        QVector<ProtectedPlace> products;
        for (const ProtectedPlace &place : ProtectedPlaces::forThisSystem(otherProducts)) {
            if (place.scope == ProtectedPlace::Scope::OtherProduct)
                products << place;
            else
                add(place);
        }
        // Judged against the system's places alone, before any product adds its own.
        for (ProtectedPlace &product : products)
            product.scope = holdsPlace(product.path) ? ProtectedPlace::Scope::Itself : ProtectedPlace::Scope::Below;
        for (const ProtectedPlace &product : qAsConst(products))
            add(product);
    }

    // A root, a protected place or a folder above one, by spelling or by what is there.
    bool holdsPlace(const QString &path) const
    {
        const QStringList disk = platform::FolderHandle::locationChain(path);
        return PathKeys::isRoot(path) || bySpelling.covered.contains(PathKeys::ancestry(path).first())
            || (!disk.isEmpty() && byDisk.covered.contains(disk.first()));
    }

    void add(const ProtectedPlace &place)
    {
        const QStringList spelling = PathKeys::ancestry(place.path);
        bySpelling.add(spelling, place.scope);
        // By name alone: what is on disk is keyed by the final path on
        // Windows, the same form.
        if (place.scope == ProtectedPlace::Scope::BelowByName) {
            byDisk.add(spelling, place.scope);
            return;
        }
        // A place reached through a link ("/var/run") under its real path as well.
        const QString canonical = QFileInfo(place.path).canonicalFilePath();
        if (!canonical.isEmpty())
            bySpelling.add(PathKeys::ancestry(canonical), place.scope);
        const QStringList disk = platform::FolderHandle::locationChain(place.path);
        if (!disk.isEmpty())
            byDisk.add(disk, place.scope);
    }
};

// The verdict on the path's form alone: Allowed where it is to be placed next.
InstallPathGuard::Verdict judgeForm(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return InstallPathGuard::Verdict::Invalid;
#ifdef Q_OS_WIN
    if (PathForms::isWindowsFormInvalid(path))
        return InstallPathGuard::Verdict::Invalid;
#endif
    const QString absolute = QDir::fromNativeSeparators(path);
    if (!PathForms::isAbsoluteOnDisk(absolute) || PathForms::climbsAboveRoot(PathKeys::cleaned(absolute)))
        return InstallPathGuard::Verdict::Invalid;
    return InstallPathGuard::Verdict::Allowed;
}

#ifdef Q_OS_WIN
// A share that reaches this machine's own folders, past the rules that place
// them: by a name that may be this machine's, or by what it reaches, a folder
// on one of this machine's volumes (whatever the name, a hosts file can make
// any name this machine).
bool isShareOfThisMachine(const QString &clean)
{
    if (PathForms::shareServer(clean).isEmpty())
        return false;
    QStringList names = platform::LocalMachine::names();
    names << qEnvironmentVariable("COMPUTERNAME") << QSysInfo::machineHostName();
    if (PathForms::isLoopbackShare(clean, names))
        return true;
    const platform::FileIdentity reached = platform::LocalMachine::reachedBy(clean);
    return reached.volume != 0 && platform::LocalMachine::volumeSerials().contains(reached.volume);
}
#endif

// The verdict on the spelling, which also judges a folder that is not there.
InstallPathGuard::Verdict judgeSpelling(const QString &path, const Protection &protection)
{
    const QString clean = PathKeys::cleaned(path);
    if (PathKeys::isRoot(clean) || protection.bySpelling.refuses(PathKeys::ancestry(clean)))
        return InstallPathGuard::Verdict::Protected;
#ifdef Q_OS_WIN
    if (isShareOfThisMachine(clean))
        return InstallPathGuard::Verdict::Protected;
#endif
    return PathForms::hasUpStep(path) ? InstallPathGuard::Verdict::Invalid : InstallPathGuard::Verdict::Allowed;
}

// The verdict on the folder itself, however the path reached it: short
// names, links and junctions above it, letter case.
InstallPathGuard::Verdict judgeOnDisk(const platform::FolderHandle &opened, const Protection &protection)
{
    using Kind = platform::FolderHandle::Kind;
    const QStringList chain = opened.chain();
    // Missing where not even the drive or the share can be reached (a drive
    // not there, a user's mapped drive an elevated program does not see) is
    // not known to be gone; what is there but cannot be placed stays.
    if (opened.kind() == Kind::Missing && chain.isEmpty())
        return InstallPathGuard::Verdict::Unreachable;
    // What the system would not open is not judged a protected place: the
    // reason may pass (access denied, in use, no medium), and then a second
    // run judges it. It is not removed now either way.
    if (opened.kind() == Kind::Unreadable)
        return InstallPathGuard::Verdict::Unopenable;
    if (chain.isEmpty() && opened.kind() != Kind::Missing)
        return InstallPathGuard::Verdict::Protected;
    // A volume mounted at the folder: its root, as "D:/" is.
    if (protection.byDisk.refuses(chain) || opened.isMountPoint())
        return InstallPathGuard::Verdict::Protected;
    if (opened.kind() == Kind::Other && !opened.isLink())
        return InstallPathGuard::Verdict::NotAFolder;
    return InstallPathGuard::Verdict::Allowed;
}

} // namespace

QStringList InstallPathGuard::protectedLocations()
{
    QStringList list;
    for (const ProtectedPlace &place : ProtectedPlaces::forThisSystem()) {
        // A location reached through a link ("/var/run") also under its real path.
        for (const QString &path : {place.path, QFileInfo(place.path).canonicalFilePath()}) {
            if (!path.isEmpty() && !list.contains(path, PathKeys::kCase))
                list.append(path);
        }
    }
    return list;
}

InstallPathGuard::Verdict InstallPathGuard::checkInstallFolder(const QString &path, const QStringList &otherProducts,
                                                               platform::FolderHandle &folder)
{
    folder = platform::FolderHandle();
    Verdict verdict = judgeForm(path);
    const char *decidedBy = "its form";
    if (verdict == Verdict::Allowed) {
        const Protection protection(otherProducts);
        verdict = judgeSpelling(path, protection);
        decidedBy = "its spelling";
        if (verdict == Verdict::Allowed) {
            platform::FolderHandle opened = platform::FolderHandle::open(PathKeys::cleaned(path));
            verdict = judgeOnDisk(opened, protection);
            decidedBy = "what is on disk";
            if (verdict == Verdict::Allowed || verdict == Verdict::Unopenable)
                folder = std::move(opened);
        }
    }
    qCInfo(lcGuard).nospace().noquote() << path << ": " << verdict << ", by " << decidedBy << ", system error "
                                        << folder.error();
    return verdict;
}

QDebug operator<<(QDebug debug, InstallPathGuard::Verdict verdict)
{
    const QDebugStateSaver saver(debug);
    switch (verdict) {
    case InstallPathGuard::Verdict::Allowed:
        return debug << "Allowed";
    case InstallPathGuard::Verdict::Invalid:
        return debug << "Invalid";
    case InstallPathGuard::Verdict::Protected:
        return debug << "Protected";
    case InstallPathGuard::Verdict::NotAFolder:
        return debug << "NotAFolder";
    case InstallPathGuard::Verdict::Unreachable:
        return debug << "Unreachable";
    case InstallPathGuard::Verdict::Unopenable:
        return debug << "Unopenable";
    }
    return debug << int(verdict);
}

InstallPathGuard::Verdict InstallPathGuard::checkInstallPath(const QString &path, const QStringList &otherProducts)
{
    platform::FolderHandle folder;
    return checkInstallFolder(path, otherProducts, folder);
}

bool InstallPathGuard::isPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    bool onlyDots = true;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
#ifdef Q_OS_WIN
        if (c == QLatin1Char(':'))
            return false;
#endif
        if (c != QLatin1Char('.') && c != QLatin1Char(' '))
            onlyDots = false;
    }
    return !onlyDots;
}

} // namespace appinstaller
