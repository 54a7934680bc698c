#!/usr/bin/env python3
"""End-to-end cases: the built uninstaller, for real, under a private Xvfb.

Each case stages a sandbox (support.sandbox), starts bin/Uninstall from
its copy in the sandbox with HOME and the XDG folders pointing into it, drives
the dialogs and the window with xdotool, and checks the exit code and the disk.
Screenshots of every dialog and page reached go to the screenshots folder.

    e2e_run.py CASE --build BUILD_DIR [--work DIR] [--shots DIR]

Exit status: 0 passed, 1 failed, 77 skipped.
"""

import os
import shutil
import sys
import time

from support import harness
from support import xsession as xs
from support.geometry import BAR_PROBE, COMPLETED_BTN, MAIN_SIZE, REFUSED_NOTE, TITLE_CLOSE
from support.harness import check, note
from support.program import SandboxRun as Case


# --- the flows -----------------------------------------------------------------

def escape(case):
    return lambda dialog: case.x.press(dialog, 'Escape')


def wait_held(case, window, stuck=()):
    """Wait until the run has done its first two steps and waits on the entry.

    The shortcuts go after the install folder, so once they are gone (but the
    undeletable ones in stuck) the run has reached its last step.
    """
    m = case.manifest
    try:
        xs.wait_for(lambda: (bool(stuck) or not os.path.lexists(m['install_dir']))
                    and [p for p in m['shortcuts'] if os.path.lexists(p)] == list(stuck),
                    'the first two steps')
    except xs.XError:
        s = case.state()
        left = [r for r in m['snapshot'] if r not in s['removed']
                and r.startswith(os.path.relpath(m['install_dir'], m['root']) + '/')]
        case.fail('the run did not get past its first two steps; still there: %s%s'
                  % (left[:8], s['shortcuts_left']))
    pixels = case.screenshot('progress', window)
    check(case.probe(window, BAR_PROBE)['red'] > 0, 'no red fill in the progress bar at 60%')
    check(not case.is_completion_page(window), 'the completion page shows before the end')
    check(case.state()['entry_values'], 'the entry was cleared although its lock is held; '
          'the run could not be held')
    return pixels


def confirmed(case, leftovers=(), stuck=(), finish=COMPLETED_BTN, hold=False, while_held=None,
              label='completed'):
    """Confirm, watch the run to the completion page, finish it there: the
    product is gone but for leftovers and the undeletable shortcuts in stuck.
    With hold, the run is held at its last step for a look at the progress
    page (and while_held(window, its pixels)). Returns the pixels of the
    confirmation and of the completion page."""
    holder = case.hold_entry() if hold else None

    def held(window):
        progress = wait_held(case, window, stuck)
        if while_held:
            while_held(window, progress)
        case.release(holder)
    _, confirm_pixels, page = case.confirmed(code=1603 if leftovers or stuck else 0, finish=finish,
                                             label=label, while_running=held if hold else None)
    if stuck:
        # The undeletable shortcuts are of the eight: they stay, the others go.
        left = case.state()['shortcuts_left']
        check(left == list(stuck), '%s: shortcuts left: %s' % (case.name, left))
        case.manifest['shortcuts'] = [p for p in case.manifest['shortcuts'] if p not in stuck]
    case.expect_uninstalled(list(leftovers) + list(stuck))
    return confirm_pixels, page


# --- the cases -----------------------------------------------------------------

def case_running(ctx):
    """The product running: only the running warning, -1, nothing removed."""
    not_installed = Case(ctx, 'not-running-not-installed', registry='missing').refused('not-installed-warning')
    results = []
    for name, registry, key in (('running-installed', 'present', 'Return'),
                                ('running-not-installed', 'missing', None)):
        case = Case(ctx, name, registry=registry)
        with case.product_running():
            results.append(case.refused('running-warning', key))
    check(results[0] == results[1], 'the warning differs between installed and not installed '
          'while the product runs: the running check is not the only one made')
    check(results[0] != not_installed, 'the running warning looks like the not-installed one')


def case_not_installed(ctx):
    """No entry, an empty entry, an empty GUID: the not-installed warning, -1."""
    reference = Case(ctx, 'running-reference', registry='present')
    with reference.product_running():
        running = reference.refused('running-warning')
    seen = [Case(ctx, registry, registry=registry).refused('not-installed-warning', key='Escape')
            for registry in ('missing', 'empty', 'no-guid')]
    check(seen[0] == seen[1] == seen[2], 'the three not-installed runs show different warnings')
    check(seen[0] != running, 'the not-installed warning looks like the running one')


