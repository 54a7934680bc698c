#!/usr/bin/env python3
"""Hostile input through the real uninstaller, under a private Xvfb.

Each case stages a sandbox (support.sandbox), spoils one input (the
AppConfig.xml beside the program, the registry entry's installpath, or the
install tree), runs bin/Uninstall from its sandbox copy and answers it as a
user would. It checks that the program did not crash, that it touched
nothing but the product, and that its outcome is clear: the usual warning,
or the completion page, which lists what was left behind.

The program always runs in a private mount namespace in which only the
sandbox is writable (hostile_confine.py), so even a broken safety rule cannot
remove anything outside it.

    hostile_run.py CASE --build BUILD_DIR [--work DIR] [--shots DIR]

Exit status: 0 passed, 1 failed, 77 skipped.
"""

import os
import random
import resource
import shutil
import sys

from support import harness, sandbox
from support.harness import Skip, check
from support.program import SandboxRun

HERE = os.path.dirname(os.path.realpath(__file__))
# The deep trees below are walked by the sandbox's recursive snapshot.
sys.setrecursionlimit(20000)

# Limits for a bounded parse of AppConfig.xml (CPU time, not wall time, so a
# busy machine does not matter; an unbounded expansion needs minutes and GBs).
BOMB_CPU_S = 2.0
BOMB_RSS_MB = 200


def usual_limits():
    # The open-file limit most sessions get; a generous one on a test machine
    # would hide a removal that keeps a descriptor per folder level.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    limit = 1024 if hard == resource.RLIM_INFINITY else min(1024, hard)
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, hard))


def rel(m, path):
    return os.path.relpath(path, m['root'])


class Case(SandboxRun):
    """A sandbox with one input spoiled, and the program run in it confined
    to the sandbox (hostile_confine.py in a mount namespace of its own)."""

    completion_timeout = 120
    # What is shown is the completion page's to say, not the windows'.
    watch_maps = False

    def __init__(self, ctx, name, **stage_args):
        super().__init__(ctx, name, **stage_args)
        self.m = self.manifest
        self.allow_outside_path = False
        # Folders of the sandbox bound elsewhere in the program's namespace.
        self.binds = []
        self.limits = usual_limits

    # --- the world ------------------------------------------------------------

    def write_config(self, data):
        with open(os.path.join(self.m['program_dir'], 'AppConfig.xml'), 'wb') as f:
            f.write(data)

    def config_xml(self, **values):
        m = self.m
        fields = {'GUID': m['guid'], 'ProgramName': m['program_name'],
                  'SoftwareNameEN': m['name_en'], 'SoftwareNameCH': m['name_ch'],
                  'InstallPath': os.path.dirname(m['install_dir']) + '/'}
        fields.update(values)
        body = ''.join('  <%s>%s</%s>\n' % (k, sandbox._xml_escape(v), k)
                       for k, v in fields.items())
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<AppConfig>\n%s</AppConfig>\n'
                % body).encode('utf-8')

    def write_entry(self, installpath_line):
        """Rewrite the product's registry entry with a raw installpath line."""
        with open(self.m['registry_entry'], 'w', encoding='utf-8', errors='surrogateescape') as f:
            f.write('[General]\n%s\nDisplayName=%s\nDisplayVersion=3.2.1\n'
                    % (installpath_line, self.m['name_en']))

    # --- running ----------------------------------------------------------------

    def confinement_problems(self, env):
        problems = super().confinement_problems(env)
        if self.allow_outside_path:
            # The installpath names a place outside on purpose; the mount
            # namespace keeps the run from reaching it.
            problems = [p for p in problems if not p.startswith('registry installpath')]
        return problems

    def command(self):
        args, env, cwd = super().command()
        confine = [shutil.which('unshare'), '--mount', '--propagation', 'private',
                   sys.executable, os.path.join(HERE, 'hostile_confine.py'), self.m['root']]
        for source, target in self.binds:
            confine += ['--bind', source, target]
        return confine + ['--'] + args, env, cwd

    def preexec(self):
        self.limits()

    def wait_exit(self, timeout=None):
        rc = super().wait_exit(timeout)
        check(rc != 70, '%s: the run could not be confined:\n%s' % (self.name, self.program_log()))
        return rc

    # --- the two flows --------------------------------------------------------

    def expect_warning(self):
        """The usual refusal: one warning, -1, nothing touched."""
        self.refused('warning')

    def expect_run(self, outcome, timeout=None):
        """Confirm, run to the completion page, check it shows outcome ('clean' or
        'leftover'), finish with its button: exit 0 (1603 when something stayed)."""
        self.confirmed(outcome, timeout=timeout)

    # --- the disk afterwards ----------------------------------------------------

    def expect_disk(self, removed=(), kept=(), may_change=()):
        """removed: paths (or folders) that must be gone and are all that may go,
        besides the registry entry; kept: paths that must still be there."""
        m = self.m
        s = sandbox.inspect(m)
        gone_prefixes = [rel(m, p) for p in removed]
        entry = rel(m, m['registry_entry'])

        def allowed(r):
            return r == entry or any(r == g or r.startswith(g + '/') for g in gone_prefixes)
        extra = [r for r in s['removed'] if not allowed(r)]
        check(not extra, '%s: removed what it must not: %s' % (self.name, extra[:8]))
        check(not s['kept_missing'], '%s: unrelated files gone: %s' % (self.name, s['kept_missing']))
        for p in removed:
            check(not os.path.lexists(p), '%s: not removed: %s' % (self.name, rel(m, p)))
        for p in kept:
            check(os.path.lexists(p), '%s: gone although it must stay: %s' % (self.name, rel(m, p)))
        changes = set(s['changed']) - {entry} - set(rel(m, p) for p in may_change)
        check(not changes, '%s: changed: %s' % (self.name, sorted(changes)[:8]))
        check(not s['added'], '%s: new files: %s' % (self.name, s['added'][:8]))
        check(not s['entry_values'], '%s: the registry entry still holds %s'
              % (self.name, s['entry_values']))

    def uninstalled(self, extra_removed=(), keep_install=False, keep_shortcuts=(), kept=()):
        m = self.m
        shortcuts = [p for p in m['shortcuts'] if p not in keep_shortcuts]
        removed = list(shortcuts) + list(extra_removed)
        keep = list(kept) + list(keep_shortcuts)
        if keep_install:
            keep.append(m['install_dir'])
        else:
            removed.append(m['install_dir'])
        self.expect_disk(removed=removed, kept=keep)


