"""The accessibility tree of a program on a private X server, as a screen
reader sees it: a D-Bus session bus, the AT-SPI bus beside it, and pyatspi.

Qt's Linux bridge looks for the AT-SPI bus on the X root window first (the
AT_SPI_BUS property) and asks the session bus only then; the second way
races with the bus launcher, so the address is published on the root window
before the program starts. The X server runs with -noreset (xsession), so the
property stays while programs come and go.

pyatspi comes with Debian's python3 (python3-pyatspi); a runner started by
another interpreter calls reexec_with_system_python() first.
"""

import os
import re
import subprocess
import sys
import time

from . import xsession as xs

SYSTEM_PYTHON = '/usr/bin/python3'
BUS_LAUNCHER = '/usr/libexec/at-spi-bus-launcher'


def reexec_with_system_python():
    """Run the calling script under Debian's python3 when pyatspi is not
    importable here (another python3 earlier on PATH)."""
    try:
        import pyatspi  # noqa: F401
        return
    except ImportError:
        pass
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) \
            and os.path.exists(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)


def missing_tools():
    missing = [t for t in ('dbus-daemon', 'dbus-send', 'xprop')
               if not _which(t)]
    if not os.path.exists(BUS_LAUNCHER):
        missing.append('at-spi2-core')
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append('python3-pyatspi')
    return missing


def _which(tool):
    return any(os.access(os.path.join(d, tool), os.X_OK)
               for d in os.environ.get('PATH', '/usr/bin:/bin').split(':'))


class Session:
    """A session bus and the AT-SPI bus for one X server."""

    def __init__(self, server, folder):
        self.server = server
        self.folder = folder
        self.children = []
        self.bus = None
        self.session_address = None
        self.a11y_address = None

    def __enter__(self):
        self.bus = xs.SessionBus(self.folder, self.server.env()).__enter__()
        self.session_address = self.bus.address
        if not self.session_address:
            raise xs.XError('no dbus-daemon for the session bus')
        env = self.env()
        launcher = subprocess.Popen([BUS_LAUNCHER, '--launch-immediately'], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.children.append(launcher)

        def address():
            r = subprocess.run(['dbus-send', '--session', '--print-reply', '--dest=org.a11y.Bus',
                                '/org/a11y/bus', 'org.a11y.Bus.GetAddress'],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            m = re.search(r'string "([^"]+)"', r.stdout.decode())
            return m.group(1) if m else None
        self.a11y_address = xs.wait_for(address, 'the AT-SPI bus')
        self.server.run('xprop', '-root', '-f', 'AT_SPI_BUS', '8s', '-set', 'AT_SPI_BUS',
                        self.a11y_address)
        # What a screen reader does when it starts: accessibility is on.
        for prop in ('IsEnabled', 'ScreenReaderEnabled'):
            subprocess.run(['dbus-send', '--session', '--dest=org.a11y.Bus', '--print-reply',
                            '/org/a11y/bus', 'org.freedesktop.DBus.Properties.Set',
                            'string:org.a11y.Status', 'string:' + prop, 'variant:boolean:true'],
                           env=env, stdout=subprocess.DEVNULL, check=True)
        # pyatspi reads these when it first connects.
        os.environ['DISPLAY'] = self.server.display
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = self.session_address
        os.environ['AT_SPI_BUS_ADDRESS'] = self.a11y_address
        return self

    def __exit__(self, *exc):
        for p in reversed(self.children):
            if p.poll() is None:
                xs.terminate(p)
        if self.bus:
            self.bus.__exit__()

    def env(self):
        env = self.server.env()
        env['DBUS_SESSION_BUS_ADDRESS'] = self.session_address
        return env


# --- reading the tree --------------------------------------------------------

def pump():
    """Deliver the events that have arrived (pyatspi runs on GLib's loop)."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def application(pid, timeout=xs.WAIT):
    """The accessible application of a process."""
    import pyatspi

    def find():
        pump()
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None
    return xs.wait_for(find, 'process %d on the AT-SPI bus' % pid, timeout)


def states(acc):
    import pyatspi
    s = acc.getState()
    return [name for name, state in (('focusable', pyatspi.STATE_FOCUSABLE),
                                     ('focused', pyatspi.STATE_FOCUSED),
                                     ('showing', pyatspi.STATE_SHOWING),
                                     ('default', pyatspi.STATE_IS_DEFAULT),
                                     ('active', pyatspi.STATE_ACTIVE))
            if s.contains(state)]


def node(acc):
    """One accessible as a dict: role, name, description, states, value."""
    d = {'role': acc.getRoleName(), 'name': acc.name or '',
         'description': acc.description or '', 'states': states(acc), 'acc': acc}
    try:
        value = acc.queryValue()
        d['value'] = (value.currentValue, value.minimumValue, value.maximumValue)
    except NotImplementedError:
        pass
    return d


def walk(acc, showing_only=True, depth=0, out=None):
    """The tree below acc, depth first in the bridge's order, as (depth, node)
    pairs; with showing_only, what is on screen now."""
    import pyatspi
    if out is None:
        out = []
    n = node(acc)
    if showing_only and depth > 0 and not acc.getState().contains(pyatspi.STATE_SHOWING):
        return out
    out.append((depth, n))
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, showing_only, depth + 1, out)
    return out


def describe(tree):
    """The tree as indented lines: role "name" [description] (value) states."""
    lines = []
    for depth, n in tree:
        text = '%s%s "%s"' % ('  ' * depth, n['role'], n['name'])
        if n['description']:
            text += ' [%s]' % n['description']
        if 'value' in n:
            text += ' (value %g of %g..%g)' % n['value']
        if n['states']:
            text += ' {%s}' % ', '.join(s for s in n['states'] if s != 'showing')
        lines.append(text)
    return '\n'.join(lines)


class Listener:
    """Records the events of one process: (type, role, name, description, detail)."""

    def __init__(self, pid, kinds):
        import pyatspi
        self.pid = pid
        self.kinds = kinds
        self.events = []
        self.registry = pyatspi.Registry
        for kind in kinds:
            self.registry.registerEventListener(self._on_event, kind)
        pump()

    def _on_event(self, event):
        try:
            source = event.source
            if source.get_process_id() != self.pid:
                return
            value = None
            if event.type.startswith('object:property-change:accessible-value'):
                value = source.queryValue().currentValue
            self.events.append({'type': event.type, 'role': source.getRoleName(), 'value': value,
                                'name': source.name or '', 'description': source.description or '',
                                'detail1': event.detail1, 'source': source, 'time': time.monotonic()})
        except Exception:
            pass

    def close(self):
        for kind in self.kinds:
            self.registry.deregisterEventListener(self._on_event, kind)

    def wait(self, predicate, what, timeout=xs.WAIT):
        def probe():
            pump()
            for e in self.events:
                if predicate(e):
                    return e
            return None
        return xs.wait_for(probe, what, timeout)
