"""The uninstaller run in a staged world, watched and answered as a user would.

ProgramRun is what every run shares: starting the program with its output in
a log, waiting for its exit, for a dialog or the main window, screenshots,
the completion page, and the flows a user takes (a refusal answered, the
confirmation declined, the run confirmed and finished). Its variants say
where the program lies, how it starts and how its windows are found:
SandboxRun (below) runs the Linux build's copy in a staged sandbox, with
HOME and the XDG folders inside it; wine.WineRun runs the shipped Windows
folder in a Wine prefix.
"""

import contextlib
import os
import subprocess
import time

from . import sandbox
from . import xsession as xs
from .geometry import (COMPLETED_BTN, COMPLETED_PROBE, CONFIRM_SIZE, MAIN_SIZE, RESULT_PROBE,
                       WARNING_SIZE, dialog_close, main_size, scaled)
from .harness import Failure, Skip, note, sanitizer_env


class ProgramRun:
    """One program in its staged world; started once or several times."""

    # Ceilings of the waits (a variant on a slower stack raises them).
    exit_timeout = xs.WAIT
    window_timeout = xs.WAIT
    completion_timeout = xs.WAIT
    # The windows' scale factor.
    scale = 1.0
    # Whether the dialogs must have their sizes at 100 % exactly.
    exact_dialog_sizes = True
    # Whether every window mapped is recorded (xev), to check what was shown.
    watch_maps = False

    def __init__(self, ctx, name, shots):
        self.ctx = ctx
        self.name = name
        self.shots = shots
        self.shot_count = 0
        self.proc = None
        self.log = None
        self.watcher = None
        # The resource usage of the last run that ended (os.wait4).
        self.usage = None
        # Further arguments of the program.
        self.extra_args = []

    @property
    def x(self):
        return self.ctx.x

    # --- what a variant supplies -----------------------------------------------

    def command(self):
        """(arguments, environment, working folder) of the program."""
        raise NotImplementedError

    def log_path(self):
        raise NotImplementedError

    def windows(self):
        """The program's windows on screen."""
        raise NotImplementedError

    def expect_untouched(self):
        """Nothing of the world changed (after a refusal)."""
        raise NotImplementedError

    def describe(self):
        """The program, as the log of the case names it."""
        raise NotImplementedError

    def preexec(self):
        """Runs in the child before the program (resource limits)."""

    # --- failing --------------------------------------------------------------

    def fail(self, message):
        raise Failure('%s: %s' % (self.name, message))

    def expect(self, condition, message):
        if not condition:
            self.fail(message)

    # --- running --------------------------------------------------------------

    def start(self):
        args, env, cwd = self.command()
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
        self.log = open(self.log_path(), 'wb')
        if self.watch_maps:
            self.watcher = xs.MapWatcher(self.x).__enter__()
            self.ctx.children.append(self.watcher.proc)
        self.proc = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT,
                                     preexec_fn=self.preexec)
        self.ctx.children.append(self.proc)
        note('%s: started %s' % (self.name, self.describe()))
        return self

    def wait_exit(self, timeout=None):
        """The exit code, once the program has ended; a crash fails."""
        timeout = self.exit_timeout if timeout is None else timeout
        end = time.monotonic() + timeout
        while self.proc.returncode is None:
            try:
                pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
            except ChildProcessError:
                self.proc.poll()
                break
            if pid == self.proc.pid:
                self.proc.returncode = os.waitstatus_to_exitcode(status)
                self.usage = usage
                break
            if time.monotonic() > end:
                self.fail('the program did not end within %.0f s' % timeout)
            time.sleep(0.05)
        self.ended()
        rc = self.proc.returncode
        note('%s: exit code %d' % (self.name, rc))
        self.expect(rc >= 0, 'the program crashed (signal %d)\n%s' % (-rc, self.program_log()))
        return rc

    def kill(self):
        """Kills the program where it is."""
        self.proc.kill()
        self.proc.wait()
        self.ended()

    def ended(self):
        if self.watcher:
            self.watcher.stop()
        if self.log and not self.log.closed:
            self.log.close()

    def alive(self):
        return self.proc.poll() is None

    def program_log(self):
        try:
            with open(self.log_path(), encoding='utf-8', errors='replace') as f:
                return f.read()[-2000:]
        except OSError:
            return ''

    def expect_exit(self, code, when):
        """Waits for the exit and checks its code, as a Unix parent sees it
        (the low byte: -1 is 255, 1603 is 67)."""
        rc = self.wait_exit()
        self.expect(rc == code & 0xFF, 'exit code %d %s, expected %d (%d)\n%s'
                    % (rc, when, code, code & 0xFF, self.program_log()))
        return rc

    def mapped_sizes(self):
        """The sizes of the windows mapped during the last run, in order."""
        return [(w, h) for _, w, h in self.watcher.mapped() if w > 1 and h > 1]

    def expect_shown(self, sizes, what):
        """Exactly these windows were shown (where the run watches them)."""
        if self.watch_maps:
            self.expect(self.mapped_sizes() == sizes, 'windows shown: %s (%s expected)'
                        % (self.mapped_sizes(), what))

    # --- looking --------------------------------------------------------------

    def wait_window(self, what, accept, timeout=None):
        """The first window of the program that accept() approves."""
        def probe():
            if self.proc.poll() is not None:
                self.fail('the program ended (exit %d) while waiting for %s\n%s'
                          % (self.proc.returncode, what, self.program_log()))
            for w in self.windows():
                if accept(w):
                    return w
            return None
        try:
            return xs.wait_for(probe, what, self.window_timeout if timeout is None else timeout)
        except xs.XError as e:
            self.fail('%s (windows shown: %s)\n%s' % (e, self.windows(), self.program_log()))

    def main_size(self):
        return main_size(self.scale)

    def wait_main(self):
        size = self.main_size()
        return self.wait_window('the main window', lambda w: w.size == size)

    def wait_dialog(self, what, size=None):
        """The first dialog (a window narrower than the main window); of the
        given size at 100 %, where the variant's sizes are exact."""
        width = self.main_size()[0]
        dialog = self.wait_window(what, lambda w: w.width < width)
        if size is not None and self.exact_dialog_sizes:
            self.expect(dialog.size == size, 'expected %s (%dx%d), got %r'
                        % (what, size[0], size[1], dialog))
        return dialog

    def screenshot(self, label, window):
        """Saves the window once its picture has settled; returns its pixels."""
        path = self.next_shot(label)
        pixels = self.x.settled_screenshot(path, window, label)
        note('%s: screenshot %s' % (self.name, os.path.basename(path)))
        return pixels

    def quick_screenshot(self, label, window):
        """Saves the window as it is now: the pointer stays, nothing waits."""
        path = self.next_shot(label)
        self.x.screenshot(path, window)
        note('%s: screenshot %s' % (self.name, os.path.basename(path)))

    def next_shot(self, label):
        self.shot_count += 1
        return os.path.join(self.shots, '%02d-%s.png' % (self.shot_count, label))

    def probe(self, window, rect):
        """Counts of the colours in a rectangle of the window (at 100 %)."""
        return xs.classify(self.x.pixels(window, *scaled(rect, self.scale)))

    def filled_red(self, window, rect):
        """Whether more than half of the rectangle (at 100 %) is red."""
        x, y, w, h = scaled(rect, self.scale)
        return xs.classify(self.x.pixels(window, x, y, w, h))['red'] > 0.5 * w * h

    # --- answering ------------------------------------------------------------

    def click(self, window, point):
        """A click at a point of the window (at 100 %)."""
        self.x.click(window, *scaled(point, self.scale))

    def click_box(self, window, box):
        x, y, w, h = box
        self.x.click(window, x + w // 2, y + h // 2)

    def confirm_button(self, dialog):
        """The dialog's filled (confirm) button: (x, y, w, h)."""
        boxes = xs.find_buttons(self.x, dialog, dialog.height // 2)
        self.expect(boxes, 'no filled (confirm) button found in the dialog')
        return max(boxes, key=lambda b: b[0])

    def click_cancel(self, dialog):
        ok = self.confirm_button(dialog)
        cancel = xs.outlined_left_of(self.x, dialog, ok)
        self.expect(cancel, 'no cancel button left of the confirm button')
        self.click_box(dialog, cancel)

    def click_dialog_close(self, dialog):
        self.x.click(dialog, *dialog_close(dialog))

    # --- the completion page --------------------------------------------------

    def is_completion_page(self, window):
        return self.filled_red(window, COMPLETED_PROBE)

    def wait_completion_page(self, window, timeout=None):
        def shown():
            if self.proc.poll() is not None:
                self.fail('the program ended (exit %d) before the completion page\n%s'
                          % (self.proc.returncode, self.program_log()))
            return self.is_completion_page(window)
        try:
            xs.wait_for(shown, 'the completion page',
                        self.completion_timeout if timeout is None else timeout)
        except xs.XError as e:
            self.fail('%s\n%s' % (e, self.program_log()))

    def outcome(self, window):
        """What the result line says: 'clean' (a green mark, no red) or
        'leftover' (red text, no mark)."""
        seen = self.probe(window, RESULT_PROBE)
        if seen['green'] > 200 and seen['red'] == 0:
            return 'clean'
        if seen['red'] > 200 and seen['green'] < 50:
            return 'leftover'
        return 'unclear %r' % seen

    # --- the flows ------------------------------------------------------------

    def refused(self, label, key='Return'):
        """A run that shows exactly one warning, answered with key (or a click
        on its button when key is None): exit code -1, nothing touched.
        Returns the warning's pixels."""
        self.start()
        dialog = self.wait_dialog('the warning', WARNING_SIZE)
        pixels = self.screenshot(label, dialog)
        if key:
            self.x.press(dialog, key)
        else:
            self.click_box(dialog, self.confirm_button(dialog))
        self.expect_exit(-1, 'after the warning')
        self.expect_shown([WARNING_SIZE], 'only the warning')
        self.expect_untouched()
        return pixels

    def confirmation(self):
        """Starts the program; returns its confirmation and the pixels of it."""
        self.start()
        dialog = self.wait_dialog('the confirmation', CONFIRM_SIZE)
        return dialog, self.screenshot('confirmation', dialog)

    def declined(self, answer):
        """The confirmation declined by answer(dialog): exit code -1, nothing
        touched. Returns the confirmation's pixels."""
        dialog, pixels = self.confirmation()
        answer(dialog)
        self.expect_exit(-1, 'after declining')
        self.expect_shown([CONFIRM_SIZE], 'only the confirmation')
        self.expect_untouched()
        return pixels

    def confirm(self):
        """Starts and confirms; returns the main window and the confirmation's pixels."""
        dialog, pixels = self.confirmation()
        self.x.press(dialog, 'Return')
        window = self.wait_main()
        note('%s: main window %r' % (self.name, window))
        return window, pixels

    def through(self, finish=COMPLETED_BTN, while_running=None, on_page=None, timeout=None,
                label='completed'):
        """Confirms, follows the run to its completion page (while_running(window)
        on the way), looks at it (on_page(window)) and finishes there with a
        click. Returns (exit code, main window, the confirmation's pixels, the
        page's pixels)."""
        window, confirm_pixels = self.confirm()
        if while_running:
            while_running(window)
        self.wait_completion_page(window, timeout)
        page = self.screenshot(label, window)
        if on_page:
            on_page(window)
        self.click(window, finish)
        return self.wait_exit(), window, confirm_pixels, page

    def confirmed(self, outcome=None, code=None, **through):
        """through() with its checks: the result line shows outcome ('clean',
        'leftover'; None: not looked at), the exit code is code (0 for a clean
        outcome, else 1603) and only the confirmation and the main window
        showed. Returns (main window, the confirmation's pixels, the page's)."""
        if outcome is not None:
            looked = through.pop('on_page', None)

            def on_page(window):
                shown = self.outcome(window)
                self.expect(shown == outcome, 'the completion page shows %s, expected %s'
                            % (shown, outcome))
                if looked:
                    looked(window)
            through['on_page'] = on_page
        if code is None:
            code = 0 if outcome in (None, 'clean') else 1603
        rc, window, confirm_pixels, page = self.through(**through)
        self.expect(rc == code & 0xFF, 'exit code %d after finishing, expected %d (%d)\n%s'
                    % (rc, code, code & 0xFF, self.program_log()))
        self.expect_shown([CONFIRM_SIZE, MAIN_SIZE], 'the confirmation and the main window')
        return window, confirm_pixels, page


class SandboxRun(ProgramRun):
    """The Linux build's program, copied into a sandbox staged below the
    context's work folder (sandbox.stage), run with its HOME and XDG folders
    there and checked against the sandbox's manifest afterwards."""

    watch_maps = True
    count = 0

    def __init__(self, ctx, name, flat=False, **stage_args):
        # A case with one sandbox keeps its screenshots directly in its folder.
        super().__init__(ctx, name, ctx.shots if flat else os.path.join(ctx.shots, name))
        self.root = os.path.join(ctx.work, name)
        # The process list is the machine's: a product name of its own keeps
        # this run from seeing the stand-in "running product" of one beside it.
        SandboxRun.count += 1
        stage_args.setdefault('program', 'Orvessa-e2e%d-%d.exe' % (os.getpid(), SandboxRun.count))
        self.manifest = sandbox.stage(self.root, ctx.bin_dir, **stage_args)
        # Further environment of the program.
        self.extra_env = {}

    def log_path(self):
        return self.root + '.log'

    def describe(self):
        return os.path.relpath(self.manifest['program'], self.root)

    def windows(self):
        return self.x.windows(self.proc.pid)

    def confinement_problems(self, env):
        problems = sandbox.confinement_problems(self.manifest, env)
        if not sandbox.is_inside(self.manifest['root'], self.ctx.work):
            problems.append('the sandbox %s is not inside the work folder' % self.manifest['root'])
        return problems

    def command(self):
        env = dict(self.manifest['env'])
        env.update(DISPLAY=self.x.display, PATH='/usr/bin:/bin', QT_QPA_PLATFORM='xcb')
        problems = self.confinement_problems(env)
        self.expect(not problems, 'not confined: ' + '; '.join(problems))
        if self.ctx.session_bus:
            env.setdefault('DBUS_SESSION_BUS_ADDRESS', self.ctx.session_bus)
        env.update(self.extra_env)
        env.update(sanitizer_env())
        return [self.manifest['program']] + self.extra_args, env, self.manifest['root']

    # --- the world around the run ---------------------------------------------

    @contextlib.contextmanager
    def product_running(self):
        """The product's program runs meanwhile (a stand-in of its name)."""
        stand_in = subprocess.Popen([sandbox.make_running_stand_in(self.manifest), '600'],
                                    stdin=subprocess.DEVNULL)
        self.ctx.children.append(stand_in)
        try:
            yield stand_in
        finally:
            stand_in.kill()
            stand_in.wait()

    @contextlib.contextmanager
    def frozen(self, paths):
        """The paths are undeletable meanwhile (chattr +i); skips where the
        file system cannot make them so."""
        try:
            if not all(sandbox.freeze(p) for p in paths):
                raise Skip('chattr +i is not supported here')
            yield paths
        finally:
            for p in paths:
                subprocess.run(['chattr', '-i', p], stderr=subprocess.DEVNULL)

    # --- holding the run at its last step -------------------------------------

    def hold_entry(self):
        """Holds the registry entry's settings lock: the run's last step
        (clearing the entry) waits for it, so the progress page can be looked
        at while the run goes on. Returns the holder, for release()."""
        lockhold = self.ctx.lockhold
        self.expect(os.path.exists(lockhold), 'helper %s not built' % lockhold)
        holder = subprocess.Popen([lockhold, self.manifest['registry_entry'] + '.lock'],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.ctx.children.append(holder)
        self.expect(holder.stdout.readline().strip() == b'locked', 'could not hold the entry\'s lock')
        return holder

    def release(self, holder):
        holder.stdin.close()
        holder.wait(xs.WAIT)
        note('%s: released the entry' % self.name)

    # --- the disk -------------------------------------------------------------

    def state(self):
        return sandbox.inspect(self.manifest)

    def resnapshot(self):
        """Takes what is staged now as the world the run starts from."""
        self.manifest['snapshot'] = sandbox.snapshot(self.manifest)

    def expect_untouched(self):
        s = self.state()
        self.expect(not s['removed'], 'removed although refused: %s' % s['removed'][:10])
        self.expect(not s['changed'], 'changed although refused: %s' % s['changed'][:10])
        self.expect(not s['added'], 'wrote files although refused: %s' % s['added'][:10])

    def expect_uninstalled(self, leftovers=()):
        """Everything of the product gone but the given paths; the rest untouched."""
        m = self.manifest
        s = self.state()
        root = m['root']
        leftovers = set(os.path.relpath(p, root) for p in leftovers)
        keep_dirs = set()
        for rel in leftovers:
            parent = os.path.dirname(rel)
            while parent and parent != os.path.relpath(os.path.dirname(m['install_dir']), root):
                keep_dirs.add(parent)
                parent = os.path.dirname(parent)
        install_rel = os.path.relpath(m['install_dir'], root)
        product = [install_rel] + [os.path.relpath(p, root) for p in m['shortcuts']]
        entry_rel = os.path.relpath(m['registry_entry'], root)

        def of_product(rel):
            return any(rel == p or rel.startswith(p + '/') for p in product)
        expected_removed = sorted(r for r in m['snapshot']
                                  if of_product(r) and r not in leftovers and r not in keep_dirs)
        self.expect(not s['shortcuts_left'], 'shortcuts left: %s' % s['shortcuts_left'])
        self.expect(not s['entry_values'], 'registry entry still holds %s' % s['entry_values'])
        self.expect(not s['kept_missing'], 'unrelated files removed: %s' % s['kept_missing'])
        missing = sorted(set(expected_removed) - set(s['removed']))
        self.expect(not missing, 'not removed: %s' % missing[:10])
        extra = sorted(set(s['removed']) - set(expected_removed) - {entry_rel})
        self.expect(not extra, 'removed what is not the product\'s: %s' % extra[:10])
        self.expect(set(s['changed']) <= {entry_rel}, 'changed: %s' % s['changed'][:10])
        self.expect(not s['added'], 'new files: %s' % s['added'][:10])
        for rel in leftovers:
            self.expect(os.path.lexists(os.path.join(root, rel)), 'the undeletable %s is gone' % rel)
        inside = any(of_product(rel) and rel.startswith(install_rel + '/') for rel in leftovers)
        self.expect(os.path.exists(m['install_dir']) == inside,
                    'install folder present: %s' % os.path.exists(m['install_dir']))