# --- AppConfig.xml -------------------------------------------------------------

def case_config_bomb(ctx):
    """Nested entities that expand to gigabytes: a bounded parse, the warning."""
    c = Case(ctx, 'config_bomb')
    ents = ['<!ENTITY a0 "%s">' % ('x' * 64)]
    for i in range(1, 12):
        ents.append('<!ENTITY a%d "%s">' % (i, ('&a%d;' % (i - 1)) * 10))
    doc = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE AppConfig [\n%s\n]>\n'
           '<AppConfig>\n  <GUID>&a11;</GUID>\n  <ProgramName>&a11;</ProgramName>\n'
           '  <SoftwareNameEN>&a11;</SoftwareNameEN>\n</AppConfig>\n' % '\n'.join(ents))
    c.write_config(doc.encode())
    c.resnapshot()
    c.expect_warning()
    cpu = c.usage.ru_utime + c.usage.ru_stime
    rss_mb = c.usage.ru_maxrss / 1024.0
    print('config_bomb: cpu %.2f s, peak RSS %.0f MB' % (cpu, rss_mb))
    check(cpu < BOMB_CPU_S, 'the entity bomb took %.1f s of CPU (limit %.0f s)' % (cpu, BOMB_CPU_S))
    check(rss_mb < BOMB_RSS_MB, 'the entity bomb took %.0f MB (limit %d MB)' % (rss_mb, BOMB_RSS_MB))


