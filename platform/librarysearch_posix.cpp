#include "platform/librarysearch.h"

namespace appinstaller {
namespace platform {

bool restrictLibrarySearch()
{
    return true;
}

} // namespace platform
} // namespace appinstaller
