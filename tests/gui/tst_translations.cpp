// The shipped translations against the code: lupdate extracts the keys that
// the sources look up, and every one of them must be translated in both
// language files, and every translated key must still be used. The compiled
// .qm files must give the texts of their .ts sources, in the right language.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// One message element of a .ts file, with its context taken from the enclosing context's name.
struct Message
{
    QString context;
    QString source;
    QString translation;
    QString type; // "", "unfinished", "vanished", "obsolete"
    // A message counted with %n: its plural forms, in the language's order.
    QStringList forms;
};

// Matches a message across files by context and source: context Foo and source Bar give "Foo /
// Bar".
QString key(const Message &m)
{
    return m.context + QStringLiteral(" / ") + m.source;
}

// Streams the file once, keeping the last context name seen; each translation element completes
// and appends one message. If the file cannot be opened the result is empty and error is set; on
// an XML error the messages read so far are returned and error holds the reason. Either out
// pointer may be null.
QVector<Message> readTs(const QString &path, QString *language = nullptr, QString *error = nullptr)
{
    QVector<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open ") + path;
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("TS")) {
            if (language)
                *language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // The message is reset here so plural forms from the previous message do not carry
            // over.
            current = Message{context, QString(), QString(), QString(), QStringList()};
        } else if (name == QLatin1String("source")) {
            current.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            current.type = xml.attributes().value(QLatin1String("type")).toString();
            bool numerus = false;
            // Reads up to the closing translation tag; readElementText consumes each numerusform's
            // own end tag, so only </translation> stops the loop.
            while (xml.readNext() != QXmlStreamReader::EndElement || xml.name() != QLatin1String("translation")) {
                if (xml.atEnd())
                    break;
                if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
                    numerus = true;
                    current.forms << xml.readElementText();
                } else if (xml.isCharacters() && !numerus) {
                    current.translation += xml.text();
                }
            }
            // For a plural message the text gathered between the forms is replaced by the first
            // form.
            if (numerus)
                current.translation = current.forms.constFirst();
            messages << current;
        }
    }
    if (xml.hasError() && error)
        *error = xml.errorString();
    return messages;
}

bool live(const Message &m)
{
    // Vanished and obsolete entries are ignored by the checks; unfinished ones still count as
    // live.
    return m.type != QLatin1String("vanished") && m.type != QLatin1String("obsolete");
}

QSet<QString> placeholders(const QString &text)
{
    QSet<QString> found;
    // Collects %1, %L1, %n and {product}; removing the L makes "%L2 of %1" give {%2, %1}, and as a
    // set it ignores order and repeats.
    auto it = QRegularExpression(QStringLiteral("%L?\\d+|%n|\\{product\\}")).globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured(0).remove(QLatin1Char('L')));
    return found;
}

bool hasHan(const QString &text)
{
    for (const QChar c : text) {
        // Only the CJK Unified Ideographs block, U+4E00 to U+9FFF, is counted as Han.
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

QString sourceDir()
{
    return QStringLiteral(UNINSTALLER_SOURCE_DIR);
}

// Which code each translation file serves.
QStringList codeFolders(const QString &tsName)
{
    // varnel_ files are checked against the controls folder, every other file against app, ui and
    // engine.
    if (tsName.startsWith(QLatin1String("varnel_")))
        return {QStringLiteral("controls")};
    return {QStringLiteral("app"), QStringLiteral("ui"), QStringLiteral("engine")};
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void codeKeysAreTranslated_data();
    void codeKeysAreTranslated();
    void translatedKeysAreUsed_data();
    void translatedKeysAreUsed();
    void languagesMatch_data();
    void languagesMatch();
    void compiledFilesMatchSources_data();
    void compiledFilesMatchSources();

private:
    void addTsRows();
    QVector<Message> codeMessages(const QString &tsName);

    // Holds lupdate's output files for the whole run.
    QTemporaryDir m_dir;
    // Keyed by folder group, such as "app+ui+engine", so lupdate runs once per group although the
    // four rows share two groups.
    QHash<QString, QVector<Message>> m_extracted;
};

void TestTranslations::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral(UNINSTALLER_LUPDATE)), "lupdate (qttools5-dev-tools) is missing");
}

