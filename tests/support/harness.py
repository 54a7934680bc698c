"""What every runner shares: the failure types, the CTest skip code, the one
rule for a missing tool, the command line, and the run of one case on a
private X server."""

import argparse
import os
import shutil
import time
import traceback

from . import sandbox
from . import xsession as xs

# CTest's SKIP_RETURN_CODE for these tests.
SKIP = 77
# Where the tools a case needs come from.
TOOLS_HINT = 'scripts/bootstrap --tests installs them'

START = time.monotonic()


class Failure(Exception):
    pass


class Skip(Exception):
    """This machine cannot run the case (not: a tool is missing)."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def note(text):
    print('[%6.2f] %s' % (time.monotonic() - START, text), flush=True)


def sanitizer_env():
    """The sanitizers' options of the caller (the asan_ and tsan_ tests), for
    the program run in a staged world's own environment."""
    return {k: v for k, v in os.environ.items()
            if k in ('ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS')}


def missing_tools(*tools):
    """Those of the X session's tools and of the given ones that are not
    installed (a name is looked up on PATH, a path must exist)."""
    missing = xs.missing_tools()
    for tool in tools:
        if not (os.path.exists(tool) if os.path.isabs(tool) else shutil.which(tool)):
            missing.append(tool)
    return missing


def tools_failure(label, missing):
    """The one rule for a missing tool: it can be installed on this machine,
    so the case fails (it skips only where the machine cannot run it).
    Returns the exit code, 1, or 0 when nothing is missing."""
    if not missing:
        return 0
    print('%s: FAIL: missing tools: %s (%s)' % (label, ', '.join(missing), TOOLS_HINT))
    return 1


def parser(doc, cases):
    """The runners' command line: CASE --build BUILD_DIR [--work DIR] [--shots DIR]."""
    ap = argparse.ArgumentParser(description=doc.split('\n')[0])
    ap.add_argument('case', choices=sorted(cases))
    ap.add_argument('--build', required=True)
    ap.add_argument('--work')
    ap.add_argument('--shots')
    return ap


def wine_arguments(ap):
    """The Wine tests' options: the architecture, the runner that makes their
    prefixes (tests/win/run-under-wine.sh), the prefix template, and what the
    build did not find when it was configured."""
    ap.add_argument('--arch', required=True)
    ap.add_argument('--runner', required=True)
    ap.add_argument('--template', required=True)
    ap.add_argument('--missing', default='')
    return ap


def wine_failure(label, args, *tools):
    """What the build did not find when it was configured (args.missing)
    fails a Wine test, as a missing tool does (the X session's and tools).
    Returns the exit code, 1, or 0 when nothing is missing."""
    if args.missing:
        print('FAIL: %s was not there when the build was configured' % args.missing)
        return 1
    return tools_failure(label, missing_tools(*tools))


class Context:
    """The build folder, the case's work and screenshot folders, the X server
    and the processes a case starts (stopped whatever the outcome)."""

    def __init__(self, build, work, shots):
        self.build = os.path.abspath(build)
        self.bin_dir = os.path.join(self.build, 'bin')
        self.work = os.path.abspath(work)
        self.shots = os.path.abspath(shots)
        # Holds a settings lock, so that a run can be held at its last step.
        self.lockhold = os.path.join(self.build, 'tests', 'e2e_lockhold')
        self.x = None
        # The session bus of the case (None without dbus-daemon).
        self.session_bus = None
        self.children = []
        # Further clean-ups (a Wine server to end), run once the children are gone.
        self.cleanups = []

    @classmethod
    def from_args(cls, args, kind, folder=None, per_case_shots=True):
        """The folders of a case below the build, unless given: KIND/FOLDER
        for the work, screenshots/KIND[/FOLDER] for the pictures (FOLDER: the
        case's name)."""
        build = os.path.abspath(args.build)
        folder = folder or args.case
        shots = os.path.join(build, 'screenshots', kind)
        if per_case_shots:
            shots = os.path.join(shots, folder)
        return cls(build, args.work or os.path.join(build, kind, folder), args.shots or shots)

    def stop_children(self):
        for p in self.children:
            if p.poll() is None:
                p.kill()
                p.wait()
        for cleanup in reversed(self.cleanups):
            cleanup()


def run_case(label, name, ctx, case, on_failure=None, xvfb_log=None):
    """Runs case(ctx) on its own Xvfb; returns the exit code for CTest."""
    try:
        with xs.XServer(log_path=xvfb_log or os.path.join(ctx.work, 'xvfb.log')) as x, \
                xs.SessionBus(os.path.join(ctx.work, 'session')) as bus:
            ctx.x = x
            ctx.session_bus = bus.address
            case(ctx)
    except Skip as e:
        print('%s %s: skipped: %s' % (label, name, e))
        return SKIP
    except (Failure, xs.XError, sandbox.SandboxError) as e:
        print('%s %s: FAILED: %s' % (label, name, e))
        if on_failure:
            on_failure()
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        ctx.stop_children()
    return 0


def linux_main(label, doc, cases, kind=None, folder='%s', per_case_shots=True, tools=(),
               missing=(), context=Context, wrap=None):
    """The main of a runner of the Linux program: its command line (parser),
    the tools it needs (the X session's and tools; missing: others found
    missing by the caller), the built program, and
    the case, wrap(case) if given, on its own Xvfb in sandboxes below its work
    folder. Returns the exit code for CTest."""
    args = parser(doc, cases).parse_args()
    ctx = context.from_args(args, kind or label, folder % args.case, per_case_shots)
    rc = tools_failure(label, missing_tools(*tools) + list(missing))
    if rc:
        return rc
    if not os.path.isfile(os.path.join(ctx.bin_dir, 'Uninstall')):
        print('%s: FAILED: %s/Uninstall is not built' % (label, ctx.bin_dir))
        return 1
    sandbox.check_sandbox_root(ctx.work)
    os.makedirs(ctx.work, exist_ok=True)
    if per_case_shots:
        shutil.rmtree(ctx.shots, ignore_errors=True)
    case = cases[args.case]
    rc = run_case(label, args.case, ctx, wrap(case) if wrap else case,
                  on_failure=lambda: print('screenshots: %s' % ctx.shots))
    if rc == 0:
        print('%s %s: passed; screenshots in %s' % (label, args.case, ctx.shots))
    return rc
