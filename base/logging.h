#pragma once

#include <QLoggingCategory>

namespace appinstaller {

// What the uninstaller decided and why, for a fault report. Silent unless
// turned on, e.g. QT_LOGGING_RULES="uninstaller.*=true"; on Windows the
// program has no console, so the lines go to the debugger output (DebugView
// shows them). Nothing is ever written to a file.

// "uninstaller.guard": each verdict on a path, and what decided it.
Q_DECLARE_LOGGING_CATEGORY(lcGuard)
// "uninstaller.removal": each item that stayed, with the system's error.
Q_DECLARE_LOGGING_CATEGORY(lcRemoval)
// "uninstaller.restart": the holding folder and what was scheduled.
Q_DECLARE_LOGGING_CATEGORY(lcRestart)
// "uninstaller.outcome": the exit code.
Q_DECLARE_LOGGING_CATEGORY(lcOutcome)

} // namespace appinstaller
