#pragma once

#include <QString>

namespace appinstaller {
namespace platform {

// Narrows the system's search for libraries to the program's folder and the
// system's own (Windows: not the current folder, not PATH). Elsewhere the
// dynamic linker's search is fixed by the program's run path: nothing to do.
// False when the system refused.
bool restrictLibrarySearch();

} // namespace platform
} // namespace appinstaller
