"""Test support: what the end-to-end, hostile-input, accessibility and Wine
runners, the demo and the benchmark share.

    sandbox    a throwaway Linux world with an installed product (stage, inspect, clean)
    xsession   a private X server (Xvfb) and the means to look at and drive a program on it
    atspi      the accessibility tree of a program on that server
    geometry   where things are in the uninstaller's windows
    harness    failures, the skip code, the rule for missing tools, one case's run
    program    the program run in a staged world, and its flows (SandboxRun: Linux)
    wine       the same for the Windows program in a Wine prefix (WineRun)

The tests find it through PYTHONPATH (set by CTest); the scripts under
scripts/ put the tests folder on their path themselves.
"""
