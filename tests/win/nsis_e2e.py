#!/usr/bin/env python3
"""A maker's installer and the shipped uninstaller, end to end under Wine.

The sample product's NSIS installer (examples/nsis/orvessa-setup.nsi) is
built with makensis around the build's uninstaller folder of ARCH and
installed silently (/S) into a Wine prefix of its own. The uninstall is then
started as Windows' list of programs starts it: the entry's UninstallString,
read back from the registry and run as it stands. The window is driven on a
private Xvfb; the disk and the registry are checked before and after
`wineboot -r`.

    nsis_e2e.py CASE --arch ARCH --build BUILD --runner run-under-wine.sh
                --template DIR [--work DIR] [--shots DIR] [--missing WHAT]

CASE: uninstall, running, reinstall, or all (each in a prefix of its own).
Exit status: 0 passed, 1 failed, 77 skipped (the machine cannot run the
32-bit installer).
"""

import errno
import filecmp
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

from support import harness
from support import xsession as xs
from support.harness import check, note
from support.wine import NAME_CH, NAME_EN, PROGRAM, WineRun, loader_of, summary

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
SCRIPT = os.path.join(SOURCE, 'examples', 'nsis', 'orvessa-setup.nsi')

# The product as the example's script describes it.
GUID = '{A1B2C3D4-0000-4000-8000-0123456789AB}'
ENTRY_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\' + GUID
VERSION = '1.0'
PUBLISHER = 'Orvessa Ltd.'
CONFIG = {'GUID': GUID, 'SoftwareNameEN': NAME_EN, 'SoftwareNameCH': NAME_CH,
          'ProgramName': PROGRAM, 'Version': VERSION, 'CompanyName': PUBLISHER}
# The product's own files, beside those of the uninstaller's folder.
PRODUCT_FILES = [PROGRAM, 'readme.txt', 'data/sample.dat', 'data/settings.ini', 'AppConfig.xml']


def build_installer(ctx, arch):
    """orvessa-setup.exe around the build's uninstaller folder of arch."""
    folder = os.path.join(ctx.build, 'windows-%s' % arch, 'Uninstaller')
    check(os.path.isfile(os.path.join(folder, 'Uninstall.exe')), '%s was not built' % folder)
    out = os.path.join(ctx.work, 'orvessa-setup.exe')
    r = subprocess.run(['makensis', '-V2', '-DUNINSTALLER_DIR=' + folder, '-DOUTFILE=' + out, SCRIPT],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = r.stdout.decode(errors='replace')
    check(r.returncode == 0 and os.path.isfile(out), 'makensis failed (%d):\n%s' % (r.returncode, output))
    check('warning' not in output.lower(), 'makensis warns:\n%s' % output)
    note('built %s (%d bytes)' % (out, os.path.getsize(out)))
    return out, folder


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(r, f), folder).replace(os.sep, '/')
                  for r, _, fs in os.walk(folder) for f in fs)


