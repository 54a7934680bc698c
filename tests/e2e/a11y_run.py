#!/usr/bin/env python3
"""End-to-end cases through the accessibility tree: the built uninstaller
under a private Xvfb with a D-Bus session and the AT-SPI bus, read as a
screen reader reads it (pyatspi) and driven from the keyboard alone: no
pointer event reaches the program.

    a11y_run.py CASE --build BUILD_DIR [--work DIR] [--shots DIR]

Each page's tree is printed as the case goes. Exit status: 0 passed,
1 failed, 77 skipped.
"""

import os
import sys
import time

from support import atspi

atspi.reexec_with_system_python()

from support import harness  # noqa: E402
from support import xsession as xs  # noqa: E402
from support.geometry import CONFIRM_SIZE, MAIN_SIZE  # noqa: E402
from support.harness import Failure, check  # noqa: E402
from support.program import SandboxRun as Case  # noqa: E402

EVENTS = ('object:state-changed:focused', 'object:property-change:accessible-value',
          'object:property-change:accessible-name',
          'object:property-change:accessible-description')

# Roles a user meets; each must carry a name.
NAMED_ROLES = ('push button', 'image', 'progress bar', 'list', 'list item', 'label', 'frame',
               'dialog')

# What the window says, for the product named in the staged AppConfig.xml:
# the shipped translations name it through a placeholder, so each case stages
# a product other than the one the translations were first written for.
PRODUCT = {'en': 'Prodex', 'zh': '\u666e\u7f57\u5fb7'}
TEXT_TEMPLATES = {
    'en': {
        'title': '{product} Uninstaller', 'close': 'Close', 'logo': '{product} logo',
        'product': '{product}', 'progress': 'Uninstall progress', 'done': 'Done',
        'mark': 'Succeeded', 'list': 'Items not removed',
        'refused': 'The uninstall cannot be stopped. You can close the window once it has finished.',
        'clean': '{product} has been uninstalled',
        'folder_stayed': '{product} was not fully uninstalled: %d items remain:',
        'notice': 'Notice', 'warning': 'Warning', 'question': 'Question',
        'ok': 'OK', 'cancel': 'Cancel',
        'ask': 'Do you really want to uninstall {product} and all of its components?',
        'running': '{product} is running. Please close it and start the uninstaller again.',
        'not_installed': '{product} is not installed on this computer.',
    },
    'zh': {
        'title': '{product}\u5378\u8f7d\u7a0b\u5e8f', 'close': '\u5173\u95ed',
        'logo': '{product}\u6807\u5fd7', 'product': '{product}',
        'progress': '\u5378\u8f7d\u8fdb\u5ea6', 'done': '\u5b8c\u6210', 'mark': '\u6210\u529f',
        'list': '\u672a\u5220\u9664\u7684\u9879\u76ee',
        'refused': '\u5378\u8f7d\u65e0\u6cd5\u4e2d\u9014\u505c\u6b62\u3002\u5b8c\u6210\u540e\u5373\u53ef\u5173\u95ed\u7a97\u53e3\u3002',
        'clean': '{product}\u5df2\u6210\u529f\u5378\u8f7d',
        'notice': '\u63d0\u793a', 'warning': '\u8b66\u544a', 'question': '\u8be2\u95ee',
        'ok': '\u786e\u5b9a', 'cancel': '\u53d6\u6d88',
        'ask': '\u786e\u5b9a\u8981\u5378\u8f7d{product}\u53ca\u5176\u6240\u6709\u7ec4\u4ef6\u5417\uff1f',
    },
}
TEXTS = {lang: {k: v.replace('{product}', PRODUCT[lang]) for k, v in texts.items()}
         for lang, texts in TEXT_TEMPLATES.items()}
# Staging arguments naming that product in both languages.
NAMES = {'name_en': PRODUCT['en'], 'name_ch': PRODUCT['zh']}


class A11yContext(harness.Context):
    def __init__(self, *args):
        super().__init__(*args)
        self.bus = None
        self.trees = []


def key(ctx, name):
    """A key press to whatever window has the keyboard: no pointer, no focus
    handed over by the test."""
    ctx.x.xdotool('key', '--clearmodifiers', name)


