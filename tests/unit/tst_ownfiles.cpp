#include "platform/ownfiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>
#endif

namespace {

#ifdef Q_OS_WIN
bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A descriptor the system allocated, parsed from SDDL the system wrote.
struct Parsed
{
    QString sddl;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ~Parsed() { ::LocalFree(sd); }
};

bool parse(const QString &sddl, Parsed &parsed)
{
    parsed.sddl = sddl;
    return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<LPCWSTR>(sddl.utf16()),
                                                                  SDDL_REVISION_1, &parsed.sd, nullptr);
}

constexpr SECURITY_INFORMATION kOwnerAndDacl = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// The owner and DACL of sd, as the system writes them in SDDL.
QString sddlOf(PSECURITY_DESCRIPTOR sd)
{
    LPWSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, kOwnerAndDacl, &text, nullptr))
        return QString();
    const QString sddl = QString::fromWCharArray(text);
    ::LocalFree(text);
    return sddl;
}

// The owner and DACL that the folder at path holds, read through a handle on
// the entry itself (a link not followed), and its attributes.
QString heldSddl(const QString &path, DWORD &attributes)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE folder = ::CreateFileW(native.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return QString();
    PSECURITY_DESCRIPTOR held = nullptr;
    const bool got = ::GetSecurityInfo(folder, SE_FILE_OBJECT, kOwnerAndDacl, nullptr, nullptr, nullptr, nullptr,
                                       &held)
        == ERROR_SUCCESS;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    attributes = ::GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag)
        ? tag.FileAttributes
        : INVALID_FILE_ATTRIBUTES;
    ::CloseHandle(folder);
    const QString sddl = got ? sddlOf(held) : QString();
    ::LocalFree(held);
    return sddl;
}

// This process's user (Wine shows the Unix owner of a file as this SID).
std::vector<char> processUser()
{
    HANDLE token = nullptr;
    std::vector<char> user;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return user;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size))
        user.clear();
    ::CloseHandle(token);
    return user;
}

// Empty when sd is owned by owner, its DACL is protected as asked, and it
// grants full control of the folder and all put in it to exactly the two
// given (SYSTEM first) and to no one else; else what differs.
QString closedTo(PSECURITY_DESCRIPTOR sd, PSID owner, PSID second, bool isProtected)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!::GetSecurityDescriptorControl(sd, &control, &revision))
        return QStringLiteral("no control flags");
    if (bool(control & SE_DACL_PROTECTED) != isProtected)
        return isProtected ? QStringLiteral("inherits from the folder above") : QStringLiteral("protected");
    PSID heldOwner = nullptr;
    BOOL defaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(sd, &heldOwner, &defaulted) || !heldOwner || !::EqualSid(heldOwner, owner))
        return QStringLiteral("another owner");
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl)
        return QStringLiteral("no DACL: open to everyone");
    if (dacl->AceCount != 2)
        return QStringLiteral("%1 ACEs").arg(dacl->AceCount);
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system;
    if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize))
        return QStringLiteral("no SYSTEM SID");
    const PSID who[] = {system, second};
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *ace = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void **>(&ace)))
            return QStringLiteral("an unreadable ACE");
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || ace->Mask != FILE_ALL_ACCESS
            || ace->Header.AceFlags != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
            || !::EqualSid(&ace->SidStart, who[i]))
            return QStringLiteral("ACE %1 is not the one asked for").arg(i);
    }
    return QString();
}
#endif

} // namespace

class tst_OwnFiles : public QObject
{
    Q_OBJECT

private slots:
    void holdingFolderSecurity();
    void holdingFolderIsClosed();
};

// What the restart deletes as SYSTEM, by path, must be changeable by SYSTEM
// and the Administrators alone: a user who could write in the holding folder
// could swap an entry for a link and choose what goes.
void tst_OwnFiles::holdingFolderSecurity()
{
#ifndef Q_OS_WIN
    QSKIP("only Windows needs a holding folder (a running program's files can be deleted elsewhere)");
#else
    Parsed built;
    QVERIFY2(parse(appinstaller::platform::holdingFolderSecurity(), built), qPrintable(built.sddl));
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    QVERIFY(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
    // As the system reads the value, and once more as it writes it back.
    const QString asRead = closedTo(built.sd, admins, admins, true);
    QVERIFY2(asRead.isEmpty(), qPrintable(asRead + QStringLiteral(": ") + built.sddl));
    Parsed again;
    QVERIFY(parse(sddlOf(built.sd), again));
    const QString asWritten = closedTo(again.sd, admins, admins, true);
    QVERIFY2(asWritten.isEmpty(), qPrintable(asWritten + QStringLiteral(": ") + again.sddl));
#endif
}

// A real holding folder on the drive of a temporary folder, read back. Wine
// keeps no security descriptor: it turns the one a folder is made with into
// the Unix mode and shows one made up from that mode, with the Unix owner
// (this user) as owner and an Everyone entry where others have any bit. There
// the folder must show SYSTEM and this user alone; on Windows the descriptor
// built.
void tst_OwnFiles::holdingFolderIsClosed()
{
#ifndef Q_OS_WIN
    QSKIP("only Windows needs a holding folder (a running program's files can be deleted elsewhere)");
#else
    QTemporaryDir beside;
    QVERIFY(beside.isValid());
    const QString holding = appinstaller::platform::makeHoldingFolder(beside.path());
    QVERIFY2(!holding.isEmpty(), "no holding folder was made");
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    Parsed held;
    const bool read = parse(heldSddl(holding, attributes), held);
    ::RemoveDirectoryW(QDir::toNativeSeparators(holding).toStdWString().c_str());
    QVERIFY2(read, qPrintable(holding));

    QVERIFY(attributes != INVALID_FILE_ATTRIBUTES);
    QVERIFY(attributes & FILE_ATTRIBUTE_DIRECTORY);
    QVERIFY(!(attributes & FILE_ATTRIBUTE_REPARSE_POINT));
    QVERIFY(attributes & FILE_ATTRIBUTE_HIDDEN);
    QString verdict;
    if (underWine()) {
        std::vector<char> user = processUser();
        QVERIFY(!user.empty());
        const PSID sid = reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
        verdict = closedTo(held.sd, sid, sid, false);
    } else {
        BYTE admins[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof admins;
        QVERIFY(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
        verdict = closedTo(held.sd, admins, admins, true);
    }
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict + QStringLiteral(": ") + held.sddl));
#endif
}

QTEST_GUILESS_MAIN(tst_OwnFiles)
#include "tst_ownfiles.moc"
