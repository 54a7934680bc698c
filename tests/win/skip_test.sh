#!/bin/sh
# The 32-bit Wine runs may skip only where the kernel cannot execute a 32-bit
# program; a loader that runs and fails must fail the test. Both are shown
# with stand-in loaders: a file the kernel refuses (Exec format error) and a
# script that runs and exits 1.
set -u
runner=$(dirname "$0")/run-under-wine.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'MZ not a program' >"$work/program.exe"
head -c 64 /dev/urandom | tr -d '#' >"$work/refused"
printf '\177ELF\001\001\001' | dd of="$work/refused" conv=notrunc status=none
chmod +x "$work/refused"
printf '#!/bin/sh\nexit 1\n' >"$work/fails"
chmod +x "$work/fails"

status=0
expect() { # expected-code loader
    out=$(UNINSTALLER_WINE32_LOADER=$2 sh "$runner" --arch i686 --prefix "$work/prefix" -- "$work/program.exe" 2>&1)
    rc=$?
    echo "$out" | sed 's/^/  | /'
    if [ "$rc" -ne "$1" ]; then
        echo "FAIL: loader $(basename "$2") gave exit code $rc, expected $1"
        status=1
    fi
}
expect 77 "$work/refused"
echo "$out" | grep -q '^SKIP: this machine cannot execute 32-bit programs' \
    || { echo "FAIL: the skip gave no reason"; status=1; }
expect 1 "$work/fails"
[ $status -eq 0 ] && echo "PASS"
exit $status