def start(case):
    """Start the program with the session bus; returns (its accessible
    application, the listener of its events)."""
    ctx = case.ctx
    case.manifest['env']['DBUS_SESSION_BUS_ADDRESS'] = ctx.bus.session_address
    # The pointer rests in a corner no window covers: keys must reach the
    # program because it took the keyboard, not because the pointer is there.
    ctx.x.move(ctx.x.width - 1, ctx.x.height - 1)
    case.start()
    listener = atspi.Listener(case.proc.pid, EVENTS)
    return atspi.application(case.proc.pid), listener


def showing(app):
    return atspi.walk(app, showing_only=True)


def picture(case, label):
    """A picture of the main window as it is (the pointer is not moved)."""
    windows = [w for w in case.windows() if w.size == MAIN_SIZE]
    if windows:
        time.sleep(0.3)
        case.quick_screenshot(label, windows[0])


def dump(ctx, label, tree):
    text = atspi.describe(tree)
    ctx.trees.append((label, text))
    print('--- %s\n%s' % (label, text), flush=True)


def settled_tree(app, predicate, what):
    """The showing tree once predicate(tree) holds."""
    last = [None]

    def probe():
        atspi.pump()
        tree = showing(app)
        last[0] = tree
        return tree if predicate(tree) else None
    try:
        return xs.wait_for(probe, what)
    except xs.XError:
        raise Failure('%s; the tree is:\n%s' % (what, atspi.describe(last[0] or [])))


def nodes(tree, role=None, name=None):
    return [n for _, n in tree if (role is None or n['role'] == role)
            and (name is None or n['name'] == name)]


def has(tree, role, name):
    return bool(nodes(tree, role, name))


def check_all_named(tree, label):
    """Every control a user meets has a role of its kind and a name (the
    library dialog's title row, a frame inside the dialog, only holds them)."""
    unnamed = [n['role'] for depth, n in tree if depth > 0 and n['role'] in NAMED_ROLES
               and not n['name'] and not (n['role'] == 'frame' and depth > 1 and tree[1][1]['role'] == 'dialog')]
    check(not unnamed, '%s: unnamed %s in\n%s' % (label, unnamed, atspi.describe(tree)))


def expect(tree, label, wanted):
    for role, name in wanted:
        check(has(tree, role, name), '%s: no %s named "%s" in\n%s'
              % (label, role, name, atspi.describe(tree)))


def focused(listener, label, role, name, after=0.0):
    """The focus event of the named control (the last one wins)."""
    e = listener.wait(lambda e: e['type'] == 'object:state-changed:focused' and e['detail1'] == 1
                      and e['time'] >= after and e['role'] == role and e['name'] == name,
                      '%s: the focus on %s "%s"' % (label, role, name))
    return e


# --- the pages -----------------------------------------------------------------

def warning(ctx, case, t, label, key_name, message):
    app, listener = start(case)
    tree = settled_tree(app, lambda tr: has(tr, 'push button', t['ok']), label + ': the warning')
    dump(ctx, label, tree)
    check_all_named(tree, label)
    # The message names the staged product.
    expect(tree, label, [('dialog', t['warning']), ('push button', t['close']),
                         ('image', t['warning']), ('label', t[message]), ('push button', t['ok'])])
    check('focused' in nodes(tree, 'push button', t['ok'])[0]['states'],
          '%s: OK has not the focus' % label)
    key(ctx, key_name)
    rc = case.wait_exit()
    check(rc == 255, '%s: exit code %d, expected -1 (255)' % (label, rc))
    listener.close()
    case.expect_untouched()


def confirmation(ctx, case, t, lang=None):
    app, listener = start(case)
    tree = settled_tree(app, lambda tr: has(tr, 'push button', t['ok']), 'the confirmation')
    dump(ctx, 'confirmation dialog (%s)' % (lang or 'en'), tree)
    check_all_named(tree, 'confirmation')
    expect(tree, 'confirmation', [('dialog', t['notice']), ('push button', t['close']),
                                  ('image', t['question']), ('label', t['ask']),
                                  ('push button', t['cancel']), ('push button', t['ok'])])
    check('focused' in nodes(tree, 'push button', t['ok'])[0]['states'],
          'confirmation: OK has not the focus')
    return app, listener


