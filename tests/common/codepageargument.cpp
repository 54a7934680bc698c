/*
 * Splits a test program's arguments into the code page the runner named and the rest, which keep
 * main()'s form for Qt Test.
 */
#include "codepageargument.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

CodePageArgument::CodePageArgument(int argc, char **argv)
    : m_args(argv, argv + argc)
{
    // Only the first "--acp" with a word after it is taken, and both words go: "prog --acp 932 -v"
    // leaves "prog -v", argc 2, expected 932.
    for (std::size_t i = 1; i + 1 < m_args.size(); ++i) {
        if (std::strcmp(m_args[i], "--acp") == 0) {
            m_expected = static_cast<unsigned>(std::strtoul(m_args[i + 1], nullptr, 10));
            const auto at = m_args.begin() + static_cast<std::ptrdiff_t>(i);
            m_args.erase(at, at + 2);
            break;
        }
    }
    m_count = static_cast<int>(m_args.size());
    // Kept as main()'s argv is: ending in a null pointer.
    m_args.push_back(nullptr);
}

unsigned CodePageArgument::system()
{
#ifdef _WIN32
    return GetACP();
#else
    return 0;
#endif
}
