#!/usr/bin/env python3
"""Checks the Windows program folder a product maker ships, and its zip.

    check_folder.py --arch ARCH [--missing WHAT] FOLDER ZIP

The folder must hold the program, the widget library, the style sheet, the
translations and the Qt plugins the program loads at run time; every DLL that
one of its programs or libraries imports (objdump -p) must lie in the folder
unless Windows itself provides it; every program file must be built for ARCH;
nothing for tests only may be shipped; every program file must be stripped,
its debug information kept apart in Uninstaller-debug/ beside the folder and
linked from the file; the zip must hold the same files. It prints the sizes of
the folder and the zip.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

REQUIRED = [
    'Uninstall.exe', 'Varnel.dll', 'rcc/guiresource.rcc',
    'translations/uninstaller_en.qm', 'translations/uninstaller_zh.qm',
    'translations/varnel_en.qm', 'translations/varnel_zh.qm',
    'platforms/qwindows.dll', 'imageformats/qsvg.dll',
]
# Loaded by name at run time, never imported: kept in the list above.
FORBIDDEN = re.compile(r'(?i)(^|/)(qt5test\.dll|tst_[^/]*|.*\.(a|o|obj|pdb|cmake))$')
# DLLs that every Windows has (the folder must not ship them).
SYSTEM = {
    'advapi32.dll', 'comdlg32.dll', 'crypt32.dll', 'd3d9.dll', 'd3d11.dll', 'dwmapi.dll',
    'dwrite.dll', 'dxgi.dll', 'gdi32.dll', 'imm32.dll', 'kernel32.dll', 'mpr.dll',
    'msvcrt.dll', 'netapi32.dll', 'ntdll.dll', 'ole32.dll', 'oleaut32.dll', 'setupapi.dll',
    'shell32.dll', 'shlwapi.dll', 'user32.dll', 'userenv.dll', 'uxtheme.dll', 'version.dll',
    'winmm.dll', 'winspool.drv', 'ws2_32.dll', 'wtsapi32.dll', 'd2d1.dll', 'comctl32.dll',
}
FORMAT = {'i686': 'pei-i386', 'x86_64': 'pei-x86-64'}


def fail(message):
    print('FAIL: %s' % message)
    return 1


def files_below(folder):
    out = []
    for root, _dirs, names in os.walk(folder):
        for name in names:
            out.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, '/'))
    return sorted(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--arch', required=True, choices=sorted(FORMAT))
    ap.add_argument('--missing', default='')
    ap.add_argument('folder')
    ap.add_argument('zip')
    args = ap.parse_args()
    if args.missing:
        return fail('%s was not there when the build was configured '
                    '(scripts/bootstrap --tests provides it)' % args.missing)
    objdump = shutil.which('%s-w64-mingw32-objdump' % args.arch)
    if not objdump:
        return fail('%s-w64-mingw32-objdump is not installed (binutils-mingw-w64)' % args.arch)
    if not os.path.isdir(args.folder):
        return fail('%s was not made (target windows_folder)' % args.folder)

    errors = []
    files = files_below(args.folder)
    print('%d files in %s' % (len(files), args.folder))
    for f in files:
        print('  ' + f)
    present = {f.lower() for f in files}
    top_level = {f.lower() for f in files if '/' not in f}
    for f in REQUIRED:
        if f.lower() not in present:
            errors.append('%s is missing' % f)
    for f in files:
        if FORBIDDEN.search(f):
            errors.append('%s does not belong in the shipped folder' % f)

    for f in files:
        if not f.lower().endswith(('.exe', '.dll')):
            continue
        path = os.path.join(args.folder, f)
        dump = subprocess.run([objdump, '-p', path], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, universal_newlines=True).stdout
        fmt = re.search(r'file format (\S+)', dump)
        if not fmt or fmt.group(1) != FORMAT[args.arch]:
            errors.append('%s is %s, not %s' % (f, fmt.group(1) if fmt else 'unreadable',
                                                 FORMAT[args.arch]))
        for dll in re.findall(r'DLL Name: (\S+)', dump):
            low = dll.lower()
            if low in top_level or low in SYSTEM or low.startswith('api-ms-win-'):
                continue
            errors.append('%s imports %s, which the folder lacks' % (f, dll))
        sections = subprocess.run([objdump, '-h', path], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, universal_newlines=True).stdout
        if re.search(r'\s\.debug_', sections):
            errors.append('%s carries debug information' % f)
        debug = os.path.join(os.path.dirname(os.path.abspath(args.folder)), 'Uninstaller-debug',
                             f + '.debug')
        if not os.path.isfile(debug):
            errors.append('%s has no debug file kept apart (%s)' % (f, debug))
        elif not re.search(r'\s\.gnu_debuglink\s', sections):
            errors.append('%s does not name its debug file' % f)
        if f == 'Uninstall.exe':
            if not re.search(r'Subsystem\s+0+2\s', dump):
                errors.append('Uninstall.exe is not a GUI-subsystem program')
            if not re.search(r'Resource Directory', dump):
                errors.append('Uninstall.exe carries no resources (icon, manifest)')

    if not os.path.isfile(args.zip):
        errors.append('%s was not made' % args.zip)
    else:
        folder_size = sum(os.path.getsize(os.path.join(args.folder, f)) for f in files)
        print('folder %.1f MB, zip %.1f MB' % (folder_size / 1e6, os.path.getsize(args.zip) / 1e6))
        with zipfile.ZipFile(args.zip) as z:
            zipped = sorted(n[len('Uninstaller/'):] for n in z.namelist()
                            if n.startswith('Uninstaller/') and not n.endswith('/'))
        if zipped != files:
            errors.append('the zip differs from the folder: %s'
                          % sorted(set(zipped) ^ set(files)))

    for e in errors:
        print('FAIL: ' + e)
    if errors:
        return 1
    print('PASS: the folder holds what its programs import, for %s' % args.arch)
    return 0


if __name__ == '__main__':
    sys.exit(main())
