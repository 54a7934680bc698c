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

import os
import re
import shutil
import stat
import sys

from support import harness
from support import xsession as xs
from support.geometry import LIST_DOWN
from support.harness import Failure, check, note
from support.sandbox import shell_link
from support.wine import GUID, INSTALL_WIN, NAME_CH, PROGRAM, WineRun, summary


# --- the flows -----------------------------------------------------------------

def confirmed(world, expect_clean=True, progress=False, code=None, on_page=None):
    """Confirms, follows the window to the completion page, checks its result
    line and closes it there. The exit code is 0 clean, else 1603 unless given."""
    window, _, _ = world.confirmed('clean' if expect_clean else 'leftover', code,
                                   while_running=world.look_at_progress if progress else None,
                                   on_page=on_page)
    return window


def case_running(world):
    world.prepare()
    world.stage()
    world.run_product()
    world.refused('running')


def case_not_installed(world):
    world.prepare()
    world.stage(entry=False)
    world.refused('not-installed')


def case_declined(world):
    world.prepare()
    world.stage()
    world.declined(lambda dialog: world.x.press(dialog, 'Escape'))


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


# A product other than the one the translations were first written for, named
# in both languages, and the main window's title for it in each.
OTHER = ('Prodex', '\u666e\u7f57\u5fb7')
OTHER_TITLES = {'C.UTF-8': OTHER[0] + ' Uninstaller', 'zh_CN.UTF-8': OTHER[1] + '\u5378\u8f7d\u7a0b\u5e8f'}


def other_product(world, lang):
    """The same shipped folder with another product's AppConfig.xml: the main
    window is titled with that product's name (its Chinese name in Chinese),
    and that product's shortcuts go."""
    world.prepare(lang=lang)
    world.stage(chinese=True, names=OTHER)

    def titled(window):
        shown = world.x.title(window)
        check(shown == OTHER_TITLES[lang], '%s: the window is titled %r, expected %r'
              % (world.name, shown, OTHER_TITLES[lang]))
    confirmed(world, on_page=titled)
    world.expect_uninstalled()


def case_other_product(world):
    other_product(world, 'C.UTF-8')


def case_other_product_chinese(world):
    other_product(world, 'zh_CN.UTF-8')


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
    is emptied and marked for deletion, and goes by itself once that program
    lets it go. Nothing is left for a second run: the entry goes, but the
    run does not say "Uninstalled" while the folder is still there."""
    world.prepare()
    world.stage()
    holder = world.hold(world.install, mode='share')
    confirmed(world, expect_clean=False)
    world.expect_uninstalled(left=[world.install], entry_kept=False)
    check(not os.listdir(world.install), '%s: the marked folder still holds %s'
          % (world.name, os.listdir(world.install)))
    holder.stdin.close()
    holder.wait(60)
    check(not os.path.lexists(world.install), '%s: the folder stayed after its holder ended' % world.name)


def expect_held_out(world, install_path=INSTALL_WIN):
    """After a run from inside: the install folder is gone, and every entry
    scheduled for the restart lies in the one holding folder, which holds the
    program's own files."""
    check(not os.path.lexists(world.install), '%s: the install folder stayed: %s'
          % (world.name, summary(world.on_disk())))
    world.expect_uninstalled()
    holding = world.holding_folders()
    check(len(holding) == 1, '%s: expected one holding folder, found %s' % (world.name, holding))
    holding_win = world.win_path(holding[0])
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
    expect_closed(world, holding[0])
    return holding[0]


