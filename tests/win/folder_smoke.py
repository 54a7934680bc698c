#!/usr/bin/env python3
"""The shipped Windows program folder runs where it is unpacked.

    folder_smoke.py --arch ARCH --runner run-under-wine.sh --template DIR
                    --work DIR [--missing WHAT] ZIP

Unpacks the zip into a fresh folder (elsewhere than it was built), starts its
Uninstall.exe under Wine on a private Xvfb with no AppConfig.xml beside it,
and expects what a user would see: the translated "not installed" warning
with its button, answered with Return, and the exit code -1 (255). A DLL,
plugin or resource file missing from the folder shows here as a program
that does not start, a blank warning or a wrong exit code.
"""

import argparse
import os
import shutil
import subprocess
import sys
import zipfile

from support import harness
from support import xsession as xs
from support.harness import SKIP


def main():
    ap = harness.wine_arguments(argparse.ArgumentParser())
    ap.add_argument('--work', required=True)
    ap.add_argument('zip')
    args = ap.parse_args()
    rc = harness.wine_failure('folder-smoke', args)
    if rc:
        return rc

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    with zipfile.ZipFile(args.zip) as z:
        z.extractall(os.path.join(args.work, 'unpacked'))
    program = os.path.join(args.work, 'unpacked', 'Uninstaller', 'Uninstall.exe')

    with xs.XServer(log_path=os.path.join(args.work, 'xvfb.log')) as server:
        env = dict(os.environ, DISPLAY=server.display)
        proc = subprocess.Popen(['sh', args.runner, '--arch', args.arch, '--display',
                                 '--expect', '255', '--template', args.template,
                                 '--prefix', os.path.join(args.work, 'prefix'),
                                 '--', program],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

        def warning():
            if proc.poll() is not None:
                raise xs.XError('the runner ended (exit %d) before the warning showed'
                                % proc.returncode)
            r = server.run('xdotool', 'search', '--onlyvisible', '--name', '^Warning$',
                           check=False)
            ids = r.stdout.decode().split()
            return server.geometry(ids[0]) if ids else None

        try:
            window = xs.wait_for(warning, 'the "not installed" warning', timeout=120)
            shot = server.screenshot(os.path.join(args.work, 'warning.png'), window)
            print('warning shown: %r (screenshot %s)' % (window, shot))
            if window.width < 200 or window.height < 100:
                raise xs.XError('the warning is too small: %r' % window)
            server.press(window, 'Return')
            out, _ = proc.communicate(timeout=120)
        except (xs.XError, subprocess.TimeoutExpired) as e:
            if proc.poll() is None:
                xs.terminate(proc)
            out = proc.stdout.read() if proc.stdout else b''
            print(out.decode(errors='replace'))
            if proc.returncode == SKIP:
                return SKIP
            print('FAIL: %s' % e)
            return 1
    text = out.decode(errors='replace')
    print(text)
    if proc.returncode == SKIP:
        return SKIP
    if proc.returncode != 0:
        print('FAIL: the program did not end with exit code 255 after the warning')
        return 1
    print('PASS: the unpacked folder ran, warned and returned -1')
    return 0


if __name__ == '__main__':
    sys.exit(main())
