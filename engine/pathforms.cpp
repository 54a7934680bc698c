#include "engine/pathforms.h"

#include <QDir>

namespace appinstaller {

namespace PathForms {

bool isAbsoluteOnDisk(const QString &path)
{
    return QDir::isAbsolutePath(path) && !path.startsWith(QLatin1Char(':'));
}

bool climbsAboveRoot(const QString &clean)
{
    return clean.contains(QLatin1String("/../")) || clean.endsWith(QLatin1String("/.."));
}

bool hasUpStep(const QString &path)
{
    return QDir::fromNativeSeparators(path).split(QLatin1Char('/')).contains(QLatin1String(".."));
}

bool isWindowsFormInvalid(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (slashed.isEmpty() || slashed.startsWith(QLatin1String("//?/")) || slashed.startsWith(QLatin1String("//./"))
        || slashed.startsWith(QLatin1String("/?\?/")))
        return true;
    const ushort letter = slashed.at(0).toUpper().unicode();
    const bool drive = slashed.size() >= 3 && letter >= 'A' && letter <= 'Z' && slashed.at(1) == QLatin1Char(':')
        && slashed.at(2) == QLatin1Char('/');
    const bool unc = slashed.startsWith(QLatin1String("//"));
    if ((!drive && !unc) || slashed.indexOf(QLatin1Char(':'), drive ? 2 : 0) >= 0)
        return true;
    if (unc) {
        const QStringList parts = slashed.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() >= 2 && parts.at(1).endsWith(QLatin1Char('$')))
            return true;
    }
    for (const QString &name : slashed.split(QLatin1Char('/'))) {
        if (name != QLatin1String(".") && name != QLatin1String("..")
            && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
            return true;
    }
    return false;
}

bool isLoopbackShare(const QString &clean, const QStringList &machineNames)
{
    if (!clean.startsWith(QLatin1String("//")))
        return false;
    const QString server = clean.mid(2).section(QLatin1Char('/'), 0, 0).toLower();
    QStringList names{QStringLiteral("localhost"), QStringLiteral("::1"), QStringLiteral("[::1]"),
                      QStringLiteral("0--1.ipv6-literal.net"), QStringLiteral("0:0:0:0:0:0:0:1")};
    for (const QString &name : machineNames)
        names << name.toLower();
    for (const QString &name : qAsConst(names)) {
        if (!name.isEmpty() && (server == name || server.startsWith(name + QLatin1Char('.'))))
            return true;
    }
    // The whole loopback network, 127.0.0.0/8.
    return server.startsWith(QLatin1String("127."));
}

} // namespace PathForms

} // namespace appinstaller
