// libFuzzer target: the install path form checks and the plain-name check,
// from any bytes. The first line is the install path, the others the folders
// of other products (and the machine's names for the share checks); every
// line is also tried as a product name. The Windows forms are judged here too,
// whichever system the target runs on.
#include "engine/installpathguard.h"
#include "engine/pathforms.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using appinstaller::InstallPathGuard;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QStringList lines = text.split(QLatin1Char('\n'));
    const QString path = lines.takeFirst();
    InstallPathGuard::checkInstallPath(path, lines);
    appinstaller::PathForms::isWindowsFormInvalid(path);
    appinstaller::PathForms::isLoopbackShare(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')), lines);
    InstallPathGuard::isPlainName(path);
    for (const QString &line : qAsConst(lines))
        InstallPathGuard::isPlainName(line);
    return 0;
}