QVector<Message> TestTranslations::codeMessages(const QString &tsName)
{
    const QString group = codeFolders(tsName).join(QLatin1Char('+'));
    if (m_extracted.contains(group))
        return m_extracted.value(group);

    // -no-obsolete keeps the output to texts the code still uses, and "-locations none" leaves out
    // source locations.
    QStringList args{QStringLiteral("-silent"), QStringLiteral("-recursive"), QStringLiteral("-locations"),
                     QStringLiteral("none"), QStringLiteral("-no-obsolete"), QStringLiteral("-I"), sourceDir()};
    for (const QString &folder : codeFolders(tsName)) {
        // A folder that does not exist is left out rather than passed to lupdate.
        if (QDir(sourceDir() + QLatin1Char('/') + folder).exists())
            args << sourceDir() + QLatin1Char('/') + folder;
    }
    // The '+' joins become underscores in the file name, e.g. app_ui_engine.ts.
    const QString out = m_dir.filePath(QString(group).replace(QLatin1Char('+'), QLatin1Char('_')) +
                                       QStringLiteral(".ts"));
    args << QStringLiteral("-ts") << out;
    QProcess lupdate;
    lupdate.start(QStringLiteral(UNINSTALLER_LUPDATE), args);
    // A failure is not cached, so a later row runs lupdate again; the empty result makes
    // codeKeysAreTranslated fail.
    if (!lupdate.waitForFinished(-1) || lupdate.exitCode() != 0) {
        qWarning() << "lupdate failed:" << lupdate.readAllStandardError();
        return {};
    }
    // lupdate complains on stderr about tr() calls it cannot place.
    const QByteArray complaints = lupdate.readAllStandardError();
    // These complaints are reported but do not fail the test.
    if (!complaints.trimmed().isEmpty())
        qWarning() << "lupdate:" << complaints;
    QString error;
    QVector<Message> messages = readTs(out, nullptr, &error);
    if (!error.isEmpty())
        qWarning() << error;
    m_extracted.insert(group, messages);
    return messages;
}

// Shared by three data functions, so each runs once per shipped .ts file.
void TestTranslations::addTsRows()
{
    QTest::addColumn<QString>("tsName");
    for (const QString &name : {QStringLiteral("uninstaller_en.ts"), QStringLiteral("uninstaller_zh.ts"),
                                QStringLiteral("varnel_en.ts"), QStringLiteral("varnel_zh.ts")})
        QTest::newRow(qPrintable(name)) << name;
}

void TestTranslations::codeKeysAreTranslated_data()
{
    addTsRows();
}

