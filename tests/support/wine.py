"""The Windows program in a Wine prefix of its own, on a private X server.

WineRun makes the prefix (copied from the build's template by
tests/win/run-under-wine.sh), stages a Windows world in it (the product's
install folder under C:\\Program Files, its Uninstall registry entry made
with `wine reg add`, shortcuts on the user's and the public desktop, a folder
in the user's Start-menu Programs, unrelated files beside each), unpacks the
shipped program folder and runs the real Uninstall.exe: a ProgramRun, so the
flows are the Linux runs' own.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
import zipfile

from .harness import SKIP, Skip, note
from .program import ProgramRun

GUID = '{6F1D2C3B-E2E0-4A5B-9C8D-0123456789AB}'
UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\' + GUID
PENDING_KEY = 'HKLM\\System\\CurrentControlSet\\Control\\Session Manager'
NAME_EN = 'Orvessa'
NAME_CH = '\u5965\u7ef4\u8428'
PROGRAM = 'Orvessa.exe'
INSTALL_WIN = 'C:\\Program Files\\Orvessa'

RUNNER = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))),
                      'win', 'run-under-wine.sh')
SERVER = '/usr/lib/wine/wineserver'


def loader_of(arch):
    return '/usr/lib/wine/wine64' if arch == 'x86_64' else '/usr/lib/wine/wine'


def make_prefix(arch, template, prefix, runner=RUNNER):
    """Copies the build's prefix template to prefix; returns the runner's
    exit code (SKIP where this machine cannot run arch) and its output."""
    r = subprocess.run(['sh', runner, '--arch', arch, '--prepare', '--template', template,
                        '--prefix', prefix], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode(errors='replace')


def boot_prefix(arch, env):
    """Starts the prefix's server and boots the prefix once, before the
    first program; returns wineboot's exit code and output.

    One server for all the runs that follow: a `wine` started while the server
    of the one before is shutting down can fail without a word. It stays a
    minute after its last program, so a run killed midway leaves none. Booting
    here keeps the system's own processes it starts from holding the output
    pipe of the first `wine` call open. This is staging, not what is tested or
    measured: a wineboot that fails without a word (seen about once in ten
    prefixes) gets a second try."""
    subprocess.run([SERVER, '-p60'], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for attempt in range(2):
        # Its output goes to a file: the system processes that wineboot
        # starts inherit it and live on, and a pipe would stay open with them.
        with tempfile.TemporaryFile() as log:
            r = subprocess.run([loader_of(arch), 'wineboot'], env=env, timeout=120,
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            log.seek(0)
            out = log.read().decode(errors='replace')
        if r.returncode == 0:
            break
        if attempt == 0:
            note('wineboot failed (exit code %d), once more: %s' % (r.returncode, out[-400:]))
    return r.returncode, out


def summary(paths):
    if len(paths) <= 6:
        return paths or 'nothing'
    return '%d entries: %s ...' % (len(paths), paths[:6])


class WineRun(ProgramRun):
    """One Wine prefix below the context's work folder, with a staged product,
    and the runs of the shipped Uninstall.exe in it."""

    exit_timeout = 120
    window_timeout = 120
    completion_timeout = 300
    # Under Wine the dialogs map taller than their forms (both 278 px here):
    # only their being narrower than the main window is relied on.
    exact_dialog_sizes = False

    def __init__(self, ctx, name, arch, runner=None, template=None):
        super().__init__(ctx, name, ctx.shots)
        self.arch = arch
        self.runner = runner or RUNNER
        self.template = template or os.path.join(ctx.build, 'tests', 'win', 'wine-%s' % arch,
                                                 'template')
        self.work = ctx.work
        self.prefix = os.path.join(self.work, 'prefix')
        self.loader = loader_of(arch)
        self.env = None
        self.lang = 'C.UTF-8'
        self.install = None
        ctx.cleanups.append(self.stop_server)

    def build_file(self, *parts):
        return os.path.join(self.ctx.build, *parts)

    def holder_exe(self):
        return self.build_file('win-%s' % self.arch, 'e2e_holder.exe')

    def shipped_zip(self):
        return self.build_file('windows-%s' % self.arch, 'Uninstaller-windows-%s.zip' % self.arch)

    # --- the prefix -------------------------------------------------------------

    def prepare(self, lang='C.UTF-8'):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        rc, out = make_prefix(self.arch, self.template, self.prefix, self.runner)
        if rc == SKIP:
            raise Skip(out.strip())
        self.expect(rc == 0, 'the prefix was not made:\n' + out)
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
        rc, out = boot_prefix(self.arch, self.env)
        self.expect(rc == 0, 'the prefix did not boot (exit code %d):\n%s' % (rc, out[-400:]))
        users = os.path.join(self.prefix, 'drive_c', 'users')
        names = [n for n in os.listdir(users) if n != 'Public']
        self.expect(len(names) == 1, 'expected one user profile, found %s' % names)
        self.profile = os.path.join(users, names[0])
        self.desktop = os.path.join(self.profile, 'Desktop')
        self.public_desktop = os.path.join(users, 'Public', 'Desktop')
        self.programs = os.path.join(self.profile, 'AppData', 'Roaming', 'Microsoft', 'Windows',
                                     'Start Menu', 'Programs')
        # Everything staged lies inside the prefix: no folder may lead out of it.
        for folder in (self.desktop, self.public_desktop, self.programs):
            os.makedirs(folder, exist_ok=True)
            self.expect(not os.path.islink(folder)
                        and os.path.realpath(folder).startswith(self.prefix + '/'),
                        '%s leads out of the prefix' % folder)
        self.install = self.unix(INSTALL_WIN)

    def unix(self, windows_path):
        self.expect(windows_path[:3].upper() == 'C:\\', 'not a C: path: ' + windows_path)
        return os.path.join(self.prefix, 'drive_c', *windows_path[3:].split('\\'))

    def win_path(self, unix_path):
        rel = os.path.relpath(unix_path, os.path.join(self.prefix, 'drive_c'))
        return 'C:\\' + rel.replace('/', '\\')

    def wine(self, *args, check_rc=True):
        r = subprocess.run([self.loader] + list(args), env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=120)
        out = r.stdout.decode(errors='replace')
        if check_rc:
            self.expect(r.returncode == 0, 'wine %s failed (%d): %s'
                        % (' '.join(args), r.returncode, out))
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

    def stop_server(self):
        if self.env:
            subprocess.run([SERVER, '-k'], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        """Ends every process of the prefix."""
        for p in self.ctx.children:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.stop_server()

    def restart(self):
        """Ends everything in the prefix and carries out what was scheduled
        for the restart, noting what is on disk before and after."""
        note('%s: on disk before the restart: %s' % (self.name, summary(self.on_disk())))
        self.stop()
        self.wine('wineboot', '-r')
        subprocess.run([SERVER, '-w'], env=self.env)
        note('%s: on disk after the restart: %s' % (self.name, summary(self.on_disk())))

    # --- staging ----------------------------------------------------------------

    def write(self, path, data=b'x'):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def unpack(self, folder):
        """The shipped program folder, unpacked into folder."""
        with zipfile.ZipFile(self.shipped_zip()) as z:
            for member in z.namelist():
                if not member.startswith('Uninstaller/') or member.endswith('/'):
                    continue
                target = os.path.join(folder, member[len('Uninstaller/'):])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with z.open(member) as src, open(target, 'wb') as dst:
                    shutil.copyfileobj(src, dst)

    def stage(self, entry=True, files=20, program_inside=False, chinese=False, install_path=INSTALL_WIN,
              config_guid=GUID, install_type='REG_SZ', names=(NAME_EN, NAME_CH)):
        """names: the product's English and Chinese names, as AppConfig.xml,
        the entry and the shortcuts give them."""
        name_en, name_ch = names
        holder = self.holder_exe()
        self.expect(os.path.isfile(holder), '%s was not built' % holder)
        os.makedirs(self.install, exist_ok=True)
        shutil.copy2(holder, os.path.join(self.install, PROGRAM))
        for i in range(files):
            self.write(os.path.join(self.install, 'data', 'd%d' % (i % 7), 'f%04d.dat' % i))
        ro = self.write(os.path.join(self.install, 'readme.txt'))
        os.chmod(ro, 0o444)
        self.product = [self.install]
        for name in [name_en] + ([name_ch] if chinese else []):
            self.product.append(self.write(os.path.join(self.desktop, name + '.lnk')))
            self.product.append(self.write(os.path.join(self.public_desktop, name + '.lnk')))
        start_menu = os.path.join(self.programs, name_en)
        self.write(os.path.join(start_menu, name_en + '.lnk'))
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
        self.unpack(folder)
        self.program_dir = folder
        self.shipped = sorted(os.path.relpath(os.path.join(r, f), folder)
                              for r, _, fs in os.walk(folder) for f in fs
                              if not os.path.join(r, f).startswith(self.install + '/data'))
        config = ('<?xml version="1.0" encoding="UTF-8"?>\n<AppConfig>\n'
                  '  <GUID>%s</GUID>\n  <SoftwareNameEN>%s</SoftwareNameEN>\n'
                  '  <SoftwareNameCH>%s</SoftwareNameCH>\n  <ProgramName>%s</ProgramName>\n'
                  '</AppConfig>\n' % (config_guid, name_en, name_ch, PROGRAM))
        self.write(os.path.join(folder, 'AppConfig.xml'), config.encode('utf-8'))

        self.has_entry = entry
        if entry:
            self.reg_add(UNINSTALL_KEY, '/v', 'installpath', '/t', install_type, '/d', install_path)
            self.reg_add(UNINSTALL_KEY, '/v', 'DisplayName', '/d', name_en)
            self.reg_add(UNINSTALL_KEY, '/v', 'UninstallString',
                         '/d', '"%s\\Uninstall.exe"' % self.win_path(folder))
        note('%s: staged %s' % (self.name, self.install))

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
        shutil.copy2(self.holder_exe(), holder)
        p = subprocess.Popen([self.loader, holder, mode, self.win_path(path)], env=self.env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.ctx.children.append(p)
        line = p.stdout.readline().strip()
        self.expect(line == b'held', 'the holder could not open %s: %r' % (path, line))
        return p

    def run_product(self):
        """The product's program, running in this prefix under its own name."""
        copy = os.path.join(self.work, 'running', PROGRAM)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copy2(os.path.join(self.install, PROGRAM), copy)
        p = subprocess.Popen([self.loader, copy, 'sleep'], env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.ctx.children.append(p)
        line = p.stdout.readline().strip()
        self.expect(line == b'running' and p.poll() is None,
                    'the stand-in product did not start: %r' % line)

    # --- the program ------------------------------------------------------------

    def command(self):
        return ([self.loader, os.path.join(self.program_dir, 'Uninstall.exe')] + self.extra_args,
                self.env, self.program_dir)

    def describe(self):
        return 'Uninstall.exe in %s' % self.win_path(self.program_dir)

    def log_path(self):
        return os.path.join(self.work, 'program.log')

    def start(self):
        self.before = self.snapshot()
        return super().start()

    def look_at_progress(self, window):
        """Soon after the confirmation (a large install folder keeps the
        progress page up a few seconds): a picture, and not yet the
        completion page."""
        time.sleep(0.8)
        self.quick_screenshot('progress', window)
        self.expect(not self.is_completion_page(window),
                    'the completion page showed before the removal could be seen')

    def windows(self):
        r = self.x.run('xdotool', 'search', '--onlyvisible', '--name', '', check=False)
        found = []
        for wid in r.stdout.decode().split():
            g = self.x.geometry(wid)
            # Not Wine's own window that covers the screen.
            if g and g.width > 100 and g.height > 60 and (g.width, g.height) != (self.x.width, self.x.height):
                found.append(g)
        return found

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
        gone = sorted(self.before - self.snapshot())
        self.expect(not gone, 'removed although refused: %s' % gone[:10])
        if self.has_entry:
            self.expect(self.entry_values(), 'the registry entry was cleared although refused')

    def of_product(self, path):
        return any(path == p or path.startswith(p + '/') for p in self.product)

    def expect_uninstalled(self, left=(), entry_kept=False):
        now = self.snapshot()
        for path in self.kept:
            self.expect(os.path.exists(path), 'unrelated %s was removed' % path)
        unrelated_gone = sorted(p for p in self.before - now if not self.of_product(p))
        self.expect(not unrelated_gone, 'removed what is not the product\'s: %s' % unrelated_gone[:10])
        stayed = sorted(p for p in now if self.of_product(p))
        allowed = set(left)
        for path in left:
            parent = os.path.dirname(path)
            while self.of_product(parent):
                allowed.add(parent)
                parent = os.path.dirname(parent)
        extra = [p for p in stayed if p not in allowed]
        self.expect(not extra, 'not removed: %s' % extra[:10])
        for path in left:
            self.expect(os.path.exists(path), '%s should have stayed' % path)
        values = self.entry_values()
        if entry_kept:
            self.expect(values, 'the registry entry was cleared although kept for a second run')
        else:
            self.expect(not values, 'the registry entry still holds %s' % values)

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
