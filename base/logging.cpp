#include "base/logging.h"

namespace appinstaller {

// Warnings and above only by default: every line of ours is information.
Q_LOGGING_CATEGORY(lcGuard, "uninstaller.guard", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRemoval, "uninstaller.removal", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRestart, "uninstaller.restart", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOutcome, "uninstaller.outcome", QtWarningMsg)

} // namespace appinstaller