class InstalledWorld(WineRun):
    """A prefix in which the sample product is installed by its installer, and
    the uninstall the entry's UninstallString starts."""

    def __init__(self, ctx, flow, arch, runner, template, installer, shipped):
        super().__init__(ctx, flow, arch, runner, template)
        self.work = os.path.join(ctx.work, flow)
        self.prefix = os.path.join(self.work, 'prefix')
        self.shots = os.path.join(ctx.shots, flow)
        self.installer = installer
        self.shipped = files_below(shipped)
        self.shipped_dir = shipped
        self.uninstall_string = None

    # --- installing -------------------------------------------------------------

    def prepare(self, lang='C.UTF-8'):
        super().prepare(lang)
        # Wine mirrors each shortcut made into a Unix launcher (Orvessa.desktop
        # beside Orvessa.lnk), which Windows does not: not in these runs.
        self.env['WINEDLLOVERRIDES'] += ';winemenubuilder.exe=d'

    def stage_unrelated(self):
        """What is not the product's and must stay, beside each of its places."""
        files = self.unix(self.program_files())
        self.kept = [
            self.write(os.path.join(self.desktop, 'Other.lnk')),
            self.write(os.path.join(self.public_desktop, 'Other.lnk')),
            self.write(os.path.join(self.programs, 'Other', 'Other.lnk')),
            self.write(os.path.join(files, 'OtherProduct', 'other.dat')),
            self.write(os.path.join(files, NAME_EN + '-notes.txt')),
        ]

    def run_installer(self):
        self.install_win = self.program_files() + '\\' + NAME_EN
        self.install = self.unix(self.install_win)
        rc, out = self.wine(self.installer, '/S', check_rc=False)
        self.expect(rc == 0, 'the installer ended with %d: %s' % (rc, out))
        note('%s: installed %s' % (self.name, self.install_win))

    def program_files(self):
        """Program Files as the 32-bit installer has it: the x86 one where the
        prefix has one."""
        x86 = 'C:\\Program Files (x86)'
        return x86 if os.path.isdir(self.unix(x86)) else 'C:\\Program Files'

    def expect_install_refused(self, folder):
        """The installer, told to install into folder (/D, given as Windows
        passes a command line: unquoted), refuses: nothing is installed, no
        entry written."""
        before = self.snapshot()
        installer = 'Z:' + self.installer.replace('/', '\\')
        rc, out = self.wine(self.holder_exe(), 'run', '"%s" /S /D=%s' % (installer, folder), check_rc=False)
        self.expect(rc != 0, 'the installer installed into %s (exit code %d)' % (folder, rc))
        made = sorted(self.snapshot() - before)
        self.expect(not made, 'the refused install made %s' % made[:10])
        self.expect(self.entry() == ({}, []), 'the refused install wrote the entry %s' % (self.entry(),))
        self.expect(not os.path.lexists(self.unix('C:\\' + NAME_EN)), 'the refused install made C:\\' + NAME_EN)
        note('%s: the installer refused %s (exit code %d)' % (self.name, folder, rc))

    def shortcuts(self):
        """The product's shortcuts and Start-menu folders, as the uninstaller
        looks for them."""
        return ([os.path.join(d, n + '.lnk') for d in (self.desktop, self.public_desktop)
                 for n in (NAME_EN, NAME_CH)]
                + [os.path.join(self.programs, n) for n in (NAME_EN, NAME_CH)])

    def entry(self):
        """The values of the product's entry, {name: (type, data)}, and its
        sub-keys."""
        rc, out = self.wine('reg', 'query', ENTRY_KEY, check_rc=False)
        if rc != 0:
            return {}, []
        values = {}
        subkeys = []
        for line in out.splitlines():
            m = re.match(r'^\s+(.*?)\s+(REG_[A-Z_]+)\s*(.*)$', line)
            if m:
                values[m.group(1)] = (m.group(2), m.group(3).strip())
            elif line.strip().upper().startswith(ENTRY_KEY.upper() + '\\'):
                subkeys.append(line.strip())
        return values, subkeys

    def expect_installed(self):
        """The product's files, the uninstaller's folder with its
        AppConfig.xml, the entry with every value and the shortcuts."""
        present = files_below(self.install)
        missing = sorted(set(self.shipped + PRODUCT_FILES) - set(present))
        self.expect(not missing, 'not installed: %s' % missing)
        for rel in self.shipped:
            self.expect(filecmp.cmp(os.path.join(self.install, rel), os.path.join(self.shipped_dir, rel),
                                    shallow=False), '%s differs from the shipped file' % rel)
        config = ET.parse(os.path.join(self.install, 'AppConfig.xml')).getroot()
        self.expect(config.tag == 'AppConfig', 'AppConfig.xml has the root %s' % config.tag)
        written = {child.tag: child.text for child in config}
        self.expect(written == CONFIG, 'AppConfig.xml holds %s, expected %s' % (written, CONFIG))

        values, _ = self.entry()
        size_kib = sum(os.path.getsize(os.path.join(self.install, rel)) for rel in present) // 1024
        expected = {
            'installpath': ('REG_SZ', self.install_win),
            'DisplayName': ('REG_SZ', NAME_EN),
            'DisplayIcon': ('REG_SZ', '"%s\\%s",0' % (self.install_win, PROGRAM)),
            'DisplayVersion': ('REG_SZ', VERSION),
            'Publisher': ('REG_SZ', PUBLISHER),
            'NoModify': ('REG_DWORD', '0x1'),
            'NoRepair': ('REG_DWORD', '0x1'),
            'UninstallString': ('REG_SZ', '"%s\\Uninstall.exe"' % self.install_win),
        }
        for name, value in expected.items():
            self.expect(values.get(name) == value, 'entry value %s is %s, expected %s'
                        % (name, values.get(name), value))
        kind, data = values.get('EstimatedSize', (None, ''))
        self.expect(kind == 'REG_DWORD' and re.match(r'^0x[0-9a-f]+$', data, re.I),
                    'EstimatedSize is %s %s' % (kind, data))
        # The installer counts whole KiB per file: the sum may fall short by
        # one per file.
        estimated = int(data, 16)
        self.expect(size_kib - len(present) <= estimated <= size_kib,
                    'EstimatedSize is %d KiB, the folder holds %d KiB' % (estimated, size_kib))
        for path in self.shortcuts():
            self.expect(os.path.exists(path), 'the installer made no %s' % path)
        for name in (NAME_EN, NAME_CH):
            for link in (name + '.lnk', 'Uninstall %s.lnk' % name):
                self.expect(os.path.isfile(os.path.join(self.programs, name, link)),
                            'no %s in the Start-menu folder %s' % (link, name))
        self.uninstall_string = values['UninstallString'][1]
        note('%s: installed as expected; UninstallString %s' % (self.name, self.uninstall_string))

    # --- the product running ----------------------------------------------------

    def product_processes(self):
        """The processes of this prefix that run the product's program."""
        found = []
        marker = ('WINEPREFIX=' + self.prefix).encode()
        for pid in os.listdir('/proc'):
            if not pid.isdigit():
                continue
            try:
                with open('/proc/%s/cmdline' % pid, 'rb') as f:
                    cmdline = f.read()
                with open('/proc/%s/environ' % pid, 'rb') as f:
                    environ = f.read().split(b'\0')
            except OSError:
                continue
            if marker in environ and PROGRAM.encode() in cmdline:
                found.append(int(pid))
        return found

    def run_installed_product(self):
        """The installed program, started from its folder as its shortcut does."""
        # Wine's errors about it kept, for when it does not start.
        log_path = os.path.join(self.work, 'product.log')
        with open(log_path, 'wb') as log:
            p = subprocess.Popen([self.loader, os.path.join(self.install, PROGRAM), '/background'],
                                 env=dict(self.env, WINEDEBUG='err+all,fixme-all'), stdin=subprocess.DEVNULL,
                                 stdout=log, stderr=subprocess.STDOUT)
        self.ctx.children.append(p)
        xs.wait_for(lambda: self.product_processes() or p.poll() is not None, 'the product running', 60)
        self.expect(p.poll() is None, 'the product ended at once (exit %s)' % p.returncode)
        # Its Unix process comes first; the uninstaller looks in Windows' own
        # list of processes, which it joins once Wine has started it.
        r = subprocess.run([self.loader, self.holder_exe(), 'seen', PROGRAM], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=120)
        if r.stdout.strip() != b'seen':
            with open(log_path, 'rb') as f:
                wine_log = f.read().decode(errors='replace')[-1500:]
            self.fail('the product never showed in the list of processes; Wine said:\n' + wine_log)
        return p

    # --- the uninstall ----------------------------------------------------------

    def command(self):
        return [self.loader, self.holder_exe(), 'run', self.uninstall_string], self.env, self.work

    def describe(self):
        return 'the UninstallString %s' % self.uninstall_string

    def snapshot(self):
        found = set()
        drive = os.path.join(self.prefix, 'drive_c')
        roots = [os.path.join(drive, n) for n in os.listdir(drive) if n.startswith('Program Files')]
        for root in roots + [self.desktop, self.public_desktop, self.programs]:
            for r, dirs, files in os.walk(root):
                found.update(os.path.join(r, n) for n in dirs + files)
        return found

    def start(self):
        self.entry_before = self.entry()
        return super().start()

    def expect_untouched(self):
        gone = sorted(self.before - self.snapshot())
        self.expect(not gone, 'removed although refused: %s' % gone[:10])
        self.expect(self.entry() == self.entry_before, 'the entry changed although refused: %s'
                    % (self.entry(),))

    def of_product(self, path):
        return any(path == p or path.startswith(p + '/') for p in [self.install] + self.shortcuts())

    def expect_gone(self, before):
        """Nothing of the product is left, and nothing else went; the
        uninstaller's own files may wait for the restart in holding folders
        (before: the snapshot the run started from)."""
        now = self.snapshot()
        left = sorted(p for p in [self.install] + self.shortcuts() if os.path.lexists(p))
        self.expect(not left, 'left of the product: %s' % left)
        values, subkeys = self.entry()
        self.expect(not values and not subkeys, 'the entry still holds %s %s' % (values, subkeys))
        for path in self.kept:
            self.expect(os.path.exists(path), 'unrelated %s was removed' % path)
        others = sorted(p for p in before - now if not self.of_product(p))
        self.expect(not others, 'removed what is not the product\'s: %s' % others[:10])
        product_names = [os.path.basename(f) for f in PRODUCT_FILES if f != 'AppConfig.xml']
        holding = [self.win_path(h).upper() for h in self.holding_folders()]
        for folder in self.holding_folders():
            held = files_below(folder)
            self.expect(not [f for f in held for n in product_names if f.endswith(n)],
                        'product files wait in %s for the restart: %s' % (folder, held))
        outside = [p for p in self.pending_removals()
                   if not any(p.upper() == h or p.upper().startswith(h + '\\') for h in holding)]
        self.expect(not outside, 'scheduled for the restart outside a holding folder: %s' % outside)

    def uninstall(self):
        """The uninstall confirmed and finished: exit code 0, nothing of the
        product left."""
        self.confirmed('clean')
        self.expect_gone(self.before)
        note('%s: uninstalled; waiting for the restart: %s' % (self.name, summary(self.on_disk())))
        return self.before