def progress_page(ctx, case, app, listener, t):
    """The progress page while the run is held at its last step: the window
    has the keyboard, the bar says 60; closing is refused and said why."""
    bar_at = lambda v: lambda tr: any(n.get('value', (None,))[0] == v
                                      for n in nodes(tr, 'progress bar', t['progress']))
    tree = settled_tree(app, bar_at(60), 'the progress bar at 60')
    dump(ctx, 'progress page', tree)
    check_all_named(tree, 'progress page')
    expect(tree, 'progress page', [('frame', t['title']), ('image', t['logo']),
                                   ('label', t['product']), ('push button', t['close']),
                                   ('progress bar', t['progress'])])
    window = nodes(tree, 'frame', t['title'])[0]
    check('active' in window['states'], 'the main window is not active: it did not take the keyboard')
    check(nodes(tree, 'progress bar')[0]['value'][1:] == (0, 100), 'the bar does not go from 0 to 100')
    focused(listener, 'progress page', 'push button', t['close'])
    picture(case, 'progress-focus-on-close')

    # Escape: refused, and the reason takes the focus.
    before = time.monotonic()
    key(ctx, 'Escape')
    focused(listener, 'refused Escape', 'label', t['refused'], after=before)
    check(case.proc.poll() is None, 'the program ended on Escape during the run')
    # Back to the close button and press it: refused again, said again.
    key(ctx, 'shift+Tab')
    focused(listener, 'Shift+Tab', 'push button', t['close'], after=before)
    again = time.monotonic()
    key(ctx, 'space')
    focused(listener, 'refused close', 'label', t['refused'], after=again)
    time.sleep(0.5)
    check(case.proc.poll() is None, 'the program ended on the close button during the run')
    tree = showing(app)
    expect(tree, 'progress page after the refusals', [('label', t['refused'])])
    picture(case, 'progress-close-refused')
    dump(ctx, 'progress page, close refused', tree)


def completion_page(ctx, case, app, listener, t, headline, leftovers=()):
    """The completion page: focus on Done, which carries the result; the tree.
    headline is the result line, or a function of the number of list entries."""
    e = focused(listener, 'completion page', 'push button', t['done'])
    if leftovers:
        tree = settled_tree(app, lambda tr: len(nodes(tr, 'list item')) >= len(leftovers),
                            'the list of what stayed')
        headline = headline(len(nodes(tree, 'list item')))
    tree = settled_tree(app, lambda tr: has(tr, 'label', headline), 'the result line "%s"' % headline)
    check(e['description'].startswith(headline),
          'completion page: Done brings "%s", not the result "%s"' % (e['description'], headline))
    dump(ctx, 'completion page (%s)' % ('leftovers' if leftovers else 'clean'), tree)
    check_all_named(tree, 'completion page')
    expect(tree, 'completion page', [('frame', t['title']), ('push button', t['close']),
                                     ('label', headline), ('push button', t['done'])])
    picture(case, 'completion-focus-on-done')
    done = nodes(tree, 'push button', t['done'])[0]
    check('default' in done['states'] and 'focused' in done['states'],
          'Done is not the focused default button: %s' % done['states'])
    if leftovers:
        check(not has(tree, 'image', t['mark']), 'the success mark shows beside leftovers')
        check(nodes(tree, 'list', t['list']), 'no list named "%s"' % t['list'])
        items = [n['name'] for n in nodes(tree, 'list item')]
        for path in leftovers:
            check(any(name.startswith(path) for name in items),
                  'the list does not name %s in full: %s' % (path, items))
        # On screen the list is left of Done: so in the tree.
        order = [n['name'] for _, n in tree if n['role'] in ('list', 'push button')]
        check(order.index(t['list']) < order.index(t['done']), 'the list comes after Done: %s' % order)
    else:
        expect(tree, 'completion page', [('image', t['mark'])])
    return tree


def value_events(listener, t):
    return [e['value'] for e in listener.events
            if e['type'] == 'object:property-change:accessible-value' and e['name'] == t['progress']]


# --- the cases -----------------------------------------------------------------