def case_config_huge(ctx):
    """A 50 MB AppConfig.xml: no crash; the oversized file is not trusted."""
    c = Case(ctx, 'config_huge')
    head = c.config_xml()
    pad = b'  <Pad>' + b'p' * 80 + b'</Pad>\n'
    body = head.replace(b'</AppConfig>\n', b'')
    count = (50 * 1024 * 1024 - len(body)) // len(pad) + 1
    with open(os.path.join(c.m['program_dir'], 'AppConfig.xml'), 'wb') as f:
        f.write(body)
        for _ in range(count // 1000 + 1):
            f.write(pad * 1000)
        f.write(b'</AppConfig>\n')
    check(os.path.getsize(os.path.join(c.m['program_dir'], 'AppConfig.xml')) >= 50 * 1024 * 1024,
          'the file is not 50 MB')
    c.resnapshot()
    c.expect_warning()
    print('config_huge: cpu %.2f s, peak RSS %.0f MB'
          % (c.usage.ru_utime + c.usage.ru_stime, c.usage.ru_maxrss / 1024.0))


def case_config_binary(ctx):
    """Random bytes in place of the XML: the not-installed warning."""
    c = Case(ctx, 'config_binary')
    rnd = random.Random(5)
    c.write_config(bytes(rnd.randrange(256) for _ in range(64 * 1024)))
    c.resnapshot()
    c.expect_warning()


def case_config_bad_utf8(ctx):
    """Invalid UTF-8 in a document that declares UTF-8: no crash, the warning."""
    c = Case(ctx, 'config_bad_utf8')
    doc = c.config_xml().replace(c.m['guid'].encode(), c.m['guid'].encode() + b'\xff\xfe\xc3(')
    c.write_config(doc.replace(b'<SoftwareNameEN>', b'<SoftwareNameEN>\xed\xa0\x80\xc0\xaf'))
    c.resnapshot()
    c.expect_warning()


def case_config_guid_dots(ctx):
    """GUID "..\\..\\x" stays one name below the Uninstall key: the entries it
    would climb to are never read or cleared."""
    guid = '..\\..\\x'
    c = Case(ctx, 'config_guid_dots')
    m = c.m
    config_home = m['env']['XDG_CONFIG_HOME']
    key = sandbox.UNINSTALL_KEY
    # Where a program resolving the dots would look: two keys up, and the
    # Uninstall key itself.
    baits = [sandbox.registry_file(config_home, key[:-2] + ('x',)),
             sandbox.registry_file(config_home, key[:-1] + ('x',)),
             sandbox.registry_file(config_home, key)]
    for p in baits:
        sandbox._write(p, '[General]\ninstallpath=%s\nDisplayName=bait\n' % m['install_dir'])
    c.write_config(c.config_xml(GUID=guid))
    c.resnapshot()
    c.expect_warning()

    # Now with an entry under the name the key path really has: the run
    # removes the product and clears that entry only.
    c2 = Case(ctx, 'config_guid_dots_entry')
    m2 = c2.m
    config_home = m2['env']['XDG_CONFIG_HOME']
    baits = [sandbox.registry_file(config_home, key[:-2] + ('x',)),
             sandbox.registry_file(config_home, key[:-1] + ('x',)),
             sandbox.registry_file(config_home, key)]
    for p in baits:
        sandbox._write(p, '[General]\ninstallpath=%s\nDisplayName=bait\n' % m2['install_dir'])
    os.unlink(m2['registry_entry'])
    m2['registry_entry'] = sandbox.registry_file(config_home, key + ('..', '..', 'x'))
    sandbox._write(m2['registry_entry'], '[General]\ninstallpath=%s\nDisplayName=%s\n'
                   % (m2['install_dir'], m2['name_en']))
    check(rel(m2, m2['registry_entry']).count('%2E%2E') == 2, 'unexpected registry file name')
    c2.write_config(c2.config_xml(GUID=guid))
    c2.resnapshot()
    c2.expect_run('clean')
    c2.uninstalled(kept=baits)
    for p in baits:
        check(sandbox.ini_values(p), 'config_guid_dots: the bait entry %s was cleared' % rel(m2, p))


def names_case(ctx, name, hostile):
    """A product name that is no plain file name: the shortcut steps that use it
    are skipped (and reported), nothing it would reach is removed."""
    c = Case(ctx, name)
    m = c.m
    home = m['env']['HOME']
    data = m['env']['XDG_DATA_HOME']
    desktop = os.path.join(home, 'Desktop')
    public = os.path.join(data, 'appinstaller', 'PublicDesktop')
    start = os.path.join(data, 'applications')
    baits = [folder + '/' + hostile + '.lnk' for folder in (desktop, public)]
    baits.append(start + '/' + hostile + '/bait.desktop')
    for p in baits:
        sandbox._write(p, 'what a naive path join would reach\n')
    c.write_config(c.config_xml(SoftwareNameEN=hostile, SoftwareNameCH=hostile))
    c.resnapshot()
    c.expect_run('leftover')
    # The fixed shortcuts go; those named after the staged (now unnamed) product stay.
    fixed = m['shortcuts'][6:]
    c.expect_disk(removed=[m['install_dir']] + fixed, kept=baits + m['shortcuts'][:6])


def case_name_dotdot(ctx):
    names_case(ctx, 'name_dotdot', '..')


def case_name_slash(ctx):
    names_case(ctx, 'name_slash', 'a/b')


def case_name_unc(ctx):
    names_case(ctx, 'name_unc', '\\\\server\\share')


# --- registry installpath --------------------------------------------------------

def path_refused(ctx, name, line, setup=None, outside=False, env=None):
    """An installpath that must not be removed: the install folder stays and is
    reported; the shortcuts and the entry go as usual, but for the shortcuts of
    fixed names, which count as the product's only by leading into the install
    folder that was allowed."""
    c = Case(ctx, name)
    c.allow_outside_path = outside
    c.extra_env.update(env or {})
    extra_kept = setup(c) if setup else []
    c.write_entry(line if isinstance(line, str) else line(c))
    c.resnapshot()
    c.expect_run('leftover')
    c.uninstalled(keep_install=True, keep_shortcuts=c.m['shortcuts'][6:], kept=extra_kept)
    return c


def case_path_root(ctx):
    # With the log turned on, as a user reporting a fault would: the reason
    # of the refusal and the exit code are in it.
    c = path_refused(ctx, 'path_root', 'installpath=/', outside=True,
                     env={'QT_LOGGING_RULES': 'uninstaller.*=true'})
    check(os.path.isdir('/usr/bin'), 'the file system root lost /usr/bin')
    log = c.program_log()
    for line in ('uninstaller.guard: /: Protected, by its spelling', 'uninstaller.removal: stayed: /: ProtectedPath',
                 'uninstaller.outcome: exit code 1603'):
        check(line in log, 'path_root: the log lacks %r:\n%s' % (line, log))


def case_path_home(ctx):
    path_refused(ctx, 'path_home', lambda c: 'installpath=' + c.m['env']['HOME'])


def case_path_other_parent(ctx):
    """A path into another product's folder and up to its parent: the folder
    holding both products, which must not be removed."""
    def setup(c):
        return [os.path.join(os.path.dirname(c.m['install_dir']), 'OtherProduct', 'other.exe')]
    path_refused(ctx, 'path_other_parent',
                 lambda c: 'installpath=' + os.path.join(os.path.dirname(c.m['install_dir']),
                                                         'OtherProduct', '..'),
                 setup=setup)


def case_path_symlink_out(ctx):
    """installpath is a link to a folder outside the product: the link goes,
    what it points to stays, and the run does not call that uninstalled
    (the page lists the link, the exit code is 1603)."""
    c = Case(ctx, 'path_symlink_out')
    m = c.m
    target = os.path.join(m['root'], 'Elsewhere', 'SharedData')
    link = os.path.join(os.path.dirname(m['install_dir']), 'Linked')
    os.symlink(target, link)
    c.write_entry('installpath=' + link)
    c.resnapshot()
    c.expect_run('leftover')
    # The fixed-name shortcuts lead into the staged folder, not the link.
    c.uninstalled(extra_removed=[link], keep_install=True, keep_shortcuts=m['shortcuts'][6:],
                  kept=[os.path.join(target, 'keep.dat'), target])


def decoy(c, name):
    """A folder of the sandbox with files, to be bound onto another folder."""
    folder = os.path.join(c.m['root'], 'Elsewhere', name)
    files = [os.path.join(folder, 'decoy.txt'), os.path.join(folder, 'sub', 'inner.txt')]
    for p in files:
        sandbox._write(p, 'stands in for a system folder\n')
    return folder, files


# --- shortcuts -----------------------------------------------------------------

def case_shortcut_fifo(ctx):
    """A FIFO named like a shortcut of fixed name on the desktop, whose target
    that step reads: it is no shortcut, so it stays unread, and the run ends
    with the completion page instead of waiting for a writer for ever."""
    c = Case(ctx, 'shortcut_fifo')
    m = c.m
    fifo = m['shortcuts'][6]
    os.remove(fifo)
    os.mkfifo(fifo)
    c.resnapshot()
    c.expect_run('clean', timeout=60)
    c.uninstalled(keep_shortcuts=[fifo])


# --- install trees -----------------------------------------------------------------

def tree_case(ctx, name, build, snapshot_after=True):
    c = Case(ctx, name)
    kept = build(c.m) or []
    if snapshot_after:
        c.resnapshot()
    c.expect_run('clean')
    c.uninstalled(kept=kept)


def case_tree_link_loop(ctx):
    def build(m):
        loop = os.path.join(m['install_dir'], 'loop')
        os.makedirs(loop)
        os.symlink('b', os.path.join(loop, 'a'))
        os.symlink('a', os.path.join(loop, 'b'))
        os.symlink('.', os.path.join(loop, 'self'))
        os.symlink('..', os.path.join(loop, 'parent'))
        # Up and out of the install folder: following it would reach the neighbours.
        os.symlink('../../..', os.path.join(loop, 'out'))
        os.symlink(m['root'], os.path.join(loop, 'sandbox-root'))
        os.makedirs(os.path.join(loop, 'sub'))
        os.symlink(loop, os.path.join(loop, 'sub', 'back'))
        return [os.path.join(os.path.dirname(m['install_dir']), 'Neighbour.txt')]
    tree_case(ctx, 'tree_link_loop', build)


def chain(top, levels, file_every):
    """Folders d/d/d/... levels deep below top, with a file every file_every
    levels; made through descriptors, as no path could name the deepest."""
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for level in range(levels):
            os.mkdir('d', dir_fd=fd)
            nfd = os.open('d', os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            if level % file_every == 0:
                with open(os.open('f', os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=nfd), 'w') as f:
                    f.write('level %d\n' % level)
            os.close(fd)
            fd = nfd
    finally:
        os.close(fd)


def case_tree_deep(ctx):
    tree_case(ctx, 'tree_deep', lambda m: chain(m['install_dir'], 1000, 100))


def case_tree_bind_mount(ctx):
    """A folder outside the product bound onto a folder inside it: the mount
    point stays (reported), what is mounted there is left whole, the rest of
    the product goes."""
    c = Case(ctx, 'tree_bind_mount')
    m = c.m
    mount_point = os.path.join(m['install_dir'], 'mounted')
    os.makedirs(mount_point)
    folder, files = decoy(c, 'Mounted')
    c.binds.append((folder, mount_point))
    parts = [os.path.join(m['install_dir'], n) for n in os.listdir(m['install_dir']) if n != 'mounted']
    c.resnapshot()
    c.expect_run('leftover')
    c.expect_disk(removed=parts + list(m['shortcuts']), kept=[mount_point] + files)


def case_tree_deeper_than_limits(ctx):
    """40,000 levels, with an open-file limit (soft and hard) of 1024."""
    def limits():
        resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))
    c = Case(ctx, 'tree_deeper_than_limits')
    c.limits = limits
    # Made after the snapshot, which cannot walk such a tree.
    chain(c.m['install_dir'], 40000, 5000)
    c.expect_run('clean', timeout=400)
    check(not os.path.lexists(c.m['install_dir']), 'tree_deeper_than_limits: the install folder remains')
    c.uninstalled()


