#include "engine/uninstalloutcome.h"

namespace appinstaller {

UninstallOutcome::ExitCode UninstallOutcome::exitCode(const LeftItems &items)
{
    // The uninstaller's own files in the holding folder are not the product.
    for (const LeftItem &item : items) {
        if (item.reason != LeftItem::Reason::HoldingFolder)
            return Incomplete;
    }
    return Uninstalled;
}

} // namespace appinstaller
