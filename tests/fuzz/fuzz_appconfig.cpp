// libFuzzer target: AppConfig.xml as the program reads it, through the XML
// helper, from any bytes. The file is written beside the fuzzer, where the
// reader looks, and read by a fresh AppConfig each time.
#include "config/appconfig.h"

#include <QCoreApplication>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace appinstaller {

// The reader's test hook: builds the record anew (the program's is made once).
class AppConfigDump
{
public:
    static void read()
    {
        const AppConfig config;
        // Everything it holds, so nothing read is optimised away.
        volatile qsizetype sum = config.GUID.size() + config.Version.size() + config.CompanyName.size()
                                 + config.SoftwareNameEN.size() + config.SoftwareNameCH.size()
                                 + config.LegalCopyright.size() + config.InstallPath.size()
                                 + config.ProgramName.size() + config.SettingFile.size()
                                 + config.Components.size() + config.Translator + config.VersionType;
        for (const ComponentInfo &component : config.Components)
            sum = sum + component.Name.size() + component.FilePath.size();
        (void)sum;
    }
};

} // namespace appinstaller

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(appinstaller::AppConfig::configFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    appinstaller::AppConfigDump::read();
    return 0;
}