def case_keyboard(ctx):
    """The refusals, the decline and a run with leftovers, from the keyboard,
    read through AT-SPI."""
    t = TEXTS['en']
    # The refusals: product running, not installed, declined.
    running = Case(ctx, 'running', **NAMES)
    with running.product_running():
        warning(ctx, running, t, 'running warning', 'Return', 'running')
    warning(ctx, Case(ctx, 'not-installed', registry='missing', **NAMES), t, 'not-installed warning',
            'Escape', 'not_installed')
    declined = Case(ctx, 'declined', **NAMES)
    _, listener = confirmation(ctx, declined, t)
    key(ctx, 'Tab')
    focused(listener, 'decline', 'push button', t['cancel'])
    key(ctx, 'space')
    check(declined.wait_exit() == 255, 'declining did not end with -1')
    listener.close()
    declined.expect_untouched()

    # A run that leaves two things behind, held at its last step.
    case = Case(ctx, 'leftovers', **NAMES)
    m = case.manifest
    frozen = [os.path.join(m['install_dir'], 'data', 'part1', 'inner', 'file03.dat'),
              m['shortcuts'][0]]
    with case.frozen(frozen):
        holder = case.hold_entry()
        app, listener = confirmation(ctx, case, t)
        key(ctx, 'Return')
        progress_page(ctx, case, app, listener, t)
        case.release(holder)
        folder = m['install_dir']
        leftovers = [folder, frozen[0], frozen[1]]
        completion_page(ctx, case, app, listener, t, lambda n: t['folder_stayed'] % n, leftovers)

        # A few value events, not one per file: one per report that moves
        # the bar (30, 60, 100), the last at 100.
        values = value_events(listener, t)
        check(len(values) == 3 and values[-1] == 100, 'progress value events: %s' % values)
        # Tab follows the screen: the title bar's close, the list, Done.
        for role, name in (('push button', t['close']), ('list', t['list']),
                           ('push button', t['done'])):
            before = time.monotonic()
            key(ctx, 'Tab')
            focused(listener, 'Tab', role, name, after=before)
        key(ctx, 'shift+Tab')
        key(ctx, 'End')
        time.sleep(0.3)
        picture(case, 'completion-focus-on-list')
        check(case.proc.poll() is None, 'the program ended on keys in the list')
        key(ctx, 'Return')
        rc = case.wait_exit()
    # Three items stayed: 1603, seen by a Unix parent as its low byte.
    check(rc == 1603 & 0xFF, 'exit code %d after Return, expected 1603 (%d)\n%s'
          % (rc, 1603 & 0xFF, case.program_log()))
    check(case.mapped_sizes() == [CONFIRM_SIZE, MAIN_SIZE], 'windows shown: %s'
          % case.mapped_sizes())
    m['shortcuts'] = [p for p in m['shortcuts'] if p != frozen[1]]
    case.expect_uninstalled(leftovers=frozen)


def case_chinese(ctx):
    """A clean run in Chinese: what a screen reader says on the completion
    page; keypad Enter closes."""
    t = TEXTS['zh']
    case = Case(ctx, 'chinese', lang='zh_CN.UTF-8', **NAMES)
    app, listener = confirmation(ctx, case, t, lang='zh_CN.UTF-8')
    key(ctx, 'KP_Enter')
    completion_page(ctx, case, app, listener, t, t['clean'])
    check(value_events(listener, t)[-1:] == [100], 'the bar did not reach 100: %s'
          % value_events(listener, t))
    key(ctx, 'KP_Enter')
    rc = case.wait_exit()
    check(rc == 0, 'exit code %d after keypad Enter, expected 0\n%s' % (rc, case.program_log()))
    case.expect_uninstalled()


CASES = {
    'keyboard': case_keyboard,
    'chinese': case_chinese,
}


def with_bus(case):
    def run(ctx):
        with atspi.Session(ctx.x, os.path.join(ctx.work, 'bus')) as bus:
            ctx.bus = bus
            case(ctx)
    return run


def main():
    return harness.linux_main('a11y', __doc__, CASES, kind='e2e', folder='a11y_%s',
                              tools=('xev',), missing=atspi.missing_tools(), context=A11yContext,
                              wrap=with_bus)


if __name__ == '__main__':
    sys.exit(main())
