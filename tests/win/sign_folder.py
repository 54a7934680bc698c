#!/usr/bin/env python3
"""A maker signs the shipped folder, and the signed program still runs.

    sign_folder.py --arch ARCH --runner run-under-wine.sh --template DIR
                   --work DIR --finish cmake/finish-folder.cmake [--missing WHAT] FOLDER

Makes a throwaway code-signing certificate on the spot, signs a copy of the
folder with the build's own signing step (the certificate and its password
handed over in the environment, as a maker does), and checks that
osslsigncode accepts the signatures of Uninstall.exe and Varnel.dll against
that certificate, that it refuses the unsigned files and a signed file with
one byte changed, that the password was left nowhere in the folder, and that
the signed folder, zipped, runs under Wine (folder_smoke.py).
"""

import argparse
import os
import shutil
import subprocess
import sys
import zipfile

from support import harness

HERE = os.path.dirname(os.path.realpath(__file__))
SIGNED = ('Uninstall.exe', 'Varnel.dll')
PASSWORD = 'throwaway-Pa55'


def run(*cmd, env=None):
    return subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, env=env)


def verify(cert, path):
    r = run('osslsigncode', 'verify', '-CAfile', cert, '-in', path)
    return r.returncode == 0 and 'Signature verification: ok' in r.stdout, r.stdout


def main():
    ap = harness.wine_arguments(argparse.ArgumentParser())
    ap.add_argument('--work', required=True)
    ap.add_argument('--finish', required=True)
    ap.add_argument('folder')
    args = ap.parse_args()
    rc = harness.wine_failure('sign-folder', args, 'openssl', 'osslsigncode', 'cmake')
    if rc:
        return rc

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    key, cert, p12 = (os.path.join(args.work, n) for n in ('key.pem', 'cert.pem', 'signer.p12'))
    for cmd in (['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key,
                 '-out', cert, '-days', '2', '-subj', '/CN=Uninstaller test signer',
                 '-addext', 'extendedKeyUsage=codeSigning'],
                ['openssl', 'pkcs12', '-export', '-inkey', key, '-in', cert, '-out', p12,
                 '-passout', 'pass:' + PASSWORD]):
        r = run(*cmd)
        if r.returncode != 0:
            print(r.stdout)
            print('FAIL: could not make the throwaway certificate')
            return 1

    folder = os.path.join(args.work, 'Uninstaller')
    shutil.copytree(args.folder, folder)
    errors = []
    for name in SIGNED:
        ok, _ = verify(cert, os.path.join(folder, name))
        if ok:
            errors.append('%s verifies before it was signed' % name)

    env = dict(os.environ, UNINSTALLER_SIGN_PKCS12=p12, UNINSTALLER_SIGN_PASSWORD=PASSWORD)
    env.pop('UNINSTALLER_SIGN_TIMESTAMP', None)
    r = run('cmake', '-DFOLDER=' + folder, '-DSIGN_ONLY=ON', '-P', args.finish, env=env)
    print(r.stdout)
    if r.returncode != 0:
        print('FAIL: the signing step failed')
        return 1

    for name in SIGNED:
        ok, out = verify(cert, os.path.join(folder, name))
        print('%s: %s' % (name, 'signature ok' if ok else 'NOT verified'))
        if not ok:
            print(out)
            errors.append('%s does not verify after signing' % name)
    tampered = os.path.join(args.work, 'tampered.dll')
    shutil.copy(os.path.join(folder, 'Varnel.dll'), tampered)
    with open(tampered, 'r+b') as f:
        f.seek(os.path.getsize(tampered) // 3)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0xFF]))
    if verify(cert, tampered)[0]:
        errors.append('a signed file with one byte changed still verifies')
    for root, _dirs, names in os.walk(args.work):
        for n in names:
            path = os.path.join(root, n)
            if n.startswith('.sign-'):
                errors.append('the password file %s was left behind' % path)
    if errors:
        for e in errors:
            print('FAIL: ' + e)
        return 1

    # The signed folder, zipped as shipped, still starts, warns and ends.
    zip_path = os.path.join(args.work, 'signed.zip')
    with zipfile.ZipFile(zip_path, 'w', zipfile.ZIP_DEFLATED) as z:
        for root, _dirs, names in os.walk(folder):
            for n in names:
                path = os.path.join(root, n)
                z.write(path, os.path.join('Uninstaller', os.path.relpath(path, folder)))
    r = subprocess.run([sys.executable, os.path.join(HERE, 'folder_smoke.py'), '--arch', args.arch,
                        '--runner', args.runner, '--template', args.template,
                        '--work', os.path.join(args.work, 'runs'), zip_path])
    if r.returncode == 0:
        print('PASS: signed, verified, and the signed program runs')
    return r.returncode


if __name__ == '__main__':
    sys.exit(main())
