/*
 * Paths are normalised with QDir and compared under kCase, the system's letter-case rule. same and
 * isWithin clean both sides first, while key, isRoot, parentOf and ancestry expect a path that is
 * already cleaned. parentOf steps up one folder, and ancestry repeats that step until a root
 * yields an empty parent.
 */
#include "base/pathkeys.h"

#include <QDir>

namespace appinstaller {

namespace PathKeys {

QString cleaned(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QString key(const QString &clean)
{
    return kCase == Qt::CaseInsensitive ? clean.toLower() : clean;
}

bool same(const QString &a, const QString &b)
{
    return cleaned(a).compare(cleaned(b), kCase) == 0;
}

bool isWithin(const QString &path, const QString &folder)
{
    const QString p = cleaned(path);
    const QString f = cleaned(folder);
    if (p.isEmpty() || f.isEmpty())
        return false;
    if (p.compare(f, kCase) == 0)
        return true;
    // The added separator keeps a sibling out: with folder "C:/a", the path "C:/ab/x" fails the
    // prefix "C:/a/". A root that already ends in "/" is not given a second one.
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    return p.startsWith(prefix, kCase);
}

bool isRoot(const QString &clean)
{
#ifdef Q_OS_WIN
    if (clean.size() <= 3 && clean.size() >= 2 && clean.at(1) == QLatin1Char(':'))
        return true;
    // Two parts or fewer after "//" make a server or a share, so "//srv/share" is a root and
    // "//srv/share/x" is not.
    if (clean.startsWith(QLatin1String("//")))
        return clean.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts).size() <= 2;
#endif
    return clean == QLatin1String("/");
}

QString parentOf(const QString &clean)
{
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    if (isRoot(clean) || slash < 0)
        return QString();
    // "C:/a" -> "C:/", "/a" -> "/", keeping the root's separator.
    const QString parent = slash == 0 || (slash == 2 && clean.at(1) == QLatin1Char(':')) ? clean.left(slash + 1)
                                                                                         : clean.left(slash);
    // A form with no parent above it ("x:/" where it is no drive) ends here.
    return parent == clean ? QString() : parent;
}

QStringList ancestry(const QString &clean)
{
    QStringList chain;
    // For "C:/a/b" on Windows this gives "c:/a/b", "c:/a" and "c:/", then the root's empty parent
    // ends the loop.
    for (QString current = clean; !current.isEmpty(); current = parentOf(current))
        chain.append(key(current));
    return chain;
}

} // namespace PathKeys

} // namespace appinstaller
