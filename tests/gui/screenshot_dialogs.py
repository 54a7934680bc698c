#!/usr/bin/env python3
"""The widget library's dialogs under a real X server (Xvfb, no window
manager), answered with xdotool by key and by click, one dragged by its
title: checks what each returned, and saves screenshots of them in
<build folder>/screenshots/dialog-<language>-<kind>.png.

    screenshot_dialogs.py BUILD_DIR        (as scripts/screenshot-dialogs BUILD_DIR)

Needs Xvfb, xdotool and a built varneldialogdemo (tests/gui). Exit status:
0 when every run returned what it should, 1 otherwise.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from support import harness
from support import xsession as xs

# (language, kind, answer, the exit code it gives, whether the title is dragged first)
RUNS = (
    ('en', 'question', 'key:Return', 1, True),
    ('en', 'warning', 'key:Escape', 0, False),
    ('zh', 'question', 'click:m_pCancelBtn', 0, False),
    ('zh', 'warning', 'click:m_pConfirmBtn', 1, False),
    ('en', 'question', 'click:m_pCloseBtn', 0, False),
    ('en', 'question', 'key:KP_Enter', 1, False),
)


class Demo:
    """One run of varneldialogdemo. F12 in its dialog saves a screenshot and
    writes the buttons' screen positions; its exit code is what the dialog
    returned."""

    def __init__(self, x, build, work, lang, kind):
        self.x = x
        self.out = os.path.join(work, 'demo.out')
        self.err = os.path.join(work, 'demo.err')
        self.positions = os.path.join(work, 'positions')
        self.shot = os.path.join(build, 'screenshots', 'dialog-%s-%s.png' % (lang, kind))
        if os.path.exists(self.shot):
            os.remove(self.shot)
        env = dict(os.environ, DISPLAY=x.display, XDG_RUNTIME_DIR=os.path.join(work, 'runtime'))
        env.pop('QT_QPA_PLATFORM', None)
        with open(self.out, 'wb') as out, open(self.err, 'wb') as err:
            self.proc = subprocess.Popen(
                [os.path.join(build, 'tests', 'varneldialogdemo'), os.path.join(build, 'bin'),
                 lang, kind, self.shot, self.positions],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)

    def saved(self):
        with open(self.out, errors='replace') as f:
            return sum(1 for line in f if line.startswith('saved '))

    def position(self, name):
        """The screen position (x, y) the last F12 wrote for name, or None."""
        try:
            with open(self.positions) as f:
                for line in f:
                    fields = line.split()
                    if len(fields) >= 3 and fields[0] == name:
                        return int(fields[1]), int(fields[2])
        except FileNotFoundError:
            pass
        return None

    def snapshot(self):
        """Presses F12: a screenshot and the button positions."""
        before = self.saved()
        if os.path.exists(self.positions):
            os.remove(self.positions)
        self.x.xdotool('key', 'F12')
        xs.wait_for(lambda: self.saved() > before, 'the screenshot')
        xs.wait_for(lambda: self.position('dialog'), 'the positions')

    def error_output(self):
        with open(self.err, errors='replace') as f:
            return f.read()


def run(x, build, work, lang, kind, answer, expected, drag):
    """One dialog shown and answered; returns its failures."""
    failures = []
    demo = Demo(x, build, work, lang, kind)
    try:
        try:
            xs.wait_for(lambda: x.xdotool('search', '--onlyvisible', '--classname', 'varneldialogdemo',
                                          check=False), 'the dialog window', timeout=60)
        except xs.XError:
            return ['%s %s: no dialog window' % (lang, kind)]
        # The keyboard must reach the dialog without a window manager handing
        # it the focus: F12 is the first key it gets.
        try:
            demo.snapshot()
        except xs.XError:
            return ['%s %s: the dialog did not take the keyboard' % (lang, kind)]

        if drag:
            left, top = demo.position('dialog')
            x.xdotool('mousemove', str(left + 60), str(top + 20), 'mousedown', '1',
                      'mousemove', str(left + 110), str(top + 60),
                      'mousemove', str(left + 160), str(top + 120), 'mouseup', '1')
            try:
                demo.snapshot()
            except xs.XError:
                failures.append('%s %s: no snapshot after the drag' % (lang, kind))
            moved = demo.position('dialog')
            if moved != (left + 100, top + 100):
                failures.append('%s %s: dragging the title moved the dialog from %d,%d to %s'
                                % (lang, kind, left, top, moved))

        how, what = answer.split(':', 1)
        if how == 'key':
            x.xdotool('key', what)
        else:
            at = demo.position(what)
            if at:
                x.xdotool('mousemove', str(at[0]), str(at[1]), 'click', '1')
            else:
                failures.append('%s %s: no %s to click' % (lang, kind, what))
                demo.proc.kill()
        try:
            rc = demo.proc.wait(xs.WAIT)
        except subprocess.TimeoutExpired:
            return failures + ['%s %s, %s: the dialog did not close' % (lang, kind, answer)]
        if rc != expected:
            failures.append('%s %s, %s: exit code %d, expected %d\n%s'
                            % (lang, kind, answer, rc, expected, demo.error_output()))
        else:
            print('ok: %s %s, %s -> %d (%s)' % (lang, kind, answer, rc, demo.shot), flush=True)
        return failures
    finally:
        if demo.proc.poll() is None:
            demo.proc.kill()
            demo.proc.wait()


def main():
    if len(sys.argv) != 2:
        print('usage: screenshot-dialogs <build folder>', file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    rc = harness.tools_failure('screenshot-dialogs', [t for t in ('Xvfb', 'xdotool') if not shutil.which(t)])
    if rc:
        return rc
    if not os.access(os.path.join(build, 'tests', 'varneldialogdemo'), os.X_OK):
        print('screenshot-dialogs: %s/tests/varneldialogdemo is not built' % build, file=sys.stderr)
        return 1
    os.makedirs(os.path.join(build, 'screenshots'), exist_ok=True)

    failures = []
    work = tempfile.mkdtemp()
    try:
        os.mkdir(os.path.join(work, 'runtime'), 0o700)
        with xs.XServer(log_path=os.path.join(work, 'xvfb.log')) as x:
            for args in RUNS:
                failed = run(x, build, work, *args)
                for message in failed:
                    print('FAIL: %s' % message, file=sys.stderr)
                failures += failed
    except xs.XError as e:
        print('screenshot-dialogs: %s' % e, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print('%d passed, %d failed' % (len(RUNS) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