def case_declined(ctx):
    """Escape, the cancel button and the dialog's close button all decline."""
    case = Case(ctx, 'escape')
    case.declined(escape(case))
    case = Case(ctx, 'cancel-button')
    case.declined(case.click_cancel)
    case = Case(ctx, 'close-button')
    case.declined(case.click_dialog_close)


def case_confirmed(ctx):
    """Confirm, run to "Uninstalled", click Completed: exit 0, the product gone."""
    confirmed(Case(ctx, 'sandbox', flat=True), hold=True)


def case_leftover(ctx):
    """An undeletable file stays and is reported; everything else is removed."""
    reference = Case(ctx, 'clean')
    # Not held, so one full run goes by at its own pace.
    _, clean_page = confirmed(reference)
    case = Case(ctx, 'undeletable')
    m = case.manifest
    install_file = os.path.join(m['install_dir'], 'data', 'part1', 'inner', 'file03.dat')
    shortcut = m['shortcuts'][0]
    with case.frozen([install_file, shortcut]):
        _, page = confirmed(case, leftovers=[install_file], stuck=[shortcut], hold=True,
                            label='completed-with-leftovers')
    check(page != clean_page, 'the completion page with leftovers looks like the clean one')


def refused_close(case, window, progress):
    """The title bar's close button clicked while the run is held: refused, and said why."""
    case.click(window, TITLE_CLOSE)
    # Give the click time to be handled, then make sure it was refused.
    time.sleep(1.5)
    check(case.alive(), 'the program ended on close during the run (exit %s)' % case.proc.returncode)
    check([w for w in case.windows() if w.size == MAIN_SIZE], 'the window closed during the run')
    check(case.state()['entry_values'], 'the run ended while it was held')
    after = case.screenshot('progress-after-close-click', window)
    # The page goes on as it was above its bar (but for the close button,
    # which hands its focus ring to the reason); below it, the reason shows.
    bar_bottom = (BAR_PROBE[1] + BAR_PROBE[3] + 6) * window.width

    def page_above_bar(pixels):
        return [p for i, p in enumerate(pixels[:bar_bottom])
                if abs(i % window.width - TITLE_CLOSE[0]) > 16 or abs(i // window.width - TITLE_CLOSE[1]) > 16]
    check(page_above_bar(after) == page_above_bar(progress), 'the progress page changed on the refused close')
    x0, y0, w, h = REFUSED_NOTE

    def text_pixels(pixels):
        return sum(1 for y in range(y0, y0 + h) for p in pixels[y * window.width + x0:y * window.width + x0 + w]
                   if sum(p) < 3 * 200)
    check(text_pixels(progress) == 0 and text_pixels(after) > 50,
          'the refused close does not say why (%d dark pixels before, %d after)'
          % (text_pixels(progress), text_pixels(after)))


def case_close_during_run(ctx):
    """The title bar's close button is refused while the run goes on; once
    it has ended, the same button closes the window with exit code 0."""
    case = Case(ctx, 'sandbox', flat=True)
    # The run is held at its last step, so it is certainly still going when we click.
    confirmed(case, finish=TITLE_CLOSE, hold=True,
              while_held=lambda window, progress: refused_close(case, window, progress))


def case_inside(ctx):
    """The uninstaller inside the install folder removes it, itself included."""
    case = Case(ctx, 'sandbox', flat=True, inside=True)
    check(case.manifest['program'].startswith(case.manifest['install_dir'] + '/'),
          'the program is not inside the install folder')
    confirmed(case, hold=True)
    check(not os.path.lexists(case.manifest['program_dir']), 'the program folder remains')
    # A running program's files can be deleted here: the same engine path
    # runs and moves nothing out to a holding folder.
    held = [os.path.join(r, n) for r, ds, fs in os.walk(case.manifest['root']) for n in ds + fs
            if n.startswith('$UninstallHolding.')]
    check(not held, 'files were moved out to a holding folder: %s' % held[:5])


def case_chinese(ctx):
    """LANG=zh_CN.UTF-8 picks the Chinese texts; the run works."""
    reference = Case(ctx, 'english-reference')
    english = reference.declined(escape(reference))
    case = Case(ctx, 'chinese', lang='zh_CN.UTF-8')
    confirm, _ = confirmed(case, hold=True)
    check(confirm != english, 'the confirmation in zh_CN looks like the English one')


def case_no_translations(ctx):
    """Without a translations folder the keys show and the run still works."""
    reference = Case(ctx, 'english-reference')
    english = reference.declined(escape(reference))
    case = Case(ctx, 'keys', translations=False)
    check(not os.path.exists(os.path.join(case.manifest['program_dir'], 'translations')),
          'the translations folder was copied')
    confirm, _ = confirmed(case, hold=True)
    check(confirm != english, 'without translations the confirmation looks translated')


def case_killed(ctx):
    """SIGKILL while the install folder is being removed; nothing but the
    product's files is touched, the entry is still there. A second run finds
    the product, finishes the job and ends clean with exit code 0."""
    case = Case(ctx, 'sandbox', flat=True, bulk=20000)
    m = case.manifest
    bulk = os.path.join(m['install_dir'], 'bulk')
    staged = len(os.listdir(bulk))
    dialog, _ = case.confirmation()
    case.x.press(dialog, 'Return')

    def removing():
        if not case.alive():
            case.fail('the program ended (exit %d) before it could be killed' % case.proc.returncode)
        try:
            return 0 < len(os.listdir(bulk)) < staged
        except FileNotFoundError:
            case.fail('the whole bulk folder went before the program could be killed')
    xs.wait_for(removing, 'the removal under way', interval=0.005)
    case.kill()
    note('%s: killed mid-removal, %d of %d bulk folders left' % (case.name, len(os.listdir(bulk)), staged))

    s = case.state()
    root = m['root']
    install_rel = os.path.relpath(m['install_dir'], root)
    outside = [r for r in s['removed'] if r != install_rel and not r.startswith(install_rel + '/')]
    check(not outside, 'the killed run removed outside the install folder: %s' % outside[:10])
    check(not s['kept_missing'], 'unrelated files removed: %s' % s['kept_missing'])
    check(not s['added'] and not s['changed'], 'the killed run wrote: %s %s'
          % (s['added'][:10], s['changed'][:10]))
    check(s['entry_values'], 'the registry entry was cleared before the folder was removed')
    check(s['install_dir'], 'the install folder is gone: the kill came too late')

    confirmed(case)


# The places besides its own folder and the system's from which Qt 5 would
# take plugins: each gets a copy of the marker plugin in turn.
FOREIGN_PLUGIN_PLACES = ('plugin-path', 'platform-plugin-path', 'qt-conf', 'argument')


def foreign_plugins(case, build, place):
    """A copy of the marker plugin in a folder that place names; returns the
    marker file that a loaded copy writes."""
    plugin = os.path.join(build, 'tests', 'marker', 'imageformats', 'markerplugin.so')
    check(os.path.isfile(plugin), '%s was not built' % plugin)
    foreign = case.root + '-foreign'
    shutil.rmtree(foreign, ignore_errors=True)
    os.makedirs(os.path.join(foreign, 'imageformats'))
    shutil.copy2(plugin, os.path.join(foreign, 'imageformats'))
    marker = case.root + '-loaded.txt'
    if os.path.exists(marker):
        os.remove(marker)
    case.extra_env = {'UNINSTALLER_MARKER_FILE': marker}
    if place == 'plugin-path':
        case.extra_env['QT_PLUGIN_PATH'] = foreign
    elif place == 'platform-plugin-path':
        case.extra_env['QT_QPA_PLATFORM_PLUGIN_PATH'] = foreign
    elif place == 'qt-conf':
        with open(os.path.join(case.manifest['program_dir'], 'qt.conf'), 'w') as f:
            f.write('[Paths]\nPrefix = %s\nPlugins = %s\n' % (foreign, foreign))
        # qt.conf is staged with the program, not written by it.
        case.resnapshot()
    else:
        case.extra_args = ['-platformpluginpath', foreign]
    return marker


def case_foreign_plugins(ctx):
    """A folder named by QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH, a qt.conf
    beside the program or -platformpluginpath holds a marker image plugin: it is
    never loaded, and the run still works to the end."""
    for place in FOREIGN_PLUGIN_PLACES:
        case = Case(ctx, place)
        marker = foreign_plugins(case, ctx.build, place)
        confirmed(case)
        check(not os.path.exists(marker), '%s: the program loaded a plugin from a foreign folder:\n%s'
              % (place, open(marker).read() if os.path.exists(marker) else ''))


CASES = {
    'killed': case_killed,
    'foreign_plugins': case_foreign_plugins,
    'running': case_running,
    'not_installed': case_not_installed,
    'declined': case_declined,
    'confirmed': case_confirmed,
    'leftover': case_leftover,
    'close_during_run': case_close_during_run,
    'inside': case_inside,
    'chinese': case_chinese,
    'no_translations': case_no_translations,
}


def main():
    return harness.linux_main('e2e', __doc__, CASES, tools=('xev',))


if __name__ == '__main__':
    sys.exit(main())