def expect_closed(world, folder):
    """The holding folder grants nothing to Everyone. Wine keeps no DACL: it
    turns one into the folder's Unix mode, an ACE for Everyone into the bits
    of others, one for a group of the user's token (the Administrators) into
    the user's and the group's bits (less the umask)."""
    info = os.lstat(folder)
    check(stat.S_ISDIR(info.st_mode), '%s: the holding folder is not a folder' % world.name)
    mode = stat.S_IMODE(info.st_mode)
    note('%s: holding folder mode %04o' % (world.name, mode))
    check(mode & 0o007 == 0, '%s: the holding folder is open to everyone: mode %04o' % (world.name, mode))
    check(mode & 0o700 == 0o700, '%s: the holding folder is closed to its owner: mode %04o' % (world.name, mode))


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
    world.unpack(world.install)
    shutil.copy2(world.holder_exe(), os.path.join(world.install, PROGRAM))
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
    longest = max(len(world.win_path(os.path.join(r, f))) for r, _, fs in os.walk(world.install) for f in fs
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


def reinstalled_files(world):
    return sorted(os.path.join(r, f) for r, _, fs in os.walk(world.install) for f in fs)


def case_held_library(world):
    """Another user holds a library of the uninstaller open for reading,
    without delete sharing (as a virus scanner may): it cannot move out of
    the install folder. Nothing is handed to the restart in place: what moved
    comes back, the program stays whole where the entry names it, the entry
    is kept, and a product installed again before the restart loses
    nothing. Once the holder has ended, a second run finishes."""
    world.prepare()
    world.stage(program_inside=True)
    holder = world.hold(os.path.join(world.install, 'Qt5Core.dll'))
    confirmed(world, expect_clean=False)
    check(world.entry_values(), '%s: the entry was cleared although the program stayed' % world.name)
    for name in ('Uninstall.exe', 'Qt5Core.dll', 'Varnel.dll', 'platforms/qwindows.dll', 'AppConfig.xml'):
        check(os.path.isfile(os.path.join(world.install, name)), '%s: %s is not where the entry names it'
              % (world.name, name))
    check(not world.pending_removals(), '%s: scheduled for the restart: %s'
          % (world.name, world.pending_removals()))
    check(not world.holding_folders(), '%s: a holding folder stayed: %s' % (world.name, world.holding_folders()))
    holder.stdin.close()
    holder.wait(60)

    # The product's installer puts its files back before the restart.
    world.unpack(world.install)
    shutil.copy2(world.holder_exe(), os.path.join(world.install, PROGRAM))
    reinstalled = reinstalled_files(world)
    world.restart()
    lost = [p for p in reinstalled if not os.path.isfile(p)]
    check(not lost, '%s: the restart deleted reinstalled files: %s' % (world.name, lost[:10]))

    confirmed(world)
    expect_held_out(world)
    world.restart()
    check(not world.on_disk(), '%s: left after the restart: %s' % (world.name, world.on_disk()))


def case_link_install(world):
    """The entry names a link (a product moved to another drive with a link
    left behind, or a link another user planted): the link goes as a link,
    the folder it led to stays whole, and the run does not call that
    uninstalled (exit code 1603, the page lists the link)."""
    world.prepare()
    world.stage()
    moved_win = 'C:\\Moved\\Orvessa'
    moved = world.unix(moved_win)
    os.makedirs(os.path.dirname(moved))
    shutil.move(world.install, moved)
    link(world, INSTALL_WIN, moved_win)
    before = tree_state(moved)
    confirmed(world, expect_clean=False)
    # Windows deletes the link itself; Wine 8 opens a Unix link's target
    # instead, so there the link is left (and listed), never deleted through.
    check(not os.path.lexists(world.install) or os.path.islink(world.install),
          '%s: %s is no longer a link' % (world.name, world.install))
    note('%s: the link %s' % (world.name, 'stayed' if os.path.lexists(world.install) else 'went'))
    check(tree_state(moved) == before, '%s: the folder behind the link changed' % world.name)
    check(not world.entry_values(), '%s: the entry was kept for a link that is gone' % world.name)


def case_held_shared(world):
    held_case(world, 'share')


def case_dpi150(world):
    world.prepare()
    world.reg_add('HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', '144')
    world.stage()
    world.scale = 1.5
    window = confirmed(world)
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
    rc, out = world.wine(world.holder_exe(), 'short', windows_path)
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


def launch_through_holder(world, mode, variables):
    """The program started by e2e_holder (mode 'launch', or 'debug' to read its
    debugger output) with variables set in Windows: Wine passes no QT_
    variable on from Unix, and sets USERPROFILE itself at start."""
    program = world.win_path(os.path.join(world.program_dir, 'Uninstall.exe'))
    world.command = lambda: ([world.loader, world.holder_exe(), mode] + list(variables) + ['--', program]
                             + world.extra_args, world.env, world.program_dir)


def hostile_case(path_of, guarded_of, decoys=(), logged=()):
    """logged: lines the program's log must show, turned on as a user
    reporting a fault would (Windows: the debugger output, here Wine's)."""
    def case(world):
        world.prepare()
        for decoy in decoys:
            world.write(world.unix(decoy))
        install_path = path_of(world)
        world.stage(install_path=install_path)
        if logged:
            # Turned on as a user would at a command prompt, read as DebugView would.
            launch_through_holder(world, 'debug', ['QT_LOGGING_RULES=uninstaller.*=true'])
        hostile(world, install_path, world.unix(guarded_of))
        log = world.program_log()
        for line in logged:
            check(line in log, '%s: the log lacks %r:\n%s' % (world.name, line, log))
    return case


HOSTILE = {
    'short-name': (lambda w: short_name(w, 'C:\\Program Files'), 'C:\\Program Files', ()),
    'below-windows': (lambda w: 'C:\\windows\\Installer', 'C:\\windows\\Installer',
                      ('C:\\windows\\Installer\\{0000}\\setup.msi',),
                      ('uninstaller.guard: C:\\windows\\Installer: Protected', 'uninstaller.outcome: exit code 1603')),
    'other-profile': (lambda w: 'C:\\users\\Other', 'C:\\users\\Other',
                      ('C:\\users\\Other\\Documents\\letter.txt',)),
}
for _name, (_path, _guarded, _decoys, *_logged) in HOSTILE.items():
    globals()['case_hostile_' + _name.replace('-', '_')] = hostile_case(_path, _guarded, _decoys, *_logged)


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
    link(world, links[0], world.win_path(os.path.dirname(letter)))
    link(world, links[1], world.win_path(letter))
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
    dialog, _ = world.confirmation()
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
    plugin = world.build_file('windows-%s' % world.arch, 'tests', 'marker', 'imageformats',
                              'markerplugin.dll')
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


def case_start_menu_startup(world):
    """A product named "Startup", like Windows' own Start-menu folder that
    other programs' shortcuts share: only the product's shortcuts in it go
    (those leading into its install folder), the folder and the rest stay."""
    world.prepare()
    world.stage(names=('Startup', NAME_CH))
    startup = os.path.join(world.programs, 'Startup')
    own = [world.write(os.path.join(startup, name), shell_link(INSTALL_WIN + '\\' + PROGRAM))
           for name in ('Startup.lnk', 'Uninstall.lnk')]
    others = [world.write(os.path.join(startup, 'Other Tool.lnk'),
                          shell_link('C:\\Program Files\\OtherProduct\\other.dat')),
              world.write(os.path.join(startup, 'desktop.ini'))]
    world.product = [p for p in world.product if p != startup] + own
    world.kept += others
    confirmed(world)
    world.expect_uninstalled()
    check(os.path.isdir(startup), '%s: the Startup folder went' % world.name)


def case_hostile_share_of_this_machine(world):
    """The entry names a folder through a share whose server is no name of
    this machine, but which reaches a folder on one of its own drives (a hosts
    file can make any name this machine). Wine's dosdevices/unc folder stands
    for the share."""
    world.prepare()
    world.write(world.unix('C:\\Shared\\Data\\report.txt'))
    server = os.path.join(world.prefix, 'dosdevices', 'unc', 'fileserver')
    os.makedirs(server, exist_ok=True)
    os.symlink(os.path.relpath(world.unix('C:\\Shared'), server), os.path.join(server, 'data'))
    install_path = '\\\\fileserver\\data\\Data'
    world.stage(install_path=install_path)
    hostile(world, install_path, world.unix('C:\\Shared\\Data'))


def case_hostile_inside_other_product(world):
    """The entry names a folder inside another product's recorded folder (the
    machine's Uninstall key): that product's plug-ins are not this one's."""
    world.prepare()
    world.write(world.unix('C:\\Program Files\\Suite\\Plugins\\plugin.dll'))
    world.write(world.unix('C:\\Program Files\\Suite\\suite.exe'))
    world.reg_add('HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Suite',
                  '/v', 'InstallLocation', '/d', 'C:\\Program Files\\Suite')
    world.stage(install_path='C:\\Program Files\\Suite\\Plugins')
    hostile(world, 'C:\\Program Files\\Suite\\Plugins', world.unix('C:\\Program Files\\Suite'))


def case_hostile_profile_from_environment(world):
    """The environment the program inherits names the Windows folder as the
    user's profile (an elevated program gets the user's own variables). Below
    the profile products may go, so the profile is the one the system has,
    and nothing below the Windows folder goes."""
    world.prepare()
    world.write(world.unix('C:\\windows\\Installer\\{0000}\\setup.msi'))
    install_path = 'C:\\windows\\Installer'
    world.stage(install_path=install_path)
    launch_through_holder(world, 'launch', ['USERPROFILE=C:\\windows', 'HOMEDRIVE=C:', 'HOMEPATH=\\windows'])
    hostile(world, install_path, world.unix(install_path))


CASES = {name[5:].replace('_', '-'): fn for name, fn in globals().items() if name.startswith('case_')}


def main():
    args = harness.wine_arguments(harness.parser(__doc__, CASES)).parse_args()
    ctx = harness.Context.from_args(args, os.path.join('wine-e2e', args.arch))
    rc = harness.wine_failure('wine-e2e', args)
    if rc:
        return rc
    shutil.rmtree(ctx.shots, ignore_errors=True)
    os.makedirs(ctx.shots)
    os.makedirs(ctx.work, exist_ok=True)

    def case(ctx):
        CASES[args.case](WineRun(ctx, args.case, args.arch, args.runner, args.template))

    def on_failure():
        log = os.path.join(ctx.work, 'program.log')
        if os.path.exists(log):
            with open(log, errors='replace') as f:
                print(f.read()[-2000:])
        print('screenshots: %s' % ctx.shots)
    rc = harness.run_case('wine-e2e', args.case, ctx, case, on_failure=on_failure,
                          xvfb_log=os.path.join(os.path.dirname(ctx.work), args.case + '-xvfb.log'))
    if rc == 0:
        print('wine-e2e %s: passed; screenshots in %s' % (args.case, ctx.shots))
    return rc


if __name__ == '__main__':
    sys.exit(main())
