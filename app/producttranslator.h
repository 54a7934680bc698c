#pragma once

#include <QString>
#include <QTranslator>

namespace appinstaller {

// A translation file whose texts name the product through a placeholder, so
// one shipped folder serves any product: "{product}" in a translated text
// becomes the product's name as AppConfig.xml gives it. A text without the
// placeholder is shown as it stands.
class ProductTranslator : public QTranslator
{
    Q_OBJECT

public:
    ProductTranslator(const QString &productName, QObject *parent = nullptr);

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;

    static QLatin1String placeholder() { return QLatin1String("{product}"); }

private:
    // Set once before the translator is installed; read from the GUI and the
    // worker thread alike.
    const QString m_productName;
};

} // namespace appinstaller
