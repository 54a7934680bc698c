#include "platform/ownfiles.h"

#include "platform/handleplace.h"
#include "platform/longpath.h"
#include "platform/nativehandle.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <cstring>
#include <vector>

namespace appinstaller {
namespace platform {

namespace {

// A module's file name at its full length (Toolhelp cuts it at MAX_PATH), in
// the everyday spelling; empty where the system cannot tell.
QString moduleFile(HMODULE module)
{
    std::wstring buffer(MAX_PATH, L'\0');
    while (buffer.size() <= 32768) {
        const DWORD length = ::GetModuleFileNameW(module, &buffer[0], DWORD(buffer.size()));
        if (length == 0)
            return QString();
        if (length < buffer.size())
            return fromLongPath(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
    return QString();
}

} // namespace

QString programFolder()
{
    const QString file = moduleFile(nullptr);
    return file.left(file.lastIndexOf(QLatin1Char('/')));
}

QStringList ownModuleFiles()
{
    QStringList files;
    const NativeHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, ::GetCurrentProcessId()));
    if (!snapshot.isValid())
        return files;
    MODULEENTRY32W entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    for (bool more = ::Module32FirstW(snapshot.get(), &entry) != FALSE; more;
         more = ::Module32NextW(snapshot.get(), &entry) != FALSE) {
        const QString file = moduleFile(entry.hModule);
        files.append(file.isEmpty() ? fromLongPath(entry.szExePath) : file);
    }
    return files;
}

QString finalPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const std::wstring native = longPath(path);
    const NativeHandle handle(
        ::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.isValid())
        return QString();
    std::wstring found = pathOfHandle(handle.get());
    if (found.empty()) {
        // Wine gives no final path past MAX_PATH: the long form of every
        // name (no 8.3 ones) is the next best single spelling.
        found.assign(32768, L'\0');
        const DWORD length = ::GetLongPathNameW(native.c_str(), &found[0], DWORD(found.size()));
        if (length == 0 || length >= found.size())
            return QString();
        found.resize(length);
    }
    return fromLongPath(found);
}

namespace {

// Who may touch the holding folder and what is put in it: SYSTEM and the
// Administrators, full control, inherited by every entry; nothing taken from
// the drive's root (protected), where all users may write. Windows deletes
// its entries at the restart as SYSTEM, by path: a user who could swap one
// for a link would choose what goes. Owned by the Administrators, so that no
// user holds an owner's right to rewrite the DACL. The group is left to the
// system: Windows grants nothing through it.
constexpr wchar_t kHoldingFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// A security descriptor or a string the system allocated, freed with it.
template<typename T>
struct LocalOwned
{
    T value = nullptr;
    ~LocalOwned() { ::LocalFree(value); }
};
using LocalSecurity = LocalOwned<PSECURITY_DESCRIPTOR>;

bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// This process's user as SDDL writes a SID.
std::wstring userSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::wstring();
    const NativeHandle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    LocalOwned<LPWSTR> text;
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)
        || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, &text.value))
        return std::wstring();
    return text.value;
}

// The security the system is to give back for a holding folder. Wine keeps
// none: it turns the descriptor of the create call into the folder's Unix
// mode (the Administrators, a group of the user's token, into the user's and
// the group's bits; others none) and gives back one made up from that mode
// and the Unix owner, with an Everyone entry where others have any bit. So
// there the mode is what is checked; on Windows the descriptor itself.
bool expectedSecurity(LocalSecurity &expected)
{
    std::wstring sddl = kHoldingFolderSddl;
    if (underWine()) {
        const std::wstring user = userSid();
        if (user.empty())
            return false;
        sddl = L"O:" + user + L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + L")";
    }
    return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &expected.value,
                                                                  nullptr);
}

bool sameSid(PSID a, PSID b)
{
    return a && b && ::IsValidSid(a) && ::IsValidSid(b) && ::EqualSid(a, b);
}

