#pragma once

namespace appinstaller {

// The program runs elevated: it takes code (DLLs, Qt plugins) only from its
// own folder and the system's, never from folders the environment, a qt.conf
// or the command line name. Called first in main(), before the application
// object exists and before anything loads a plugin; removes the command
// line's -platformpluginpath from argc/argv.
void restrictCodeLoading(int &argc, char **argv);

} // namespace appinstaller
