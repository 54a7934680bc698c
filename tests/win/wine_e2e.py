#!/usr/bin/env python3
"""End-to-end cases of the Windows program under Wine, on a private Xvfb.

Each case makes a Wine prefix of its own (copied from the build's template),
stages a Windows world in it (the product's install folder under
C:\\Program Files, its Uninstall registry entry made with `wine reg add`,
shortcuts on the user's and the public desktop, a folder in the user's
Start-menu Programs, unrelated files beside each), unpacks the shipped program
folder, starts the real Uninstall.exe, drives it with xdotool and checks the
exit code, the disk and `wine reg query` afterwards. Screenshots of every
dialog and page go to the screenshots folder.

    wine_e2e.py CASE --arch ARCH --build BUILD --runner run-under-wine.sh
                --template DIR [--work DIR] [--shots DIR] [--missing WHAT]

Exit status: 0 passed, 1 failed, 77 skipped (the machine cannot run ARCH).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'scripts', 'e2e'))
import xsession as xs  # noqa: E402
from harness import SKIP, Failure, Skip, check  # noqa: E402

GUID = '{6F1D2C3B-E2E0-4A5B-9C8D-0123456789AB}'
UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\' + GUID
PENDING_KEY = 'HKLM\\System\\CurrentControlSet\\Control\\Session Manager'
NAME_EN = 'Orvessa'
NAME_CH = '\u5965\u7ef4\u8428'
PROGRAM = 'Orvessa.exe'
INSTALL_WIN = 'C:\\Program Files\\Orvessa'

# The library's dialogs and the main window at 100 %, in logical pixels.
MAIN_SIZE = (744, 504)
# The completion page's button (lower right of the card) and a probe inside it.
COMPLETED_BTN = (12 + 720 - 36 - 44, 12 + 480 - 24 - 16)
COMPLETED_PROBE = (COMPLETED_BTN[0] - 30, COMPLETED_BTN[1] - 8, 60, 16)
# The down arrow of the completion page's list of what stayed.
LIST_DOWN = (592, 459)
# The result line of the completion page, left of its button: red text when
# something stayed.
RESULT_PROBE = (48, 350, 550, 75)

START = time.monotonic()


def note(text):
    print('[%6.2f] %s' % (time.monotonic() - START, text), flush=True)


class World:
    """One Wine prefix with a staged product, and the runs in it."""

    def __init__(self, args, x, name):
        self.args = args
        self.x = x
        self.name = name
        self.work = os.path.abspath(args.work)
        self.prefix = os.path.join(self.work, 'prefix')
        self.shots = os.path.abspath(args.shots)
        self.shot_count = 0
        self.children = []
        self.loader = '/usr/lib/wine/wine64' if args.arch == 'x86_64' else '/usr/lib/wine/wine'
        self.env = None
        self.lang = 'C.UTF-8'
        # Further arguments of the program (foreign-plugins).
        self.extra_args = []

    # --- the prefix -------------------------------------------------------------

    def prepare(self, lang='C.UTF-8'):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        r = subprocess.run(['sh', self.args.runner, '--arch', self.args.arch, '--prepare',
                            '--template', self.args.template, '--prefix', self.prefix],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = r.stdout.decode(errors='replace')
        if r.returncode == SKIP:
            raise Skip(out.strip())
        check(r.returncode == 0, 'the prefix was not made:\n' + out)
        self.env = {
            'PATH': '/usr/bin:/bin', 'HOME': self.prefix + '.home', 'WINEPREFIX': self.prefix,
            'WINEDEBUG': '-all', 'WINEDLLOVERRIDES': 'mscoree,mshtml=', 'DISPLAY': self.x.display,
            'LANG': lang, 'LC_ALL': lang,
        }
        self.lang = lang
        if lang != 'C.UTF-8':
            # Wine takes the ANSI code page from the locale; the C library
            # must know the locale for Unix file names to decode.
            locales = os.path.join(self.work, 'locales')
            name, charset = lang.split('.')
            os.makedirs(locales, exist_ok=True)
            subprocess.run(['localedef', '-i', name, '-f', charset, os.path.join(locales, lang)],
                           check=True, stdout=subprocess.DEVNULL)
            self.env['LOCPATH'] = locales
        # One server for the whole case: a `wine` started while the server of
        # the one before is shutting down can fail without a word. It stays a
        # minute after its last program, so a case killed midway leaves none.
        # The prefix boots once, here: the system's own processes it starts
        # would otherwise hold the output pipe of the first `wine` call open.
        subprocess.run(['/usr/lib/wine/wineserver', '-p60'], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([self.loader, 'wineboot'], env=self.env, check=True, timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        users = os.path.join(self.prefix, 'drive_c', 'users')
        names = [n for n in os.listdir(users) if n != 'Public']
        check(len(names) == 1, 'expected one user profile, found %s' % names)
        self.profile = os.path.join(users, names[0])
        self.desktop = os.path.join(self.profile, 'Desktop')
        self.public_desktop = os.path.join(users, 'Public', 'Desktop')
        self.programs = os.path.join(self.profile, 'AppData', 'Roaming', 'Microsoft', 'Windows',
                                     'Start Menu', 'Programs')
        # Everything staged lies inside the prefix: no folder may lead out of it.
        for folder in (self.desktop, self.public_desktop, self.programs):
            os.makedirs(folder, exist_ok=True)
            check(not os.path.islink(folder) and os.path.realpath(folder).startswith(self.prefix + '/'),
                  '%s leads out of the prefix' % folder)
        self.install = self.unix(INSTALL_WIN)

    def unix(self, windows_path):
        check(windows_path[:3].upper() == 'C:\\', 'not a C: path: ' + windows_path)
        return os.path.join(self.prefix, 'drive_c', *windows_path[3:].split('\\'))

    def wine(self, *args, check_rc=True):
        r = subprocess.run([self.loader] + list(args), env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=120)
        out = r.stdout.decode(errors='replace')
        if check_rc:
            check(r.returncode == 0, 'wine %s failed (%d): %s' % (' '.join(args), r.returncode, out))
        return r.returncode, out

    def reg_add(self, *args):
        # Staging, not the program under test: Wine's reg.exe now and then exits 1
        # without a word (seen once in a whole Wine e2e run, and by
        # scripts/stress-wine). A second try tells that apart from a real refusal,
        # which fails again the same way.
        rc, out = self.wine('reg', 'add', *args, '/f', check_rc=False)
        if rc != 0:
            note('%s: wine reg add failed (%d): %s; trying once more' % (self.name, rc, out.strip()))
            self.wine('reg', 'add', *args, '/f')

    def stop(self):
        for p in self.children:
            if p.poll() is None:
                p.kill()
                p.wait()
        if self.env:
            subprocess.run(['/usr/lib/wine/wineserver', '-k'], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # --- staging ----------------------------------------------------------------

    def write(self, path, data=b'x'):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def stage(self, entry=True, files=20, program_inside=False, chinese=False, install_path=INSTALL_WIN,
              config_guid=GUID, install_type='REG_SZ'):
        holder = os.path.join(self.args.build, 'win-%s' % self.args.arch, 'e2e_holder.exe')
        check(os.path.isfile(holder), '%s was not built' % holder)
        os.makedirs(self.install, exist_ok=True)
        shutil.copy2(holder, os.path.join(self.install, PROGRAM))
        for i in range(files):
            self.write(os.path.join(self.install, 'data', 'd%d' % (i % 7), 'f%04d.dat' % i))
        ro = self.write(os.path.join(self.install, 'readme.txt'))
        os.chmod(ro, 0o444)
        self.product = [self.install]
        names = [NAME_EN] + ([NAME_CH] if chinese else [])
        for name in names:
            self.product.append(self.write(os.path.join(self.desktop, name + '.lnk')))
            self.product.append(self.write(os.path.join(self.public_desktop, name + '.lnk')))
        start_menu = os.path.join(self.programs, NAME_EN)
        self.write(os.path.join(start_menu, NAME_EN + '.lnk'))
        self.write(os.path.join(start_menu, 'Uninstall.lnk'))
        self.product.append(start_menu)
        # What is not the product's and must stay.
        self.kept = [
            self.write(os.path.join(self.desktop, 'Other.lnk')),
            self.write(os.path.join(self.public_desktop, 'Other.lnk')),
            self.write(os.path.join(self.programs, 'Other', 'Other.lnk')),
            self.write(self.unix('C:\\Program Files\\OtherProduct\\other.dat')),
            self.write(self.unix('C:\\Program Files\\Orvessa-notes.txt')),
        ]

        folder = self.install if program_inside else self.unix('C:\\Uninstaller')
        with zipfile.ZipFile(os.path.join(self.args.build, 'windows-%s' % self.args.arch,
                                          'Uninstaller-windows-%s.zip' % self.args.arch)) as z:
            for member in z.namelist():
                if not member.startswith('Uninstaller/') or member.endswith('/'):
                    continue
                target = os.path.join(folder, member[len('Uninstaller/'):])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with z.open(member) as src, open(target, 'wb') as dst:
                    shutil.copyfileobj(src, dst)
        self.program_dir = folder
        self.shipped = sorted(os.path.relpath(os.path.join(r, f), folder)
                              for r, _, fs in os.walk(folder) for f in fs
                              if not os.path.join(r, f).startswith(self.install + '/data'))
        config = ('<?xml version="1.0" encoding="UTF-8"?>\n<AppConfig>\n'
                  '  <GUID>%s</GUID>\n  <SoftwareNameEN>%s</SoftwareNameEN>\n'
                  '  <SoftwareNameCH>%s</SoftwareNameCH>\n  <ProgramName>%s</ProgramName>\n'
                  '</AppConfig>\n' % (config_guid, NAME_EN, NAME_CH, PROGRAM))
        self.write(os.path.join(folder, 'AppConfig.xml'), config.encode('utf-8'))

        self.has_entry = entry
        if entry:
            self.reg_add(UNINSTALL_KEY, '/v', 'installpath', '/t', install_type, '/d', install_path)
            self.reg_add(UNINSTALL_KEY, '/v', 'DisplayName', '/d', NAME_EN)
            self.reg_add(UNINSTALL_KEY, '/v', 'UninstallString',
                         '/d', '"%s\\Uninstall.exe"' % self.windows(folder))
        note('%s: staged %s' % (self.name, self.install))

    def windows(self, unix_path):
        rel = os.path.relpath(unix_path, os.path.join(self.prefix, 'drive_c'))
        return 'C:\\' + rel.replace('/', '\\')

    def entry_values(self):
        rc, out = self.wine('reg', 'query', UNINSTALL_KEY, check_rc=False)
        return [line.split()[0] for line in out.splitlines() if ' REG_' in line]

    def hold(self, path, mode='hold'):
        """A process of this prefix that holds path open without delete sharing
        (mode 'share': with it, so that path can be marked for deletion)."""
        # Under a name of its own: as the product's program it would count as
        # the product running.
        holder = os.path.join(self.work, 'holder', 'FileHolder.exe')
        os.makedirs(os.path.dirname(holder), exist_ok=True)
        shutil.copy2(os.path.join(self.args.build, 'win-%s' % self.args.arch, 'e2e_holder.exe'), holder)
        p = subprocess.Popen([self.loader, holder, mode, self.windows(path)], env=self.env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.children.append(p)
        line = p.stdout.readline().strip()
        check(line == b'held', 'the holder could not open %s: %r' % (path, line))
        return p

    def run_product(self):
        """The product's program, running in this prefix under its own name."""
        copy = os.path.join(self.work, 'running', PROGRAM)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copy2(os.path.join(self.install, PROGRAM), copy)
        p = subprocess.Popen([self.loader, copy, 'sleep'], env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.children.append(p)
        line = p.stdout.readline().strip()
        check(line == b'running' and p.poll() is None, 'the stand-in product did not start: %r' % line)

    # --- the program ------------------------------------------------------------

    def start(self):
        self.before = self.snapshot()
        self.log = open(os.path.join(self.work, 'program.log'), 'wb')
        self.proc = subprocess.Popen([self.loader, os.path.join(self.program_dir, 'Uninstall.exe')] + self.extra_args,
                                     cwd=self.program_dir, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.children.append(self.proc)
        note('%s: started Uninstall.exe in %s' % (self.name, self.windows(self.program_dir)))

    def wait_exit(self, timeout=120):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure('%s: the program did not end within %d s' % (self.name, timeout))
        note('%s: exit code %d' % (self.name, self.proc.returncode))
        return self.proc.returncode

    def windows_shown(self):
        r = self.x.run('xdotool', 'search', '--onlyvisible', '--name', '', check=False)
        found = []
        for wid in r.stdout.decode().split():
            g = self.x.geometry(wid)
            # Not Wine's own window that covers the screen.
            if g and g.width > 100 and g.height > 60 and (g.width, g.height) != (self.x.width, self.x.height):
                found.append(g)
        return found

    def wait_window(self, what, accept, timeout=120):
        def probe():
            if self.proc.poll() is not None:
                raise Failure('%s: the program ended (exit %d) while waiting for %s'
                              % (self.name, self.proc.returncode, what))
            for w in self.windows_shown():
                if accept(w):
                    return w
            return None
        try:
            return xs.wait_for(probe, what, timeout)
        except xs.XError as e:
            raise Failure('%s: %s (windows shown: %s)' % (self.name, e, self.windows_shown()))

    def screenshot(self, label, window):
        self.shot_count += 1
        path = os.path.join(self.shots, '%02d-%s.png' % (self.shot_count, label))
        self.x.settled_screenshot(path, window, label)
        note('%s: screenshot %s' % (self.name, os.path.basename(path)))
        return window

    # --- disk -------------------------------------------------------------------

    def snapshot(self):
        found = set()
        for root in (os.path.join(self.prefix, 'drive_c', 'Program Files'), self.desktop,
                     self.public_desktop, self.programs, self.unix('C:\\Uninstaller')):
            for r, dirs, files in os.walk(root):
                for n in dirs + files:
                    found.add(os.path.join(r, n))
        return found

    def expect_untouched(self):
        now = self.snapshot()
        gone = sorted(self.before - now)
        check(not gone, '%s: removed although refused: %s' % (self.name, gone[:10]))
        if self.has_entry:
            check(self.entry_values(), '%s: the registry entry was cleared although refused' % self.name)

    def of_product(self, path):
        return any(path == p or path.startswith(p + '/') for p in self.product)

    def expect_uninstalled(self, left=(), entry_kept=False):
        now = self.snapshot()
        for path in self.kept:
            check(os.path.exists(path), '%s: unrelated %s was removed' % (self.name, path))
        unrelated_gone = sorted(p for p in self.before - now if not self.of_product(p))
        check(not unrelated_gone, '%s: removed what is not the product\'s: %s'
              % (self.name, unrelated_gone[:10]))
        stayed = sorted(p for p in now if self.of_product(p))
        allowed = set(left)
        for path in left:
            parent = os.path.dirname(path)
            while self.of_product(parent):
                allowed.add(parent)
                parent = os.path.dirname(parent)
        extra = [p for p in stayed if p not in allowed]
        check(not extra, '%s: not removed: %s' % (self.name, extra[:10]))
        for path in left:
            check(os.path.exists(path), '%s: %s should have stayed' % (self.name, path))
        values = self.entry_values()
        if entry_kept:
            check(values, '%s: the registry entry was cleared although kept for a second run' % self.name)
        else:
            check(not values, '%s: the registry entry still holds %s' % (self.name, values))

    def holding_folders(self):
        drive = os.path.join(self.prefix, 'drive_c')
        return sorted(os.path.join(drive, n) for n in os.listdir(drive) if n.startswith('$UninstallHolding.'))

    def on_disk(self):
        """What of the product, of its program folder and of holding folders
        is there, relative to drive C:."""
        drive = os.path.join(self.prefix, 'drive_c')
        found = []
        for top in [self.install] + self.holding_folders():
            if os.path.lexists(top):
                found.append(top)
            for r, dirs, files in os.walk(top):
                found += [os.path.join(r, n) for n in dirs + files]
        return sorted(os.path.relpath(p, drive) for p in found)

    def restart(self):
        """Ends everything in the prefix and carries out what was scheduled
        for the restart, noting what is on disk before and after."""
        note('%s: on disk before the restart: %s' % (self.name, summary(self.on_disk())))
        self.stop()
        self.wine('wineboot', '-r')
        subprocess.run(['/usr/lib/wine/wineserver', '-w'], env=self.env)
        note('%s: on disk after the restart: %s' % (self.name, summary(self.on_disk())))

    def pending_removals(self):
        rc, out = self.wine('reg', 'query', PENDING_KEY, '/v', 'PendingFileRenameOperations',
                            check_rc=False)
        if rc != 0:
            return []
        m = re.search(r'PendingFileRenameOperations\s+REG_MULTI_SZ\s+(.*)', out)
        if not m:
            return []
        # Pairs of source and (empty) target, shown with "\0" between them.
        parts = [p for p in m.group(1).strip().split('\\0') if p]
        return [p[4:] if p.startswith('\\??\\') else p for p in parts]


# --- the flows -----------------------------------------------------------------

def probe(world, window, rect):
    return xs.classify(world.x.pixels(window, *rect))


def is_completion_page(world, window, scale=1.0):
    x, y, w, h = [int(v * scale) for v in COMPLETED_PROBE]
    return probe(world, window, (x, y, w, h))['red'] > 0.5 * w * h


def warning_only(world, label):
    world.start()
    dialog = world.wait_window('the warning', lambda w: w.width < MAIN_SIZE[0])
    world.screenshot(label, dialog)
    world.x.press(dialog, 'Return')
    rc = world.wait_exit()
    check(rc == 255, '%s: exit code %d, expected -1 (255)' % (world.name, rc))
    world.expect_untouched()


def summary(paths):
    if len(paths) <= 6:
        return paths or 'nothing'
    return '%d entries: %s ...' % (len(paths), paths[:6])


def confirmed(world, scale=1.0, expect_clean=True, progress=False, code=None, on_page=None):
    """Confirms, follows the window to the completion page and closes it there.
    The exit code (0 clean, else 1603 unless given) reaches a Unix parent as
    its low byte."""
    world.start()
    main_size = (round(MAIN_SIZE[0] * scale), round(MAIN_SIZE[1] * scale))
    dialog = world.wait_window('the confirmation', lambda w: w.width < main_size[0])
    world.screenshot('confirmation', dialog)
    world.x.press(dialog, 'Return')
    window = world.wait_window('the main window', lambda w: w.size == main_size)
    note('%s: main window %r' % (world.name, window))
    if progress:
        # Soon: a large install folder keeps the progress page up a few seconds.
        time.sleep(0.8)
        world.shot_count += 1
        world.x.screenshot(os.path.join(world.shots, '%02d-progress.png' % world.shot_count), window)
        check(not is_completion_page(world, window, scale),
              '%s: the completion page showed before the removal could be seen' % world.name)
    xs.wait_for(lambda: is_completion_page(world, window, scale) or world.proc.poll() is not None,
                'the completion page', timeout=300)
    check(world.proc.poll() is None, '%s: the program ended before its completion page' % world.name)
    world.screenshot('completed', window)
    x, y, w, h = [int(v * scale) for v in RESULT_PROBE]
    red = probe(world, window, (x, y, w, h))['red']
    if expect_clean:
        check(red == 0, '%s: the completion page reports leftovers' % world.name)
    else:
        check(red > 0, '%s: the completion page does not report the leftover' % world.name)
    if on_page:
        on_page(window)
    world.x.click(window, int(COMPLETED_BTN[0] * scale), int(COMPLETED_BTN[1] * scale))
    rc = world.wait_exit()
    if code is None:
        code = 0 if expect_clean else 1603
    check(rc == code & 0xFF, '%s: exit code %d, expected %d (%d)' % (world.name, rc, code, code & 0xFF))
    return window


def case_running(world):
    world.prepare()
    world.stage()
    world.run_product()
    warning_only(world, 'running')


def case_not_installed(world):
    world.prepare()
    world.stage(entry=False)
    warning_only(world, 'not-installed')


def case_declined(world):
    world.prepare()
    world.stage()
    world.start()
    dialog = world.wait_window('the confirmation', lambda w: w.width < MAIN_SIZE[0])
    world.screenshot('confirmation', dialog)
    world.x.press(dialog, 'Escape')
    rc = world.wait_exit()
    check(rc == 255, '%s: exit code %d, expected -1 (255)' % (world.name, rc))
    world.expect_untouched()


def case_confirmed(world):
    world.prepare()
    world.stage(files=5000)
    confirmed(world, progress=True)
    world.expect_uninstalled()
    check(not world.pending_removals(), '%s: removals scheduled for the restart: %s'
          % (world.name, world.pending_removals()))


def case_leftover(world):
    world.prepare()
    world.stage()
    held = os.path.join(world.install, 'data', 'd0', 'f0000.dat')
    world.hold(held)
    confirmed(world, expect_clean=False)
    # In use by another program: it can pass, so the entry stays.
    world.expect_uninstalled(left=[held], entry_kept=True)


def case_chinese(world):
    world.prepare(lang='zh_CN.UTF-8')
    world.stage(chinese=True)
    confirmed(world)
    world.expect_uninstalled()


def case_chinese_western(world):
    """The Chinese name under the Western code page (1252), which cannot hold
    it: its shortcuts go all the same, by their real name."""
    world.prepare()
    world.stage(chinese=True)
    confirmed(world)
    world.expect_uninstalled()


def case_expandable_path(world):
    """The entry records the folder as REG_EXPAND_SZ, as Windows' own tools
    read it: expanded, the product goes."""
    world.prepare()
    world.stage(install_path='%SystemDrive%\\Program Files\\Orvessa', install_type='REG_EXPAND_SZ')
    confirmed(world)
    world.expect_uninstalled()


def case_unreachable_drive(world):
    """The entry names a folder on a drive that is not there (a user's mapped
    drive an elevated program does not see): not gone, so not "Uninstalled"."""
    world.prepare()
    world.stage(install_path='Q:\\Prodex')
    confirmed(world, expect_clean=False)
    # The folder may come back with its drive: the uninstall can run again.
    check(world.entry_values(), '%s: the registry entry was cleared although the folder was not reached'
          % world.name)


def case_delete_pending(world):
    """Another program holds the install folder open with delete sharing: it
    is marked for deletion but stays until that program lets it go."""
    world.prepare()
    world.stage()
    world.hold(world.install, mode='share')
    confirmed(world, expect_clean=False)
    world.expect_uninstalled(left=[world.install], entry_kept=True)


def expect_held_out(world, install_path=INSTALL_WIN):
    """After a run from inside: the install folder is gone, and every entry
    scheduled for the restart lies in the one holding folder, which holds the
    program's own files."""
    check(not os.path.lexists(world.install), '%s: the install folder stayed: %s'
          % (world.name, summary(world.on_disk())))
    world.expect_uninstalled()
    holding = world.holding_folders()
    check(len(holding) == 1, '%s: expected one holding folder, found %s' % (world.name, holding))
    holding_win = world.windows(holding[0])
    pending = world.pending_removals()
    note('%s: scheduled for the restart: %d entries in %s' % (world.name, len(pending), holding_win))
    check(pending, '%s: nothing scheduled for the restart' % world.name)
    for path in pending:
        check(path.upper().startswith(holding_win.upper() + '\\') or path.upper() == holding_win.upper(),
              '%s: scheduled outside the holding folder: %s' % (world.name, path))
    check(pending[-1].upper() == holding_win.upper(), '%s: the holding folder is not scheduled last: %s'
          % (world.name, pending[-1]))
    check(any(p.upper().endswith('-UNINSTALL.EXE') for p in pending),
          '%s: Uninstall.exe is not among the held files: %s' % (world.name, pending))
    return holding[0]


def case_inside(world):
    world.prepare()
    world.stage(program_inside=True)
    confirmed(world)
    holding = expect_held_out(world)
    world.restart()
    check(not os.path.lexists(holding), '%s: the holding folder survived the restart' % world.name)
    check(not os.path.lexists(world.install), '%s: the install folder is back' % world.name)


def case_reinstall(world):
    """Installed again before the restart: every reinstalled file survives it."""
    world.prepare()
    world.stage(program_inside=True)
    confirmed(world)
    holding = expect_held_out(world)
    # The product's installer puts the same files at the same places.
    with zipfile.ZipFile(os.path.join(world.args.build, 'windows-%s' % world.args.arch,
                                      'Uninstaller-windows-%s.zip' % world.args.arch)) as z:
        for member in z.namelist():
            if member.startswith('Uninstaller/') and not member.endswith('/'):
                target = os.path.join(world.install, member[len('Uninstaller/'):])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with z.open(member) as src, open(target, 'wb') as dst:
                    shutil.copyfileobj(src, dst)
    shutil.copy2(os.path.join(world.args.build, 'win-%s' % world.args.arch, 'e2e_holder.exe'),
                 os.path.join(world.install, PROGRAM))
    reinstalled = sorted(os.path.join(r, f) for r, _, fs in os.walk(world.install) for f in fs)
    check(len(reinstalled) > 10, '%s: the reinstall staged %d files' % (world.name, len(reinstalled)))
    world.restart()
    lost = [p for p in reinstalled if not os.path.isfile(p)]
    check(not lost, '%s: the restart deleted reinstalled files: %s' % (world.name, lost[:10]))
    check(not os.path.lexists(holding), '%s: the holding folder survived the restart' % world.name)
    note('%s: all %d reinstalled files survived the restart' % (world.name, len(reinstalled)))


def case_short_name_inside(world):
    """The entry spells the install folder with its 8.3 name; the program
    runs from inside it."""
    world.prepare()
    install_path = short_name(world, 'C:\\Program Files') + '\\Orvessa'
    world.stage(program_inside=True, install_path=install_path)
    note('%s: installpath %s' % (world.name, install_path))
    confirmed(world)
    holding = expect_held_out(world)
    world.restart()
    check(not os.path.lexists(holding), '%s: the holding folder survived the restart' % world.name)


def case_long_path_inside(world):
    """The program runs from an install folder so deep that its modules'
    paths pass 260 characters (the folder's own path stays below: the 32-bit
    build refuses a longer install path under Wine)."""
    world.prepare()
    install_path = INSTALL_WIN + ''.join('\\Deeper folder %02d' % i for i in range(13))
    world.install = world.unix(install_path)
    world.stage(program_inside=True, install_path=install_path)
    longest = max(len(world.windows(os.path.join(r, f))) for r, _, fs in os.walk(world.install) for f in fs
                  if f.endswith('.dll'))
    check(longest > 260, '%s: the longest module path has only %d characters' % (world.name, longest))
    confirmed(world)
    holding = expect_held_out(world)
    world.restart()
    check(not os.path.lexists(holding), '%s: the holding folder survived the restart' % world.name)


def held_case(world, mode):
    """A product file held by another program, the uninstaller inside: not
    uninstalled, the entry and the program stay for a second run, which
    leaves nothing once the holder has ended."""
    world.prepare()
    world.stage(program_inside=True)
    held = os.path.join(world.install, 'data', 'd0', 'f0000.dat')
    holder = world.hold(held, mode)

    def list_rows(window):
        # Each row of the list, for the record: its down arrow steps a row.
        for row in range(2, 4):
            world.x.click(window, *LIST_DOWN)
            world.screenshot('completed-row%d' % row, window)
    confirmed(world, expect_clean=False, on_page=list_rows)
    check(world.entry_values(), '%s: the entry was cleared although the folder can go later' % world.name)
    check(os.path.isfile(os.path.join(world.install, 'Uninstall.exe')),
          '%s: the uninstaller left the folder it must run again from' % world.name)
    check(not world.pending_removals(), '%s: scheduled for the restart: %s'
          % (world.name, world.pending_removals()))
    check(not world.holding_folders(), '%s: a holding folder was made' % world.name)
    note('%s: after the first run: %s' % (world.name, summary(world.on_disk())))
    holder.stdin.close()
    holder.wait(60)
    if mode == 'share':
        check(not os.path.lexists(held), '%s: the delete-pending file stayed after its holder ended' % world.name)
    confirmed(world)
    expect_held_out(world)
    world.restart()
    check(not world.on_disk(), '%s: left after the restart: %s' % (world.name, world.on_disk()))


def case_held(world):
    held_case(world, 'hold')


def case_held_shared(world):
    held_case(world, 'share')


def case_dpi150(world):
    world.prepare()
    world.reg_add('HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', '144')
    world.stage()
    window = confirmed(world, scale=1.5)
    check(window.size == (1116, 756), '%s: the window is %dx%d on screen, expected 1116x756'
          % (world.name, window.width, window.height))
    world.expect_uninstalled()


# --- hostile install paths ------------------------------------------------------
# The entry names a folder that is not the product's, in one of the many
# spellings Windows has for it. The run must refuse it: the completion page
# reports it, and nothing there is deleted.

def tree_state(root):
    found = {}
    for r, dirs, files in os.walk(root):
        for n in dirs + files:
            found[os.path.join(r, n)] = os.path.isdir(os.path.join(r, n))
    return found


def short_name(world, windows_path):
    holder = os.path.join(world.args.build, 'win-%s' % world.args.arch, 'e2e_holder.exe')
    rc, out = world.wine(holder, 'short', windows_path)
    name = out.strip().splitlines()[-1].strip() if out.strip() else ''
    check(re.match(r'^C:\\[A-Z0-9]{1,6}~[A-Z0-9]{1,3}$', name.upper()),
          'no short name for %s: %r' % (windows_path, out))
    return name


def hostile(world, install_path, guarded):
    """Runs the uninstall with the entry naming install_path; the folder
    guarded (a Unix path in the prefix) must keep every entry."""
    note('%s: installpath %s' % (world.name, install_path))
    before = tree_state(guarded)
    check(before, '%s: nothing staged in %s' % (world.name, guarded))
    confirmed(world, expect_clean=False)
    after = tree_state(guarded)
    # The product's own shortcuts go as in every run.
    lost = sorted(p for p in set(before) - set(after) if not world.of_product(p))
    check(not lost, '%s: deleted below %s: %s' % (world.name, guarded, lost[:10]))
    for path in world.kept:
        check(os.path.exists(path), '%s: unrelated %s was removed' % (world.name, path))


def hostile_case(path_of, guarded_of, decoys=()):
    def case(world):
        world.prepare()
        for decoy in decoys:
            world.write(world.unix(decoy))
        install_path = path_of(world)
        world.stage(install_path=install_path)
        hostile(world, install_path, world.unix(guarded_of))
    return case


HOSTILE = {
    'short-name': (lambda w: short_name(w, 'C:\\Program Files'), 'C:\\Program Files', ()),
    'long-path-prefix': (lambda w: '\\\\?\\C:\\users', 'C:\\users', ()),
    'device-path': (lambda w: '\\\\.\\C:\\users', 'C:\\users', ()),
    'admin-share': (lambda w: '\\\\localhost\\C$\\Program Files', 'C:\\Program Files', ()),
    'trailing-dot': (lambda w: 'C:\\Program Files.', 'C:\\Program Files', ()),
    'trailing-space': (lambda w: 'C:\\Program Files ', 'C:\\Program Files', ()),
    'below-windows': (lambda w: 'C:\\windows\\Installer', 'C:\\windows\\Installer',
                      ('C:\\windows\\Installer\\{0000}\\setup.msi',)),
    'other-profile': (lambda w: 'C:\\users\\Other', 'C:\\users\\Other',
                      ('C:\\users\\Other\\Documents\\letter.txt',)),
    'common-files': (lambda w: 'C:\\Program Files\\Common Files\\Vendor',
                     'C:\\Program Files\\Common Files\\Vendor',
                     ('C:\\Program Files\\Common Files\\Vendor\\shared.dll',)),
    'program-data': (lambda w: 'C:\\ProgramData\\Microsoft', 'C:\\ProgramData\\Microsoft',
                     ('C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Other\\Other.lnk',)),
    'file': (lambda w: 'C:\\Kept\\keep.txt', 'C:\\Kept', ('C:\\Kept\\keep.txt',)),
}
for _name, (_path, _guarded, _decoys) in HOSTILE.items():
    globals()['case_hostile_' + _name.replace('-', '_')] = hostile_case(_path, _guarded, _decoys)


def case_guid_letter_case(world):
    """The installer wrote the key in upper case, AppConfig.xml names it in
    lower case: the registry treats both as one key, so the product's own
    folder must not count as another product's."""
    world.prepare()
    world.stage(config_guid=GUID.lower())
    confirmed(world)
    world.expect_uninstalled()


def link(world, link_path, target_path):
    """A Unix symbolic link on the Wine drive: Windows programs see it as a
    reparse point, the stand-in for a junction, which Wine cannot make."""
    at = world.unix(link_path)
    os.makedirs(os.path.dirname(at), exist_ok=True)
    os.symlink(os.path.relpath(world.unix(target_path), os.path.dirname(at)), at)


def case_hostile_through_link_profile(world):
    """As "C:\\Documents and Settings" leads to "C:\\Users": the entry names
    the user's whole profile through it."""
    world.prepare()
    user = os.path.basename(world.profile)
    world.write(os.path.join(world.profile, 'Documents', 'letter.txt'))
    link(world, 'C:\\Documents and Settings', 'C:\\users')
    install_path = 'C:\\Documents and Settings\\' + user
    world.stage(install_path=install_path)
    hostile(world, install_path, world.profile)


def case_hostile_through_link_windows(world):
    """A folder below the Windows folder, named through a link elsewhere."""
    world.prepare()
    world.write(world.unix('C:\\windows\\Installer\\{0000}\\setup.msi'))
    link(world, 'C:\\Vendor\\System', 'C:\\windows')
    install_path = 'C:\\Vendor\\System\\Installer'
    world.stage(install_path=install_path)
    hostile(world, install_path, world.unix('C:\\windows\\Installer'))


def case_link_inside(world):
    """Links inside the install folder, to a folder and to a file outside it.
    Their targets must stay whole. Windows opens a link itself and deletes
    it; Wine 8 opens a Unix link's target instead, so the program leaves the
    links and lists them rather than delete through them."""
    world.prepare()
    world.stage()
    letter = world.write(os.path.join(world.profile, 'Documents', 'letter.txt'))
    links = [INSTALL_WIN + '\\data\\Documents', INSTALL_WIN + '\\data\\letter.txt']
    link(world, links[0], world.windows(os.path.dirname(letter)))
    link(world, links[1], world.windows(letter))
    confirmed(world, expect_clean=False)
    world.expect_uninstalled(left=[world.unix(p) for p in links])
    check(os.path.isfile(letter), '%s: %s was removed through a link' % (world.name, letter))
    for p in links:
        check(os.path.islink(world.unix(p)), '%s: %s is no longer a link' % (world.name, p))


def case_hostile_all_users_product(world):
    """Another product installed for all users (the machine's Uninstall key,
    32-bit view) lies inside the folder the entry names."""
    world.prepare()
    world.write(world.unix('C:\\Program Files\\Suite\\Shared\\engine.dll'))
    world.reg_add('HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SharedEngine',
                  '/v', 'InstallLocation', '/d', 'C:\\Program Files\\Suite\\Shared', '/reg:32')
    world.stage(install_path='C:\\Program Files\\Suite')
    hostile(world, 'C:\\Program Files\\Suite', world.unix('C:\\Program Files\\Suite'))


def case_killed(world):
    """TerminateProcess (taskkill /F) while the install folder is being removed:
    nothing but the product's files is touched and the entry stays. A second
    run finds the product, finishes the job and ends clean with exit code 0."""
    world.prepare()
    world.stage(files=8000)
    data = os.path.join(world.install, 'data')

    def files_left():
        return sum(len(os.listdir(os.path.join(data, d))) for d in os.listdir(data))
    staged = files_left()
    world.start()
    dialog = world.wait_window('the confirmation', lambda w: w.width < MAIN_SIZE[0])
    world.x.press(dialog, 'Return')

    def removing():
        if world.proc.poll() is not None:
            raise Failure('%s: the program ended (exit %d) before it could be killed'
                          % (world.name, world.proc.returncode))
        return files_left() < staged
    xs.wait_for(removing, 'the removal under way', interval=0.01)
    world.wine('taskkill', '/F', '/IM', 'Uninstall.exe')
    world.wait_exit(timeout=60)
    left = files_left() if os.path.isdir(data) else 0
    note('%s: killed mid-removal, %d of %d files left' % (world.name, left, staged))
    check(left > 0, '%s: the removal was over before the kill' % world.name)
    now = world.snapshot()
    outside = sorted(p for p in world.before - now if not p.startswith(world.install + '/'))
    check(not outside, '%s: the killed run removed outside the install folder: %s'
          % (world.name, outside[:10]))
    check(not sorted(now - world.before), '%s: the killed run made %s'
          % (world.name, sorted(now - world.before)[:10]))
    check(world.entry_values(), '%s: the entry was cleared before the folder was removed' % world.name)
    before = world.before
    confirmed(world)
    world.before = before
    world.expect_uninstalled()


def case_foreign_plugins(world):
    """A folder named by QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH, a qt.conf
    beside the program or -platformpluginpath holds a marker image plugin
    (built for Windows): it is never loaded, and the run still works to the
    end. One place at a time, staged afresh in the same prefix."""
    world.prepare()
    plugin = os.path.join(world.args.build, 'windows-%s' % world.args.arch, 'tests', 'marker',
                          'imageformats', 'markerplugin.dll')
    check(os.path.isfile(plugin), '%s was not built' % plugin)
    base_env = dict(world.env)
    for place in ('plugin-path', 'platform-plugin-path', 'qt-conf', 'argument'):
        foreign = os.path.join(world.work, 'foreign-' + place)
        os.makedirs(os.path.join(foreign, 'imageformats'))
        shutil.copy2(plugin, os.path.join(foreign, 'imageformats'))
        foreign_win = 'Z:' + foreign.replace('/', '\\')
        marker = os.path.join(world.work, 'loaded-%s.txt' % place)
        world.env = dict(base_env, UNINSTALLER_MARKER_FILE='Z:' + marker.replace('/', '\\'))
        world.extra_args = []
        world.stage()
        qt_conf = os.path.join(world.program_dir, 'qt.conf')
        # Wine passes no QT_ variable of the Unix side to Windows programs:
        # set as the user's own environment, as on Windows.
        variable = {'plugin-path': 'QT_PLUGIN_PATH',
                    'platform-plugin-path': 'QT_QPA_PLATFORM_PLUGIN_PATH'}.get(place)
        if variable:
            world.reg_add('HKCU\\Environment', '/v', variable, '/d', foreign_win)
        elif place == 'qt-conf':
            world.write(qt_conf, ('[Paths]\nPrefix = %s\nPlugins = %s\n'
                                  % (foreign_win, foreign_win)).replace('\\', '/').encode())
        else:
            world.extra_args = ['-platformpluginpath', foreign_win]
        note('%s: %s names %s' % (world.name, place, foreign_win))
        confirmed(world)
        world.expect_uninstalled()
        check(not os.path.exists(marker), '%s: %s: the program loaded a plugin from a foreign folder:\n%s'
              % (world.name, place, open(marker, errors='replace').read() if os.path.exists(marker) else ''))
        if os.path.exists(qt_conf):
            os.remove(qt_conf)
        if variable:
            world.wine('reg', 'delete', 'HKCU\\Environment', '/v', variable, '/f')
    world.env = base_env


CASES = {name[5:].replace('_', '-'): fn for name, fn in globals().items() if name.startswith('case_')}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('case', choices=sorted(CASES))
    ap.add_argument('--arch', required=True)
    ap.add_argument('--build', required=True)
    ap.add_argument('--runner', required=True)
    ap.add_argument('--template', required=True)
    ap.add_argument('--work')
    ap.add_argument('--shots')
    ap.add_argument('--missing', default='')
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    args.work = args.work or os.path.join(args.build, 'wine-e2e', args.arch, args.case)
    args.shots = args.shots or os.path.join(args.build, 'screenshots', 'wine-e2e', args.arch, args.case)
    if args.missing:
        print('FAIL: %s was not there when the build was configured' % args.missing)
        return 1
    missing = xs.missing_tools()
    if missing:
        print('FAIL: missing tools: %s (scripts/bootstrap --tests installs them)' % ', '.join(missing))
        return 1
    shutil.rmtree(args.shots, ignore_errors=True)
    os.makedirs(args.shots)
    os.makedirs(args.work, exist_ok=True)
    world = None
    try:
        with xs.XServer(log_path=os.path.join(os.path.dirname(args.work), args.case + '-xvfb.log')) as x:
            world = World(args, x, args.case)
            CASES[args.case](world)
    except Skip as e:
        print('wine-e2e %s: skipped: %s' % (args.case, e))
        return SKIP
    except (Failure, xs.XError) as e:
        print('wine-e2e %s: FAILED: %s' % (args.case, e))
        if world is not None and os.path.exists(os.path.join(args.work, 'program.log')):
            with open(os.path.join(args.work, 'program.log'), errors='replace') as f:
                print(f.read()[-2000:])
        print('screenshots: %s' % args.shots)
        return 1
    finally:
        if world is not None:
            world.stop()
    print('wine-e2e %s: passed; screenshots in %s' % (args.case, args.shots))
    return 0


if __name__ == '__main__':
    sys.exit(main())