bool isProtected(PSECURITY_DESCRIPTOR sd)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return ::GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
}

// True when the security held by folder is the one expected: the same
// owner, a DACL protected or not alike, the same ACEs in the same order and
// no other.
bool holdsSecurity(HANDLE folder, PSECURITY_DESCRIPTOR expected)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalSecurity held;
    if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          nullptr, &dacl, nullptr, &held.value)
        != ERROR_SUCCESS)
        return false;
    PSID expectedOwner = nullptr;
    PACL expectedDacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(expected, &expectedOwner, &defaulted)
        || !::GetSecurityDescriptorDacl(expected, &present, &expectedDacl, &defaulted)
        || !sameSid(owner, expectedOwner) || isProtected(held.value) != isProtected(expected) || !dacl
        || !expectedDacl || dacl->AceCount != expectedDacl->AceCount)
        return false;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        void *expectedAce = nullptr;
        if (!::GetAce(dacl, i, &ace) || !::GetAce(expectedDacl, i, &expectedAce))
            return false;
        const WORD size = static_cast<const ACE_HEADER *>(ace)->AceSize;
        if (size != static_cast<const ACE_HEADER *>(expectedAce)->AceSize || std::memcmp(ace, expectedAce, size) != 0)
            return false;
    }
    return true;
}

// The holding folder as made: a folder of its own (no link or junction
// planted in its place), holding the security it was made with.
bool isClosedFolder(HANDLE folder)
{
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    LocalSecurity expected;
    return ::GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag)
        && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && expectedSecurity(expected) && holdsSecurity(folder, expected.value);
}

} // namespace

QString makeHoldingFolder(const QString &path)
{
    const QString at = finalPath(path);
    if (at.isEmpty())
        return QString();
    std::vector<wchar_t> root(32768);
    if (!::GetVolumePathNameW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(at).utf16()), root.data(),
                              DWORD(root.size())))
        return QString();
    QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(root.data()));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // A name no one has chosen before: a folder already there (or a link
    // planted under a guessed name) is never taken over.
    folder += QStringLiteral("$UninstallHolding.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    LocalSecurity wanted;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kHoldingFolderSddl, SDDL_REVISION_1, &wanted.value,
                                                                nullptr))
        return QString();
    SECURITY_ATTRIBUTES security = {sizeof security, wanted.value, FALSE};
    const std::wstring native = longPath(folder);
    if (!::CreateDirectoryW(native.c_str(), &security))
        return QString();
    // Checked before anything moves in, through a handle on the entry itself.
    NativeHandle made(::CreateFileW(native.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!made.isValid()) {
        ::RemoveDirectoryW(native.c_str());
        return QString();
    }
    if (!isClosedFolder(made.get())) {
        // Deleted as the entry held (a link as the link), once it is closed.
        FILE_DISPOSITION_INFO disposition = {TRUE};
        ::SetFileInformationByHandle(made.get(), FileDispositionInfo, &disposition, sizeof disposition);
        return QString();
    }
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ::SetFileInformationByHandle(made.get(), FileBasicInfo, &basic, sizeof basic);
    return folder;
}

QString holdingFolderSecurity()
{
    return QString::fromWCharArray(kHoldingFolderSddl);
}

bool moveEntry(const QString &path, const QString &target, long &error)
{
    // Without MOVEFILE_COPY_ALLOWED: a rename within the volume or nothing.
    if (::MoveFileExW(longPath(path).c_str(), longPath(target).c_str(), 0))
        return true;
    error = long(::GetLastError());
    return false;
}

bool makeFolder(const QString &path)
{
    return ::CreateDirectoryW(longPath(path).c_str(), nullptr) != FALSE;
}

bool removeEmptyFolder(const QString &path)
{
    return ::RemoveDirectoryW(longPath(path).c_str()) != FALSE;
}

bool removeAtRestart(const QString &path)
{
    return ::MoveFileExW(longPath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

} // namespace platform
} // namespace appinstaller
