#include "app/application.h"

#include "app/producttranslator.h"
#include "base/csingleton.h"
#include "config/appconfig.h"
#include "controls/varnel.h"

#include <QDir>
#include <QLocale>

namespace appinstaller {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    loadTranslations();
}

Application::~Application() = default;

void Application::loadTranslations()
{
    const QString folder = Varnel::GetTargetPath() + QStringLiteral("translations/");
    const bool chinese = QLocale().language() == QLocale::Chinese;
    const QString pattern = chinese ? QStringLiteral("*_zh.qm") : QStringLiteral("*_en.qm");
    // The texts name the product in the language they are in; a product
    // without a Chinese name keeps its English one, and without a readable
    // AppConfig.xml the record's default English name stands.
    const AppConfig *config = Base::CSingleton<AppConfig>::instance();
    QString product = chinese ? config->getSoftwareNameCHText() : QString();
    if (product.isEmpty())
        product = QString::fromUtf8(config->getSoftwareNameEN());
    if (product.isEmpty())
        product = QStringLiteral("Orvessa");
    // Name order, case ignored: for a key several files translate, the file
    // installed last (the last in that order) wins.
    const QStringList names = QDir(folder, pattern).entryList();
    for (const QString &name : names) {
        // Kept as long as the application, which deletes it.
        auto *translator = new ProductTranslator(product, this);
        translator->load(name, folder);
        QCoreApplication::installTranslator(translator);
    }
}

} // namespace appinstaller
