#include "engine/uninstalloutcome.h"

namespace appinstaller {

UninstallOutcome::ExitCode UninstallOutcome::exitCode(const LeftItems &items)
{
    bool atRestart = false;
    for (const LeftItem &item : items) {
        switch (item.reason) {
        case LeftItem::Reason::HoldingFolder:
            // The uninstaller's own files, out of the product's folder.
            break;
        case LeftItem::Reason::RemovedAtRestart:
            atRestart = true;
            break;
        default:
            return Incomplete;
        }
    }
    return atRestart ? RestartRequired : Uninstalled;
}

} // namespace appinstaller
