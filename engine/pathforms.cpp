#include "engine/pathforms.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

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

namespace {

bool isDriveForm(const QString &slashed)
{
    const ushort letter = slashed.isEmpty() ? 0 : slashed.at(0).toUpper().unicode();
    return slashed.size() >= 3 && letter >= 'A' && letter <= 'Z' && slashed.at(1) == QLatin1Char(':')
        && slashed.at(2) == QLatin1Char('/');
}

QString slashedWindowsPath(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return slashed;
}

} // namespace

QString cleanedWindowsPath(const QString &path)
{
    const QString slashed = slashedWindowsPath(path);
    if (slashed.startsWith(QLatin1String("//")))
        return QLatin1String("//") + QDir::cleanPath(slashed.mid(2));
    return QDir::cleanPath(slashed);
}

bool isWindowsAbsolute(const QString &path)
{
    const QString slashed = slashedWindowsPath(path);
    return isDriveForm(slashed) || slashed.startsWith(QLatin1String("//"));
}

bool isWindowsFormInvalid(const QString &path)
{
    const QString slashed = slashedWindowsPath(path);
    if (slashed.isEmpty() || slashed.startsWith(QLatin1String("//?/")) || slashed.startsWith(QLatin1String("//./"))
        || slashed.startsWith(QLatin1String("/?\?/")))
        return true;
    const bool drive = isDriveForm(slashed);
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

namespace {

// The server name as the name resolver takes it: compatibility forms folded
// (full-width digits and dots, the ideographic full stop), in lower case.
QString foldedServer(const QString &server)
{
    QString folded = server.normalized(QString::NormalizationForm_KC).toLower();
    folded.replace(QChar(0x3002), QLatin1Char('.'));
    return folded;
}

// A part of an IPv4 address as Windows reads one: decimal, octal ("0177") or
// hexadecimal ("0x7f"). One to four make an address ("127.1"); a name of
// numbers alone is no host's name in any count.
bool isNumberLabel(const QString &label)
{
    static const QRegularExpression number(QStringLiteral("^(0x[0-9a-f]*|[0-9]+)$"));
    return number.match(label).hasMatch();
}

} // namespace

QString shareServer(const QString &clean)
{
    if (!clean.startsWith(QLatin1String("//")))
        return QString();
    return clean.mid(2).section(QLatin1Char('/'), 0, 0);
}

bool isAddressLikeServer(const QString &server)
{
    const QString name = foldedServer(server);
    // IPv6 in brackets or bare, with a zone; WebDAV's "@SSL" and "@port".
    for (const QChar c : {QLatin1Char(':'), QLatin1Char('['), QLatin1Char('%'), QLatin1Char('@')}) {
        if (name.contains(c))
            return true;
    }
    if (name.endsWith(QLatin1String(".ipv6-literal.net")))
        return true;
    const QStringList labels = name.split(QLatin1Char('.'));
    return labels.contains(QString()) || std::all_of(labels.cbegin(), labels.cend(), isNumberLabel);
}

bool isLoopbackShare(const QString &clean, const QStringList &machineNames)
{
    if (!clean.startsWith(QLatin1String("//")))
        return false;
    const QString server = shareServer(clean);
    if (isAddressLikeServer(server))
        return true;
    const QString name = foldedServer(server);
    QStringList names{QStringLiteral("localhost")};
    for (const QString &machine : machineNames)
        names << foldedServer(machine);
    for (const QString &known : qAsConst(names)) {
        if (!known.isEmpty() && (name == known || name.startsWith(known + QLatin1Char('.'))))
            return true;
    }
    // The WebDAV redirector's share: any host, this one too, over HTTP.
    return clean.mid(2).section(QLatin1Char('/'), 1, 1).compare(QLatin1String("DavWWWRoot"), Qt::CaseInsensitive) == 0;
}

} // namespace PathForms

} // namespace appinstaller
