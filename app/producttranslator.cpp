#include "app/producttranslator.h"

namespace appinstaller {

ProductTranslator::ProductTranslator(const QString &productName, QObject *parent)
    : QTranslator(parent)
    , m_productName(productName)
{
}

QString ProductTranslator::translate(const char *context, const char *sourceText, const char *disambiguation,
                                     int n) const
{
    QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    // One pass over the translation: a name that itself holds the placeholder
    // is not expanded again.
    if (text.contains(placeholder()))
        text.replace(placeholder(), m_productName);
    return text;
}

} // namespace appinstaller