void TestTranslations::codeKeysAreTranslated()
{
    QFETCH(QString, tsName);
    const QVector<Message> code = codeMessages(tsName);
    QVERIFY2(!code.isEmpty(), "lupdate found no texts in the code");

    QString error;
    const QVector<Message> shipped = readTs(sourceDir() + QStringLiteral("/translations/") + tsName, nullptr, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QHash<QString, Message> byKey;
    for (const Message &m : shipped) {
        // Only live messages are indexed; where a key repeats, the later message wins.
        if (live(m))
            byKey.insert(key(m), m);
    }

    QStringList missing;
    for (const Message &m : code) {
        const auto it = byKey.constFind(key(m));
        // A code key counts as untranslated when it is absent, marked unfinished, or blank after
        // trimming.
        if (it == byKey.constEnd() || it->type == QLatin1String("unfinished") || it->translation.trimmed().isEmpty())
            missing << key(m);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not translated: ") + missing.join(QStringLiteral(", "))));
}

void TestTranslations::translatedKeysAreUsed_data()
{
    addTsRows();
}

void TestTranslations::translatedKeysAreUsed()
{
    QFETCH(QString, tsName);
    const QVector<Message> code = codeMessages(tsName);
    QSet<QString> used;
    for (const Message &m : code)
        used.insert(key(m));

    QStringList unused;
    for (const Message &m : readTs(sourceDir() + QStringLiteral("/translations/") + tsName)) {
        // If lupdate failed, used is empty and every live key is reported as unused.
        if (live(m) && !used.contains(key(m)))
            unused << key(m);
    }
    QVERIFY2(unused.isEmpty(), qPrintable(QStringLiteral("no longer in the code: ") + unused.join(QStringLiteral(", "))));
}

void TestTranslations::languagesMatch_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("program") << QStringLiteral("uninstaller_en.ts") << QStringLiteral("uninstaller_zh.ts");
    QTest::newRow("library") << QStringLiteral("varnel_en.ts") << QStringLiteral("varnel_zh.ts");
}

void TestTranslations::languagesMatch()
{
    QFETCH(QString, english);
    QFETCH(QString, chinese);

    QString enLanguage;
    QString zhLanguage;
    const QVector<Message> en = readTs(sourceDir() + QStringLiteral("/translations/") + english, &enLanguage);
    const QVector<Message> zh = readTs(sourceDir() + QStringLiteral("/translations/") + chinese, &zhLanguage);
    QVERIFY(enLanguage.startsWith(QLatin1String("en")));
    QVERIFY(zhLanguage.startsWith(QLatin1String("zh")));
    QVERIFY(!en.isEmpty());

    QHash<QString, QString> zhByKey;
    for (const Message &m : zh)
        zhByKey.insert(key(m), m.translation);
    // The hash holds fewer entries than the file has messages only when a key repeats; vanished
    // and obsolete messages count here too.
    QCOMPARE(zhByKey.size(), zh.size()); // no key twice
    QCOMPARE(en.size(), zh.size());

    for (const Message &m : en) {
        QVERIFY2(zhByKey.contains(key(m)), qPrintable(key(m) + QStringLiteral(" missing in ") + chinese));
        const QString zhText = zhByKey.value(key(m));
        // No English text may contain Han characters.
        QVERIFY2(!hasHan(m.translation), qPrintable(key(m)));
        // A text that is only the product's name is the name in either language.
        QVERIFY2(hasHan(zhText) || zhText == QLatin1String("{product}"), qPrintable(key(m)));
        // The same arguments are filled in, whatever the language.
        QCOMPARE(placeholders(zhText), placeholders(m.translation));
    }
}

void TestTranslations::compiledFilesMatchSources_data()
{
    addTsRows();
}

void TestTranslations::compiledFilesMatchSources()
{
    QFETCH(QString, tsName);
    // The compiled file has the same base name, e.g. varnel_zh.ts becomes varnel_zh.qm.
    const QString qmName = QString(tsName).replace(QStringLiteral(".ts"), QStringLiteral(".qm"));
    QTranslator translator;
    // Loaded from the build's translations folder, the one produced from these sources.
    QVERIFY2(translator.load(qmName, QStringLiteral(UNINSTALLER_BIN_DIR "/translations")), qPrintable(qmName));

    int checked = 0;
    for (const Message &m : readTs(sourceDir() + QStringLiteral("/translations/") + tsName)) {
        if (!live(m))
            continue;
        if (m.forms.isEmpty()) {
            // A text without plural forms must come back from the .qm exactly as written in the
            // .ts.
            QCOMPARE(translator.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData()), m.translation);
        } else {
            // One thing and two things: the first form and the last (the
            // same one where the language has a single form).
            for (const QString &form : m.forms)
                QVERIFY2(form.contains(QLatin1String("%n")), qPrintable(key(m)));
            QCOMPARE(translator.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData(), nullptr, 1),
                     m.forms.constFirst());
            QCOMPARE(translator.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData(), nullptr, 2),
                     m.forms.constLast());
        }
        ++checked;
    }
    // Fails if the file has no live message, so an empty source cannot pass.
    QVERIFY(checked > 0);
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