# --- the flows -----------------------------------------------------------------

def flow_uninstall(world):
    world.prepare()
    world.stage_unrelated()
    # Where other users may write (the top of the drive), also through
    # Program Files; a name that Windows drops a dot of.
    files = world.program_files()
    for folder in ('C:\\' + NAME_EN, files + '\\..\\' + NAME_EN, files + '\\' + NAME_EN + '.'):
        world.expect_install_refused(folder)
    world.run_installer()
    world.expect_installed()
    before = world.uninstall()
    world.restart()
    world.expect_gone(before)
    check(not world.holding_folders(), '%s: holding folders survived the restart: %s'
          % (world.name, world.holding_folders()))
    check(not world.pending_removals(), '%s: removals still scheduled: %s'
          % (world.name, world.pending_removals()))


def flow_running(world):
    """The product runs: refused (-1), nothing touched, the product still runs."""
    world.prepare()
    world.stage_unrelated()
    world.run_installer()
    world.expect_installed()
    product = world.run_installed_product()
    world.refused('running')
    check(product.poll() is None, '%s: the product ended during the refusal' % world.name)
    world.expect_installed()


def flow_reinstall(world):
    """Installed again after the uninstall, before the restart: the restart
    takes nothing of the second install."""
    world.prepare()
    world.stage_unrelated()
    world.run_installer()
    world.expect_installed()
    world.uninstall()
    check(world.holding_folders(), '%s: nothing waits for the restart (the uninstaller '
          'ran from outside the install folder?)' % world.name)
    world.run_installer()
    world.expect_installed()
    installed = {p: os.path.getsize(p) for p in world.snapshot() if os.path.isfile(p)}
    entry = world.entry()
    world.restart()
    lost = sorted(p for p, size in installed.items()
                  if not os.path.isfile(p) or os.path.getsize(p) != size)
    check(not lost, '%s: the restart took from the second install: %s' % (world.name, lost[:10]))
    check(world.entry() == entry, '%s: the restart changed the entry: %s' % (world.name, world.entry()))
    check(not world.holding_folders(), '%s: holding folders survived the restart: %s'
          % (world.name, world.holding_folders()))
    world.expect_installed()
    note('%s: all %d files of the second install survived the restart' % (world.name, len(installed)))


