#include "config/registrymgr.h"
#include "platform/registrystore.h"

#include "programcopy.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <cstring>
#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using appinstaller::RegistryMgr;

namespace {

RegistryMgr *registry()
{
    return Base::CSingleton<RegistryMgr>::instance();
}

#ifdef Q_OS_WIN
// The Uninstall key below HKEY_CURRENT_USER, without the closing separator.
QString uninstallSubKey()
{
    QString key = QString::fromLatin1(RegistryMgr::uninstallKeyRoot());
    key.chop(1);
    return key;
}

// A key below HKEY_CURRENT_USER opened with the registry API itself, beside
// the product's settings objects, to stage values of any type and to see
// where the product really wrote.
class RawKey
{
public:
    explicit RawKey(const QString &subKey, bool create = false)
        : RawKey(HKEY_CURRENT_USER, subKey, 0, create)
    {
    }
    // A key of any root in the given view (0, KEY_WOW64_64KEY or KEY_WOW64_32KEY).
    RawKey(HKEY root, const QString &subKey, REGSAM view, bool create = false)
        : m_view(view)
    {
        const std::wstring name = subKey.toStdWString();
        const LONG status = create
            ? RegCreateKeyExW(root, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &m_key, nullptr)
            : RegOpenKeyExW(root, name.c_str(), 0, KEY_ALL_ACCESS | view, &m_key);
        if (status != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~RawKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    RawKey(const RawKey &) = delete;
    RawKey &operator=(const RawKey &) = delete;

    bool isOpen() const { return m_key != nullptr; }

    bool setValue(const QString &name, DWORD type, const QByteArray &data)
    {
        return m_key
               && RegSetValueExW(m_key, name.toStdWString().c_str(), 0, type,
                                 reinterpret_cast<const BYTE *>(data.constData()), static_cast<DWORD>(data.size()))
                      == ERROR_SUCCESS;
    }

    // The value's data as stored, and its type.
    QByteArray value(const QString &name, DWORD *type = nullptr) const
    {
        DWORD size = 0;
        DWORD kind = REG_NONE;
        const std::wstring wide = name.toStdWString();
        if (!m_key || RegQueryValueExW(m_key, wide.c_str(), nullptr, &kind, nullptr, &size) != ERROR_SUCCESS)
            return QByteArray();
        QByteArray data(static_cast<int>(size), '\0');
        if (RegQueryValueExW(m_key, wide.c_str(), nullptr, &kind, reinterpret_cast<BYTE *>(data.data()), &size)
            != ERROR_SUCCESS) {
            return QByteArray();
        }
        if (type)
            *type = kind;
        data.resize(static_cast<int>(size));
        return data;
    }

    QStringList subKeys() const
    {
        QStringList names;
        wchar_t name[256];
        for (DWORD i = 0; m_key; ++i) {
            DWORD size = 256;
            if (RegEnumKeyExW(m_key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.append(QString::fromWCharArray(name, static_cast<int>(size)));
        }
        return names;
    }

    QStringList valueNames() const
    {
        QStringList names;
        wchar_t name[16384];
        for (DWORD i = 0; m_key; ++i) {
            DWORD size = 16384;
            if (RegEnumValueW(m_key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.append(QString::fromWCharArray(name, static_cast<int>(size)));
        }
        return names;
    }

    // Removes a sub-key with everything below it, and a value.
    void removeKey(const QString &name)
    {
        if (m_key) {
            RegDeleteTreeW(m_key, name.toStdWString().c_str());
            RegDeleteKeyExW(m_key, name.toStdWString().c_str(), m_view, 0);
        }
    }
    void removeValue(const QString &name)
    {
        if (m_key)
            RegDeleteValueW(m_key, name.toStdWString().c_str());
    }

private:
    HKEY m_key = nullptr;
    REGSAM m_view = 0;
};

// REG_SZ data: UTF-16 with its terminating zero.
QByteArray regString(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
}

// The registry view of a machine-wide entry, by the bitness of the programs
// that see it.
REGSAM viewFlag(int bits)
{
    return bits == 32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}
#endif

} // namespace

// A product's entry below HKEY_LOCAL_MACHINE's Uninstall key, as a 64-bit
// or a 32-bit installer writes it; "Deep\\Sub" names a deeper key.
struct MachineEntry
{
    int bits;
    QString name;
    QString value;
    QString data;
};
Q_DECLARE_METATYPE(MachineEntry)
Q_DECLARE_METATYPE(QVector<MachineEntry>)

namespace {

// Writes values into a product's entry; "sub/name" lands in a sub-key.
void stageEntry(const QByteArray &guid, const QVariantMap &values)
{
    const auto settings = appinstaller::platform::openRegistryKey(RegistryMgr::keyPath(guid));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings->setValue(it.key(), it.value());
}

// Child mode: runs the public operations, one after the other, with the
// GUID of AppConfig.xml (read once per process), each answer on a line.
int runChild(int count, char **operations)
{
    QTextStream out(stdout);
    RegistryMgr *mgr = registry();
    for (int i = 0; i < count; ++i) {
        const char *operation = operations[i];
        if (std::strcmp(operation, "installed") == 0)
            out << (mgr->isInstalled() ? "yes" : "no");
        else if (std::strcmp(operation, "path") == 0)
            out << mgr->getInstallPath().toHex();
        else if (std::strcmp(operation, "clear") == 0)
            mgr->clearUninstallEntry();
        else if (std::strcmp(operation, "others") == 0)
            out << mgr->otherInstallPaths().join(QLatin1Char('|'));
        else
            return 2;
        out << '\n';
        out.flush();
    }
    return 0;
}

} // namespace

class tst_RegistryMgr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void keyPathIsExact();
    void hasEntry_data();
    void hasEntry();
    void readValue_data();
    void readValue();
    void guidIsUsedVerbatim();
    void hostileGuidStaysInStore_data();
    void hostileGuidStaysInStore();
    void publicOperations_data();
    void publicOperations();
    void emptyGuidNeverTouchesSharedKey();
    void otherProductsInstallPaths();
    void ownEntryIsNeverAnotherProduct_data();
    void ownEntryIsNeverAnotherProduct();
    void machineWideProducts_data();
    void machineWideProducts();
    void foldersReadAsWindowsToolsDo_data();
    void foldersReadAsWindowsToolsDo();

private:
    // The answers of a run of the program configured with guid (no
    // AppConfig.xml when null), one per operation; a failed run answers
    // "failed: " and its error output.
    QByteArrayList child(const QByteArray &guid, const QStringList &operations);
    // Stages the installpath value of an entry exactly as given, bypassing
    // the product's store where the platform allows it.
    void stageRaw(const QByteArray &guid, const QByteArray &raw);
    // Every place the store has written to, as "key" or "key:value" names.
    QStringList storeContents() const;
    // Names outside the Uninstall key that the store could have reached.
    QStringList surroundings() const;
    // Stages an entry below HKEY_LOCAL_MACHINE's Uninstall key in its view,
    // bypassing the product's store.
    void stageMachineEntry(const MachineEntry &entry);
    // Where a staged machine-wide entry physically lies: in the 64-bit
    // registry, a 32-bit one below SOFTWARE\\WOW6432Node.
    bool machineEntryAt(const QString &physicalKey) const;

    ProgramCopy m_copy;
#ifdef Q_OS_WIN
    // What the Uninstall key held before the test: the rest is the test's.
    QStringList m_keysBefore;
    QStringList m_valuesBefore;
    // The same of HKEY_LOCAL_MACHINE's Uninstall key, in the 64-bit view and
    // in the 32-bit one.
    QStringList m_machineKeysBefore[2];
#else
    QTemporaryDir m_config;
#endif
};

// The fixed names the tests stage entries under; none may be a real product's.
static const QByteArray kStagedNames[] = {
    "{1234}", "1234", " {1234} ", "{A1B2-C3}", "{other}", "Windows Style", "a", "a/b", "..", "...",
    "NoPath", "Deep", "x", "%", "%2E", "%2F", "/", ".", "/etc", "etc", "passwd", "{a1b2-c4}",
};
// The same below HKEY_LOCAL_MACHINE.
#ifdef Q_OS_WIN
static const char *const kMachineNames[] = {"{machine}", "{A1B2-C3}", "Deep", "NoPath"};
#endif

void tst_RegistryMgr::initTestCase()
{
    QVERIFY(m_copy.isValid());
#ifdef Q_OS_WIN
    // Wine's registry (or Windows'), shared by parent and child runs: the
    // test adds only keys that were not there and takes them away again.
    const RawKey uninstall(uninstallSubKey(), true);
    QVERIFY(uninstall.isOpen());
    m_keysBefore = uninstall.subKeys();
    m_valuesBefore = uninstall.valueNames();
    for (const QByteArray &name : kStagedNames) {
        QVERIFY2(!m_keysBefore.contains(QString::fromUtf8(name), Qt::CaseInsensitive),
                 "an entry the test would change exists already");
    }
    for (const int bits : {64, 32}) {
        const RawKey machine(HKEY_LOCAL_MACHINE, uninstallSubKey(), viewFlag(bits), true);
        QVERIFY2(machine.isOpen(), "HKEY_LOCAL_MACHINE cannot be written: the test needs administrator rights");
        m_machineKeysBefore[bits == 32] = machine.subKeys();
        for (const char *name : kMachineNames) {
            QVERIFY2(!machine.subKeys().contains(QLatin1String(name), Qt::CaseInsensitive),
                     "a machine-wide entry the test would change exists already");
        }
    }
#else
    QVERIFY(m_config.isValid());
    // Parent and child runs share this private store.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QVERIFY(appinstaller::platform::registryFolder().startsWith(m_config.path()));
#endif
}

void tst_RegistryMgr::init()
{
#ifdef Q_OS_WIN
    RawKey uninstall(uninstallSubKey());
    QVERIFY(uninstall.isOpen());
    for (const QString &key : uninstall.subKeys()) {
        if (!m_keysBefore.contains(key))
            uninstall.removeKey(key);
    }
    for (const QString &value : uninstall.valueNames()) {
        if (!m_valuesBefore.contains(value))
            uninstall.removeValue(value);
    }
    QCOMPARE(uninstall.subKeys(), m_keysBefore);
    for (const int bits : {64, 32}) {
        RawKey machine(HKEY_LOCAL_MACHINE, uninstallSubKey(), viewFlag(bits));
        QVERIFY(machine.isOpen());
        for (const QString &key : machine.subKeys()) {
            if (!m_machineKeysBefore[bits == 32].contains(key))
                machine.removeKey(key);
        }
        QCOMPARE(machine.subKeys(), m_machineKeysBefore[bits == 32]);
    }
#else
    QDir(m_config.path() + QStringLiteral("/appinstaller")).removeRecursively();
#endif
}

void tst_RegistryMgr::cleanupTestCase()
{
    init();
}

QStringList tst_RegistryMgr::storeContents() const
{
    QStringList contents;
#ifdef Q_OS_WIN
    // Keys and values below the Uninstall key that the test added.
    std::function<void(const QString &, const QString &)> walk = [&](const QString &key, const QString &shown) {
        const RawKey raw(key);
        for (const QString &value : raw.valueNames())
            contents.append(shown + QLatin1Char(':') + value);
        for (const QString &sub : raw.subKeys())
            walk(key + QLatin1Char('\\') + sub, shown + QLatin1Char('\\') + sub);
    };
    const RawKey uninstall(uninstallSubKey());
    for (const QString &value : uninstall.valueNames()) {
        if (!m_valuesBefore.contains(value))
            contents.append(QLatin1Char(':') + value);
    }
    for (const QString &key : uninstall.subKeys()) {
        if (!m_keysBefore.contains(key))
            walk(uninstallSubKey() + QLatin1Char('\\') + key, key);
    }
#else
    const QString store = appinstaller::platform::registryFolder() + QLatin1Char('/');
    QDirIterator it(m_config.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        contents.append(path.startsWith(store) ? path.mid(store.size()) : QStringLiteral("outside: ") + path);
    }
#endif
    contents.sort();
    return contents;
}

QStringList tst_RegistryMgr::surroundings() const
{
    QStringList names;
#ifdef Q_OS_WIN
    // Every key on the way from HKEY_CURRENT_USER down to the Uninstall key.
    QString key;
    const QStringList parts = uninstallSubKey().split(QLatin1Char('\\'));
    for (int i = 0; i < parts.size(); ++i) {
        const RawKey raw(key);
        for (const QString &sub : raw.subKeys()) {
            if (sub.compare(parts.at(i), Qt::CaseInsensitive) != 0)
                names.append(key + QLatin1Char('\\') + sub);
        }
        for (const QString &value : raw.valueNames())
            names.append(key + QLatin1Char(':') + value);
        key += (key.isEmpty() ? QString() : QStringLiteral("\\")) + parts.at(i);
    }
#endif
    return names;
}

void tst_RegistryMgr::stageRaw(const QByteArray &guid, const QByteArray &raw)
{
#ifdef Q_OS_WIN
    RawKey key(RegistryMgr::keyPath(guid).mid(QStringLiteral("HKEY_CURRENT_USER\\").size()), true);
    QVERIFY(key.isOpen());
    // The first 4 bytes give the registry type, the rest is the data.
    QVERIFY(raw.size() >= 4);
    DWORD type = 0;
    std::memcpy(&type, raw.constData(), 4);
    QVERIFY(key.setValue(QStringLiteral("installpath"), type, raw.mid(4)));
#else
    const QString file = appinstaller::platform::registryKeyFile(RegistryMgr::keyPath(guid));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(raw), qint64(raw.size()));
#endif
}

void tst_RegistryMgr::stageMachineEntry(const MachineEntry &entry)
{
#ifdef Q_OS_WIN
    RawKey key(HKEY_LOCAL_MACHINE, uninstallSubKey() + QLatin1Char('\\') + entry.name, viewFlag(entry.bits), true);
    QVERIFY(key.isOpen());
    QVERIFY(key.setValue(entry.value, REG_SZ, regString(entry.data)));
#else
    // The stand-in's layout, written by hand: 32-bit programs' entries lie
    // below WOW6432Node, as in a 64-bit registry.
    const QString file = appinstaller::platform::registryFolder()
                         + (entry.bits == 32 ? QStringLiteral("/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node")
                                             : QStringLiteral("/HKEY_LOCAL_MACHINE/SOFTWARE"))
                         + QStringLiteral("/Microsoft/Windows/CurrentVersion/Uninstall/")
                         + QString(entry.name).replace(QLatin1Char('\\'), QLatin1Char('/')) + QStringLiteral(".ini");
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile out(file);
    QVERIFY(out.open(QIODevice::Append));
    QVERIFY(out.write((entry.value + QLatin1Char('=') + entry.data + QLatin1Char('\n')).toUtf8()) > 0);
#endif
}

bool tst_RegistryMgr::machineEntryAt(const QString &physicalKey) const
{
#ifdef Q_OS_WIN
    return RawKey(HKEY_LOCAL_MACHINE, physicalKey, KEY_WOW64_64KEY).isOpen();
#else
    return QFileInfo::exists(appinstaller::platform::registryFolder() + QStringLiteral("/HKEY_LOCAL_MACHINE/")
                             + QString(physicalKey).replace(QLatin1Char('\\'), QLatin1Char('/'))
                             + QStringLiteral(".ini"));
#endif
}

QByteArrayList tst_RegistryMgr::child(const QByteArray &guid, const QStringList &operations)
{
    if (guid.isNull())
        m_copy.removeFile(QStringLiteral("AppConfig.xml"));
    else
        m_copy.writeFile(QStringLiteral("AppConfig.xml"), "<c><GUID>" + guid + "</GUID></c>");
    const ProgramCopy::Result result = m_copy.run(QStringList{QStringLiteral("--child")} + operations);
    if (result.crashed || result.exitCode != 0)
        return {"failed: " + result.err};
    QByteArrayList answers = result.out.split('\n');
    answers.removeLast();
    // Windows' C runtime writes stdout in text mode.
    for (QByteArray &answer : answers) {
        if (answer.endsWith('\r'))
            answer.chop(1);
    }
    return answers;
}

void tst_RegistryMgr::keyPathIsExact()
{
    QCOMPARE(RegistryMgr::keyPath("{1234}"),
             QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{1234}"));
    stageEntry("{1234}", {{QStringLiteral("installpath"), QStringLiteral("C:/Apps/X")}});
#ifdef Q_OS_WIN
    // The product's entry is that very key of the registry, its value a string.
    const RawKey key(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{1234}"));
    QVERIFY(key.isOpen());
    DWORD type = REG_NONE;
    QCOMPARE(key.value(QStringLiteral("installpath"), &type), regString(QStringLiteral("C:/Apps/X")));
    QCOMPARE(type, DWORD(REG_SZ));
#else
    const QString file = m_config.path()
                         + QStringLiteral("/appinstaller/registry/HKEY_CURRENT_USER/SOFTWARE/Microsoft/"
                                          "Windows/CurrentVersion/Uninstall/{1234}.ini");
    QCOMPARE(appinstaller::platform::registryKeyFile(RegistryMgr::keyPath("{1234}")), file);
    QVERIFY(QFileInfo(file).isFile());
#endif
#ifdef Q_OS_WIN
    const QString written = QStringLiteral("{1234}:installpath");
#else
    const QString written =
        QStringLiteral("HKEY_CURRENT_USER/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/{1234}.ini");
#endif
    QCOMPARE(storeContents(), QStringList{written});
}

void tst_RegistryMgr::hasEntry_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<bool>("installed");

    QTest::newRow("no entry") << QVariantMap() << false;
    QTest::newRow("one value") << QVariantMap{{QStringLiteral("installpath"), QStringLiteral("/x")}} << true;
    QTest::newRow("value only in a sub-key") << QVariantMap{{QStringLiteral("sub/deeper/v"), 1}} << true;
    QTest::newRow("values without installpath") << QVariantMap{{QStringLiteral("DisplayName"), QStringLiteral("X")}} << true;
}

void tst_RegistryMgr::hasEntry()
{
    QFETCH(QVariantMap, values);
    QFETCH(bool, installed);

    stageEntry("{1234}", values);
    QCOMPARE(registry()->hasEntry("{1234}"), installed);
}

void tst_RegistryMgr::readValue_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("value");

#ifdef Q_OS_WIN
    // The value as the registry holds it: its type, then its data.
    auto typed = [](DWORD type, const QByteArray &data) {
        return QByteArray(reinterpret_cast<const char *>(&type), 4) + data;
    };
    const DWORD number = 42;
    QTest::newRow("text") << typed(REG_SZ, regString(QStringLiteral("C:\\Apps\\X"))) << QByteArray("C:\\Apps\\X");
    QTest::newRow("non-ASCII text as UTF-8")
        << typed(REG_SZ, regString(QString::fromUtf8("C:\\\xc3\xa9\xe5\xa5\xa5"))) << QByteArray("C:\\\xc3\xa9\xe5\xa5\xa5");
    QTest::newRow("missing") << QByteArray() << QByteArray();
    QTest::newRow("invalid value") << typed(REG_SZ, regString(QStringLiteral("@Invalid()"))) << QByteArray();
    QTest::newRow("number") << typed(REG_DWORD, QByteArray(reinterpret_cast<const char *>(&number), 4))
                            << QByteArray("42");
    QTest::newRow("empty") << typed(REG_SZ, regString(QString())) << QByteArray();
    // A second string after a zero is not part of the value.
    QTest::newRow("zero inside")
        << typed(REG_SZ, regString(QStringLiteral("C:\\Apps")) + regString(QStringLiteral("C:\\Windows")))
        << QByteArray("C:\\Apps");
#else
    QTest::newRow("text") << QByteArray("installpath=/opt/X\n") << QByteArray("/opt/X");
    QTest::newRow("UTF-8 staged by hand") << QByteArray("installpath=/opt/\xc3\xa9\n") << QByteArray("/opt/\xc3\xa9");
    QTest::newRow("missing") << QByteArray("other=1\n") << QByteArray();
    QTest::newRow("invalid value") << QByteArray("installpath=@Invalid()\n") << QByteArray();
    // A serialized string whose length field claims nearly 4 GB.
    QTest::newRow("variant claiming 4 GB")
        << QByteArray("installpath=\"@Variant(\\0\\0\\0\\n\\0\\xff\\xff\\xff\\xf0\\0/\\0t)\"\n") << QByteArray();
    QTest::newRow("number") << QByteArray("installpath=42\n") << QByteArray("42");
    QTest::newRow("empty") << QByteArray("installpath=\n") << QByteArray();
#endif
}

void tst_RegistryMgr::readValue()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, value);

    if (!raw.isEmpty())
        stageRaw("{1234}", raw);
    QCOMPARE(registry()->readValue("installpath", "{1234}"), value);
}

void tst_RegistryMgr::guidIsUsedVerbatim()
{
    stageEntry("{1234}", {{QStringLiteral("installpath"), QStringLiteral("/braced")}});
    QVERIFY(registry()->hasEntry("{1234}"));
    QVERIFY(!registry()->hasEntry("1234"));
    QVERIFY(!registry()->hasEntry(" {1234} "));
    stageEntry(" {1234} ", {{QStringLiteral("installpath"), QStringLiteral("/spaced")}});
    QCOMPARE(registry()->readValue("installpath", " {1234} "), QByteArray("/spaced"));
    QCOMPARE(registry()->readValue("installpath", "{1234}"), QByteArray("/braced"));
}

void tst_RegistryMgr::hostileGuidStaysInStore_data()
{
    QTest::addColumn<QByteArray>("guid");
    QTest::addColumn<QByteArray>("neighbour");
    // Refused: the GUID names no entry, as the store would merge its path
    // with the neighbour's.
    QTest::addColumn<bool>("refused");

#ifdef Q_OS_WIN
    const bool merged = true; // the registry skips empty names between separators
#else
    const bool merged = false;
#endif
    QTest::newRow("backslash climb") << QByteArray("..\\..\\x") << QByteArray("x") << false;
    QTest::newRow("slash climb") << QByteArray("../../../../x") << QByteArray("x") << false;
    QTest::newRow("slash inside") << QByteArray("a/b") << QByteArray("a\\b") << false;
    QTest::newRow("dot") << QByteArray(".") << QByteArray("%2E") << false;
    QTest::newRow("dots") << QByteArray("..") << QByteArray("...") << false;
    QTest::newRow("percent") << QByteArray("%2F") << QByteArray("/") << false;
    QTest::newRow("absolute") << QByteArray("/etc/passwd") << QByteArray("passwd") << false;
    QTest::newRow("trailing separator") << QByteArray("x\\") << QByteArray("x") << merged;
    QTest::newRow("doubled separator") << QByteArray("a\\\\b") << QByteArray("a\\b") << merged;
    QTest::newRow("leading separator") << QByteArray("\\x") << QByteArray("x") << merged;
}

void tst_RegistryMgr::hostileGuidStaysInStore()
{
    QFETCH(QByteArray, guid);
    QFETCH(QByteArray, neighbour);
    QFETCH(bool, refused);

    const QStringList around = surroundings();
    QCOMPARE(RegistryMgr::keyPath(guid).isEmpty(), refused);
    if (!refused) {
        stageEntry(guid, {{QStringLiteral("installpath"), QStringLiteral("/x")}});
        QVERIFY(registry()->hasEntry(guid));
        QVERIFY2(!registry()->hasEntry(neighbour), "two GUIDs share one entry");

        // The one value the store wrote lies inside it, below the Uninstall key.
        const QStringList contents = storeContents();
        QCOMPARE(contents.size(), 1);
        QVERIFY2(!contents.first().startsWith(QLatin1String("outside")), qPrintable(contents.first()));
        QCOMPARE(surroundings(), around);

        registry()->clearUninstallEntry(); // the configured GUID is empty here: no-op
        QVERIFY(registry()->hasEntry(guid));
    }

    // The product configured with that GUID clears its own entry only (where
    // the neighbour names an entry at all: "/" does not).
    if (RegistryMgr::keyPath(neighbour).isEmpty())
        return;
    stageEntry(neighbour, {{QStringLiteral("installpath"), QStringLiteral("/neighbour")}});
    QCOMPARE(child(guid, {QStringLiteral("installed"), QStringLiteral("clear")}),
             QByteArrayList({refused ? "no" : "yes", ""}));
    QVERIFY(!registry()->hasEntry(guid));
    QVERIFY2(registry()->hasEntry(neighbour), "another product's entry was cleared");
}

void tst_RegistryMgr::publicOperations_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QByteArray>("installed");
    QTest::addColumn<QByteArray>("path");

