#pragma once

#include <QString>

namespace appinstaller {
namespace platform {

// The folders of Windows that the protected places start from.
enum class SystemFolder {
    Windows,
    ProgramFiles,    // of this program's bitness
    ProgramFilesX86,
    ProgramFilesX64, // also for a 32-bit program on 64-bit Windows
    CommonFiles,
    CommonFilesX86,
    CommonFilesX64,
    ProgramData,
    Public,
    UserProfiles, // the folder that holds every user's profile
    Profile,      // the profile of the user the program runs as
};

// Windows only: where the system keeps a folder, cleaned; empty where this
// system has none (no 64-bit folders on 32-bit Windows). Never taken from the
// environment: an elevated program inherits the user's own variables
// (HKCU\Environment), so %ProgramFiles% may name any folder the user likes.
QString systemFolder(SystemFolder folder);

} // namespace platform
} // namespace appinstaller
