#pragma once

#include <vector>

// The arguments of a test program that the Wine runner may start with
// "--acp N" (it set up ANSI code page N for this run): the code page, and
// the arguments without it, for Qt Test, which knows no such option.
class CodePageArgument
{
public:
    CodePageArgument(int argc, char **argv);

    // The code page the runner named, or 0 when it named none.
    unsigned expected() const { return m_expected; }
    // The system's ANSI code page; 0 where there is none (not Windows).
    static unsigned system();

    int &argc() { return m_count; }
    char **argv() { return m_args.data(); }

private:
    std::vector<char *> m_args;
    int m_count = 0;
    unsigned m_expected = 0;
};