    QTest::newRow("installed with path")
        << QVariantMap{{QStringLiteral("installpath"), QStringLiteral("/opt/Orvessa")}} << QByteArray("yes")
        << QByteArray("/opt/Orvessa");
    QTest::newRow("installed without path")
        << QVariantMap{{QStringLiteral("DisplayName"), QStringLiteral("X")}} << QByteArray("yes") << QByteArray();
    QTest::newRow("sub-key only")
        << QVariantMap{{QStringLiteral("sub/installpath"), QStringLiteral("/no")}} << QByteArray("yes") << QByteArray();
    QTest::newRow("not installed") << QVariantMap() << QByteArray("no") << QByteArray();
}

void tst_RegistryMgr::publicOperations()
{
    QFETCH(QVariantMap, values);
    QFETCH(QByteArray, installed);
    QFETCH(QByteArray, path);

    const QByteArray guid("{A1B2-C3}");
    stageEntry(guid, values);
    stageEntry("{other}", {{QStringLiteral("installpath"), QStringLiteral("/opt/Other")}});

    // Clearing an entry that is already empty ends quietly.
    QCOMPARE(child(guid, {QStringLiteral("installed"), QStringLiteral("path"), QStringLiteral("clear"),
                          QStringLiteral("installed"), QStringLiteral("clear")}),
             QByteArrayList({installed, path.toHex(), "", "no", ""}));
    QVERIFY(!registry()->hasEntry(guid));
    QVERIFY2(registry()->hasEntry("{other}"), "another product's entry was touched");
}

void tst_RegistryMgr::emptyGuidNeverTouchesSharedKey()
{
    // A value in the Uninstall key itself, and another product's entry.
    const QString shared = QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromLatin1(RegistryMgr::uninstallKeyRoot());
    appinstaller::platform::openRegistryKey(shared.chopped(1))->setValue(QStringLiteral("v"), 1);
    appinstaller::platform::openRegistryKey(shared + QStringLiteral("%"))->setValue(QStringLiteral("v"), 1);
    stageEntry("{other}", {{QStringLiteral("installpath"), QStringLiteral("/opt/Other")}});

    for (const QByteArray &guid : {QByteArray(), QByteArray(""), QByteArray("\\"), QByteArray("\\/\\")}) {
        QVERIFY(RegistryMgr::keyPath(guid).isEmpty());
        QVERIFY(!registry()->hasEntry(guid));
        QCOMPARE(registry()->readValue("v", guid), QByteArray());
        // No file at all, and a file without a GUID element, give an empty GUID.
        QCOMPARE(child(guid, {QStringLiteral("installed"), QStringLiteral("path"), QStringLiteral("clear")}),
                 QByteArrayList({"no", "", ""}));
    }
    QVERIFY(registry()->hasEntry("{other}"));
    QCOMPARE(appinstaller::platform::openRegistryKey(shared.chopped(1))->value(QStringLiteral("v")).toInt(), 1);
    QCOMPARE(appinstaller::platform::openRegistryKey(shared + QStringLiteral("%"))->value(QStringLiteral("v")).toInt(), 1);
}

void tst_RegistryMgr::otherProductsInstallPaths()
{
    const QByteArray guid("{A1B2-C3}");
    stageEntry(guid, {{QStringLiteral("installpath"), QStringLiteral("/opt/Mine")}});
    stageEntry("{other}", {{QStringLiteral("installpath"), QStringLiteral("/opt/Other")}});
    stageEntry("Windows Style", {{QStringLiteral("InstallLocation"), QStringLiteral("/opt/Win")}});
    stageEntry("a/b", {{QStringLiteral("installpath"), QStringLiteral("/opt/Slashed")}});
    stageEntry("..", {{QStringLiteral("installpath"), QStringLiteral("/opt/Dots")}});
    stageEntry("NoPath", {{QStringLiteral("DisplayName"), QStringLiteral("x")}});
    // Values only in a deeper key of an entry name no install folder of it.
    stageEntry("Deep\\Sub", {{QStringLiteral("installpath"), QStringLiteral("/opt/Deep")}});

    QStringList others = QString::fromUtf8(child(guid, {QStringLiteral("others")}).value(0))
                             .split(QLatin1Char('|'), Qt::SkipEmptyParts);
    others.sort();
    // Joined, so a failure shows the whole list.
    QCOMPARE(others.join(QLatin1Char('|')), QStringLiteral("/opt/Dots|/opt/Other|/opt/Slashed|/opt/Win"));
}

void tst_RegistryMgr::ownEntryIsNeverAnotherProduct_data()
{
    QTest::addColumn<QByteArray>("configured");
    QTest::addColumn<QByteArray>("staged");
    QTest::addColumn<bool>("sameEntry");

    QTest::newRow("same name") << QByteArray("{a1b2-c3}") << QByteArray("{a1b2-c3}") << true;
    QTest::newRow("other name") << QByteArray("{a1b2-c3}") << QByteArray("{a1b2-c4}") << false;
    // The registry matches key names regardless of case; the file store does not.
#ifdef Q_OS_WIN
    QTest::newRow("name in another case") << QByteArray("{a1b2-c3}") << QByteArray("{A1B2-C3}") << true;
#else
    QTest::newRow("name in another case") << QByteArray("{a1b2-c3}") << QByteArray("{A1B2-C3}") << false;
#endif
}

void tst_RegistryMgr::ownEntryIsNeverAnotherProduct()
{
    QFETCH(QByteArray, configured);
    QFETCH(QByteArray, staged);
    QFETCH(bool, sameEntry);

    stageEntry(staged, {{QStringLiteral("installpath"), QStringLiteral("C:/Apps/Mine")}});
    stageEntry("{other}", {{QStringLiteral("installpath"), QStringLiteral("C:/Apps/Other")}});
    const QByteArrayList answers =
        child(configured, {QStringLiteral("installed"), QStringLiteral("path"), QStringLiteral("others")});
    QCOMPARE(answers.size(), 3);
    QCOMPARE(answers.at(0), QByteArray(sameEntry ? "yes" : "no"));
    QCOMPARE(QByteArray::fromHex(answers.at(1)), QByteArray(sameEntry ? "C:/Apps/Mine" : ""));
    // The entry the product reads as its own never counts as another product's.
    QStringList others = QString::fromUtf8(answers.at(2)).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    others.sort();
    QStringList expected{QStringLiteral("C:/Apps/Other")};
    if (!sameEntry)
        expected.prepend(QStringLiteral("C:/Apps/Mine"));
    QCOMPARE(others.join(QLatin1Char('|')), expected.join(QLatin1Char('|')));
}

void tst_RegistryMgr::machineWideProducts_data()
{
    QTest::addColumn<QVector<MachineEntry>>("entries");
    // The folders that count as other products', sorted and joined.
    QTest::addColumn<QString>("others");

    const QString machine = QStringLiteral("{machine}");
    const QString path = QStringLiteral("installpath");
    const QString location = QStringLiteral("InstallLocation");
    QTest::newRow("64-bit view, installpath")
        << QVector<MachineEntry>{{64, machine, path, QStringLiteral("C:/Apps/M64")}} << QStringLiteral("C:/Apps/M64");
    QTest::newRow("64-bit view, InstallLocation")
        << QVector<MachineEntry>{{64, machine, location, QStringLiteral("C:/Apps/M64")}}
        << QStringLiteral("C:/Apps/M64");
    QTest::newRow("32-bit view, installpath")
        << QVector<MachineEntry>{{32, machine, path, QStringLiteral("C:/Apps/M32")}} << QStringLiteral("C:/Apps/M32");
    QTest::newRow("32-bit view, InstallLocation")
        << QVector<MachineEntry>{{32, machine, location, QStringLiteral("C:/Apps/M32")}}
        << QStringLiteral("C:/Apps/M32");
    QTest::newRow("one name in both views")
        << QVector<MachineEntry>{{64, machine, path, QStringLiteral("C:/Apps/M64")},
                                 {32, machine, location, QStringLiteral("C:/Apps/M32")}}
        << QStringLiteral("C:/Apps/M32|C:/Apps/M64");
    // The product installed for all users as well is another installation:
    // its folder stays protected, even where it is the user's own.
    QTest::newRow("own GUID for all users, 64-bit")
        << QVector<MachineEntry>{{64, QStringLiteral("{A1B2-C3}"), path, QStringLiteral("C:/Apps/Mine")}}
        << QStringLiteral("C:/Apps/Mine");
    QTest::newRow("own GUID in another case for all users, 32-bit")
        << QVector<MachineEntry>{{32, QStringLiteral("{a1b2-c3}"), path, QStringLiteral("C:/Apps/All")}}
        << QStringLiteral("C:/Apps/All");
    QTest::newRow("folder only in a deeper key")
        << QVector<MachineEntry>{{64, QStringLiteral("Deep\\Sub"), path, QStringLiteral("C:/Apps/Deep")},
                                 {32, QStringLiteral("Deep\\Sub"), path, QStringLiteral("C:/Apps/Deep")}}
        << QString();
    QTest::newRow("no folder value")
        << QVector<MachineEntry>{{64, QStringLiteral("NoPath"), QStringLiteral("DisplayName"), QStringLiteral("X")}}
        << QString();
}

void tst_RegistryMgr::machineWideProducts()
{
    QFETCH(QVector<MachineEntry>, entries);
    QFETCH(QString, others);

    const QByteArray guid("{A1B2-C3}");
    stageEntry(guid, {{QStringLiteral("installpath"), QStringLiteral("C:/Apps/Mine")}});
    for (const MachineEntry &entry : entries)
        stageMachineEntry(entry);
    if (QTest::currentTestFailed())
        return;

    // The two views are two keys of the registry: a 32-bit installer's entry
    // lies below WOW6432Node (on 64-bit Windows; 32-bit Windows has one view).
#ifdef Q_OS_WIN
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    const bool twoViews = QSysInfo::WordSize == 64 || wow64;
#else
    const bool twoViews = true;
#endif
    if (twoViews) {
        const QString uninstall = QString::fromLatin1(RegistryMgr::uninstallKeyRoot()).mid(9); // without "SOFTWARE\\"
        for (const MachineEntry &entry : entries) {
            const QString native = QStringLiteral("SOFTWARE\\") + uninstall + entry.name;
            const QString redirected = QStringLiteral("SOFTWARE\\WOW6432Node\\") + uninstall + entry.name;
            QVERIFY2(machineEntryAt(entry.bits == 32 ? redirected : native), qPrintable(entry.name));
        }
    }

    const QByteArrayList answers = child(guid, {QStringLiteral("others"), QStringLiteral("path")});
    QCOMPARE(answers.size(), 2);
    QStringList found = QString::fromUtf8(answers.at(0)).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    found.sort();
    QCOMPARE(found.join(QLatin1Char('|')), others);
    // The user's own entry is still the product's, whatever the machine holds.
    QCOMPARE(QByteArray::fromHex(answers.at(1)), QByteArray("C:/Apps/Mine"));
}

void tst_RegistryMgr::foldersReadAsWindowsToolsDo_data()
{
    QTest::addColumn<bool>("expandable");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("folder");

    // Installers also write the folder in quotes, or as REG_EXPAND_SZ; read
    // raw, such a folder would not count as a folder at all.
#ifdef Q_OS_WIN
    QTest::newRow("in quotes") << false << QStringLiteral("\"C:\\Apps\\X\"") << QStringLiteral("C:\\Apps\\X");
    QTest::newRow("in quotes with a separator at the end")
        << false << QStringLiteral("\"C:\\Apps\\X\\\"") << QStringLiteral("C:\\Apps\\X\\");
    QTest::newRow("expandable") << true << QStringLiteral("%SystemDrive%\\Apps\\X") << QStringLiteral("C:\\Apps\\X");
    QTest::newRow("expandable in quotes")
        << true << QStringLiteral("\"%SystemDrive%\\Apps\\X\"") << QStringLiteral("C:\\Apps\\X");
    QTest::newRow("plain text is not expanded")
        << false << QStringLiteral("%SystemDrive%\\Apps\\X") << QStringLiteral("%SystemDrive%\\Apps\\X");
#else
    QTest::newRow("in quotes") << false << QStringLiteral("\"/opt/X\"") << QStringLiteral("/opt/X");
    QTest::newRow("in quotes, blanks around") << false << QStringLiteral(" \"/opt/X\" ") << QStringLiteral("/opt/X");
#endif
    QTest::newRow("one quote only") << false << QStringLiteral("\"/opt/X") << QStringLiteral("\"/opt/X");
    QTest::newRow("quotes inside") << false << QStringLiteral("\"/opt\"/\"X\"") << QStringLiteral("\"/opt\"/\"X\"");
}

// The product's own folder and another product's, each read from its entry.
void tst_RegistryMgr::foldersReadAsWindowsToolsDo()
{
    QFETCH(bool, expandable);
    QFETCH(QString, stored);
    QFETCH(QString, folder);

    const QByteArray guid("{A1B2-C3}");
#ifdef Q_OS_WIN
    const DWORD type = expandable ? REG_EXPAND_SZ : REG_SZ;
    for (const QString &name : {QStringLiteral("{A1B2-C3}"), QStringLiteral("{other}")}) {
        RawKey key(uninstallSubKey() + QLatin1Char('\\') + name, true);
        QVERIFY(key.setValue(name == QLatin1String("{other}") ? QStringLiteral("InstallLocation")
                                                                : QStringLiteral("installpath"),
                             type, regString(stored)));
    }
#else
    QVERIFY(!expandable);
    stageEntry(guid, {{QStringLiteral("installpath"), stored}});
    stageEntry("{other}", {{QStringLiteral("InstallLocation"), stored}});
#endif
    const QByteArrayList answers = child(guid, {QStringLiteral("path"), QStringLiteral("others")});
    QCOMPARE(answers.size(), 2);
    QCOMPARE(QString::fromUtf8(QByteArray::fromHex(answers.at(0))), folder);
    QCOMPARE(QString::fromUtf8(answers.at(1)), folder);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc - 2, argv + 2);
    tst_RegistryMgr test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registrymgr.moc"