FLOWS = {'uninstall': flow_uninstall, 'running': flow_running, 'reinstall': flow_reinstall}


def can_run_32_bit():
    """Whether the kernel runs Wine's 32-bit loader (the installer is a 32-bit
    program whatever the uninstaller's architecture)."""
    try:
        subprocess.run([loader_of('i686'), '--version'], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    except OSError as e:
        return e.errno != errno.ENOEXEC
    return True


def main():
    ap = harness.wine_arguments(harness.parser(__doc__, dict(FLOWS, all=None)))
    args = ap.parse_args()
    ctx = harness.Context.from_args(args, 'nsis-e2e', args.arch)
    rc = harness.wine_failure('nsis-e2e', args, 'makensis', loader_of('i686'))
    if rc:
        return rc
    if not can_run_32_bit():
        print('nsis-e2e %s: skipped: this machine cannot execute 32-bit programs (the installer is one)'
              % args.case)
        return harness.SKIP
    os.makedirs(ctx.work, exist_ok=True)
    flows = list(FLOWS) if args.case == 'all' else [args.case]

    def case(ctx):
        installer, shipped = build_installer(ctx, args.arch)
        for flow in flows:
            world = InstalledWorld(ctx, flow, args.arch, args.runner, args.template, installer, shipped)
            FLOWS[flow](world)
            world.stop()
            note('%s: passed' % flow)

    def on_failure():
        for flow in flows:
            log = os.path.join(ctx.work, flow, 'program.log')
            if os.path.exists(log):
                with open(log, errors='replace') as f:
                    print('%s:\n%s' % (log, f.read()[-2000:]))
        print('screenshots: %s' % ctx.shots)
    rc = harness.run_case('nsis-e2e', args.case, ctx, case, on_failure=on_failure,
                          xvfb_log=os.path.join(ctx.work, 'xvfb.log'))
    if rc == 0:
        print('nsis-e2e %s: passed; screenshots in %s' % (args.case, ctx.shots))
    return rc


if __name__ == '__main__':
    sys.exit(main())
