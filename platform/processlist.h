#pragma once

// The process list of the running check. Free of Qt, so that the Windows
// implementation can be compiled and run on its own (under Wine).

#include <cstdint>
#include <functional>
#include <string>

namespace appinstaller {
namespace platform {

struct ProcessEntry
{
    std::uint32_t pid = 0;
    // The executable's file name with its extension and without a folder.
    std::u16string exeName;
};

// Calls visit for each running process, in the order the system lists them,
// until visit returns false. Returns false when the list cannot be read or
// holds no process.
bool walkProcesses(const std::function<bool(const ProcessEntry &)> &visit);

std::uint32_t currentProcessId();

// The name as it comes back from a conversion to the system's 8-bit code page
// and back to UTF-16, written into a buffer of 260 units (the terminating zero
// included). Characters the code page cannot hold do not survive. Returns
// false, leaving out empty, when the result does not fit the buffer.
bool roundTripLocal8Bit(const std::u16string &name, std::u16string &out);

// WC_NO_BEST_FIT_CHARS of WideCharToMultiByte.
constexpr std::uint32_t kNoBestFitChars = 0x400;

// The flags of a conversion to a Windows code page: no best-fit mapping
// where the code page takes that flag. UTF-8, UTF-7, GB18030, the ISO-2022
// and ISCII code pages and Symbol refuse it (ERROR_INVALID_FLAGS, so the
// conversion would fail as a whole); none of them has a best-fit mapping to
// turn off.
constexpr std::uint32_t conversionFlags(std::uint32_t codePage)
{
    switch (codePage) {
    case 42:    // Symbol
    case 50220: // ISO-2022 Japanese
    case 50221:
    case 50222:
    case 50225: // ISO-2022 Korean
    case 50227: // ISO-2022 Simplified Chinese
    case 50229: // ISO-2022 Traditional Chinese
    case 54936: // GB18030
    case 65000: // UTF-7
    case 65001: // UTF-8
        return 0;
    default:
        // 57002 to 57011: ISCII
        return codePage >= 57002 && codePage <= 57011 ? 0 : kNoBestFitChars;
    }
}

#ifdef _WIN32
// The round trip of roundTripLocal8Bit through a given code page.
bool roundTripCodePage(std::uint32_t codePage, const std::u16string &name, std::u16string &out);
#endif

} // namespace platform
} // namespace appinstaller
