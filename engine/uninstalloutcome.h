#pragma once

#include "engine/leftitem.h"

namespace appinstaller {

// What a finished run tells its caller (a script, a deployment tool) through
// the exit code, in the codes such tools already know from Windows Installer.
class UninstallOutcome
{
public:
    enum ExitCode {
        Uninstalled = 0,        // nothing of the product is left
        Incomplete = 1603,      // something stayed (ERROR_INSTALL_FAILURE)
    };

    static ExitCode exitCode(const LeftItems &items);
};

} // namespace appinstaller