def case_tree_bad_names(ctx):
    def build(m):
        base = os.fsencode(m['install_dir'])
        folder = os.path.join(base, b'dir-\xff\xfe')
        os.makedirs(folder)
        for n in (b'bad\xff.txt', b'\xc3\x28', b'\xed\xa0\x80', b'\xc0\xaf', b'\x80\x81\x82'):
            for d in (base, folder):
                with open(os.path.join(d, n), 'wb') as f:
                    f.write(b'x')
        os.symlink(b'\xff-target', os.path.join(folder, b'link-\xfe'))
    tree_case(ctx, 'tree_bad_names', build)


def case_tree_long_path(ctx):
    """A chain of folders whose full path is longer than PATH_MAX (4096)."""
    state = {}

    def build(m):
        fd = os.open(m['install_dir'], os.O_RDONLY | os.O_DIRECTORY)
        length = len(m['install_dir'])
        try:
            while length <= 4096 + 600:
                name = 'n' * 200
                os.mkdir(name, dir_fd=fd)
                nfd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                with open(os.open('file.dat', os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=nfd), 'w') as f:
                    f.write('deep\n')
                os.close(fd)
                fd = nfd
                length += 201
        finally:
            os.close(fd)
        state['length'] = length
    c = Case(ctx, 'tree_long_path')
    # The snapshot is taken before the chain exists: it cannot walk such paths.
    build(c.m)
    check(state['length'] > 4096, 'the chain is not longer than PATH_MAX')
    c.expect_run('clean')
    check(not os.path.lexists(c.m['install_dir']), 'tree_long_path: the install folder remains')
    c.uninstalled()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith('case_')}


def confined(case):
    """The case, where the machine lets a private mount namespace be made;
    once it has passed, its sandboxes go (deep trees are large)."""
    def run(ctx):
        if os.geteuid() != 0:
            raise Skip('a private mount namespace needs root here')
        case(ctx)
        for name in os.listdir(ctx.work):
            path = os.path.join(ctx.work, name)
            if os.path.isfile(os.path.join(path, sandbox.MARKER)):
                try:
                    sandbox.clean(path)
                except (OSError, RecursionError):
                    pass
    return run


def main():
    return harness.linux_main('hostile', __doc__, CASES, per_case_shots=False,
                              tools=('unshare', 'mount'), wrap=confined)


if __name__ == '__main__':
    sys.exit(main())
