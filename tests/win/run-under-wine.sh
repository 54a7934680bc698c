#!/bin/sh
# Runs a cross-compiled test program under Wine, in a Wine prefix of its own.
#
#   run-under-wine.sh --arch i686|x86_64 --prefix DIR [--template DIR]
#                     [--path DIR] [--qtest] [--display] [--expect CODE]
#                     [--missing WHAT]
#                     [--locale LOCALE:ACP]... -- PROGRAM.exe [ARG]...
#
# --template names a Wine prefix made once (wineboot) and copied afresh into
# --prefix for each run, so every test starts from the same clean Windows.
# --path puts a folder (the program folder with the DLLs) on Wine's PATH.
# --qtest has a Qt test write its log to a file, printed afterwards: Wine
# loses what the program's C runtime still buffers for a pipe at exit.
# --display keeps DISPLAY, for a GUI program on the caller's X server;
# --expect names the exit code that counts as passed (default 0).
# --prepare only makes the prefix (and checks that the loader runs here):
# no program is given, and the caller then runs its own commands in it.
# --missing names a tool the build did not find; the test then fails, as
# scripts/bootstrap --tests installs every one of them.
# Each --locale runs the program once with LANG and LC_ALL set to LOCALE and the
# arguments --acp ACP appended. Wine takes the ANSI code page from the locale's
# name, but the encoding of Unix file names from the C library's locale: a
# locale that is not installed would make non-ASCII file names unusable, so
# every locale but C.UTF-8 is compiled with localedef beside the prefix and
# reached through LOCPATH.
# Exit code 77 means skipped (SKIP_RETURN_CODE of the CTest registration):
# only where the machine cannot execute the 32-bit loader.
set -u

arch= prefix= missing= locales= template= dllpath= qtest=0 keep_display=0 expect=0 prepare=0
while [ $# -gt 0 ]; do
    case $1 in
        --arch) arch=$2; shift 2 ;;
        --prefix) prefix=$2; shift 2 ;;
        --template) template=$2; shift 2 ;;
        --path) dllpath=$2; shift 2 ;;
        --qtest) qtest=1; shift ;;
        --display) keep_display=1; shift ;;
        --expect) expect=$2; shift 2 ;;
        --prepare) prepare=1; shift ;;
        --missing) missing=$2; shift 2 ;;
        --locale) locales="$locales $2"; shift 2 ;;
        --) shift; break ;;
        *) echo "run-under-wine.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ -n "$arch" ] && [ -n "$prefix" ] && { [ $# -ge 1 ] || [ $prepare -eq 1 ]; } \
    || { echo "run-under-wine.sh: bad usage" >&2; exit 2; }

skip() {
    echo "SKIP: $*"
    exit 77
}

[ -z "$missing" ] || { echo "FAIL: $missing was not found when the build was configured (scripts/bootstrap --tests installs it)"; exit 1; }

# True unless the kernel refuses to execute the program at all (ENOEXEC, as a
# kernel without 32-bit support does for the i386 loader). Any other failure
# is left to the run, which then fails: only "cannot run here" may skip.
executable_here() {
    python3 - "$1" <<'EOF'
import errno, subprocess, sys
try:
    subprocess.run([sys.argv[1], '--version'], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
except OSError as e:
    sys.exit(3 if e.errno == errno.ENOEXEC else 0)
except subprocess.TimeoutExpired:
    pass
EOF
    [ $? -ne 3 ]
}

# Debian keeps the loaders in /usr/lib/wine; /usr/bin/wine picks one of them.
# UNINSTALLER_WINE32_LOADER replaces the 32-bit loader (the skip test uses it).
case $arch in
    i686)
        loader=${UNINSTALLER_WINE32_LOADER:-}
        [ -z "$loader" ] && [ -x /usr/lib/wine/wine ] && loader=/usr/lib/wine/wine
        [ -z "$loader" ] && [ ! -d /usr/lib/wine ] && loader=$(command -v wine || true)
        [ -n "$loader" ] || { echo "FAIL: 32-bit Wine is not installed (dpkg --add-architecture i386; apt-get install wine32)"; exit 1; }
        executable_here "$loader" \
            || skip "this machine cannot execute 32-bit programs (the kernel refuses $loader: Exec format error)"
        ;;
    x86_64)
        loader=
        [ -x /usr/lib/wine/wine64 ] && loader=/usr/lib/wine/wine64
        [ -z "$loader" ] && loader=$(command -v wine64 || true)
        [ -n "$loader" ] || { echo "FAIL: 64-bit Wine is not installed (apt-get install wine64)"; exit 1; }
        ;;
    *) echo "run-under-wine.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server=$(command -v wineserver || true)

program=${1:-}
[ $# -gt 0 ] && shift
[ $prepare -eq 1 ] || [ -f "$program" ] || { echo "FAIL: $program was not built"; exit 1; }

WINEDEBUG=-all
# No Mono or Gecko installers when the prefix is created.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG WINEDLLOVERRIDES
# Console programs open no window, with or without an X server.
unset WAYLAND_DISPLAY
if [ $keep_display -eq 0 ]; then
    saved_display=
    unset DISPLAY
else
    saved_display=${DISPLAY:-}
    unset DISPLAY
fi

# A prefix takes 1.3 GB, nearly all of it Wine's own programs and libraries
# below C:\windows, which nothing run here writes to: those are shared with
# the template through hard links. Everything else (the registry, win.ini,
# the drive's other folders) is a copy of the prefix's own, so that some sixty
# prefixes of one test run take a few GB, not eighty.
copy_prefix() { # template prefix
    cp -a --link "$1" "$2" || return 1
    find "$2" -type f -links +1 \( ! -path "$2/drive_c/windows/*" -o ! \( \
            -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' -o -iname '*.ocx' \
            -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.vxd' -o -iname '*.tlb' -o -iname '*.nls' \) \) \
        -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f" || exit 1; done' sh {} +
}

if [ -n "$template" ]; then
    mkdir -p "$(dirname "$template")" || exit 1
    # One run makes the template; the others wait for it.
    (
        flock 9
        if [ ! -f "$template/.complete" ]; then
            rm -rf "$template" "$template.home"
            # A home of its own: what Wine writes there (menu entries) stays
            # beside the prefix.
            mkdir -p "$template.home"
            HOME=$template.home WINEPREFIX=$template "$loader" wineboot -i >/dev/null 2>&1
            WINEPREFIX=$template "$server" -w
            [ -f "$template/system.reg" ] || { echo "FAIL: wineboot made no prefix in $template"; exit 1; }
            # A program that crashes prints Wine's backtrace and ends, rather
            # than wait behind a crash dialog until the test times out.
            HOME=$template.home WINEPREFIX=$template "$loader" reg add 'HKCU\Software\Wine\WineDbg' \
                /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 \
                || { echo "FAIL: cannot set up Wine's debugger in $template"; exit 1; }
            WINEPREFIX=$template "$server" -w
            # Wine links the profile's Desktop, Documents... to the home
            # folder: folders of the prefix instead, so that nothing a test
            # stages or removes there can reach outside it.
            for link in "$template"/drive_c/users/*/*; do
                [ -L "$link" ] || continue
                rm -f "$link" && mkdir "$link" || { echo "FAIL: cannot replace the link $link"; exit 1; }
            done
            touch "$template/.complete"
        fi
    ) 9>"$template.lock" || exit 1
    rm -rf "$prefix"
    copy_prefix "$template" "$prefix" || { echo "FAIL: cannot copy the prefix $template"; exit 1; }
fi
# The template is made without a display; the program may have one.
[ -n "$saved_display" ] && { DISPLAY=$saved_display; export DISPLAY; }
mkdir -p "$prefix" "$prefix.home" || exit 1
WINEPREFIX=$(cd "$prefix" && pwd)
HOME=$WINEPREFIX.home
export WINEPREFIX HOME

# A Unix path as Wine names it: the root is drive Z:.
winpath() {
    printf 'Z:%s' "$1" | tr '/' '\\'
}
[ $prepare -eq 1 ] && exit 0
if [ -n "$dllpath" ]; then
    WINEPATH=$(winpath "$(cd "$dllpath" && pwd)")
    export WINEPATH
fi

status=0
log=$WINEPREFIX/qtest.log
run() {
    echo "== $loader $(basename "$program") $* (LANG=$LANG)"
    if [ $qtest -eq 1 ]; then
        rm -f "$log"
        "$loader" "$program" "$@" -o "$(winpath "$log"),txt"
        rc=$?
        [ -f "$log" ] && cat "$log"
    else
        "$loader" "$program" "$@"
        rc=$?
    fi
    echo "== exit code $rc"
    [ $rc -eq "$expect" ] || status=1
}

localedir=$WINEPREFIX-locales
use_locale() {
    LANG=$1 LC_ALL=$1
    export LANG LC_ALL
    unset LOCPATH
    [ "$1" = C.UTF-8 ] && return 0
    if [ ! -d "$localedir/$1" ]; then
        command -v localedef >/dev/null 2>&1 || { echo "FAIL: localedef is not installed (apt-get install locales)"; exit 1; }
        [ -f "/usr/share/i18n/locales/${1%%.*}" ] || { echo "FAIL: no locale source for $1 (apt-get install locales)"; exit 1; }
        mkdir -p "$localedir"
        localedef -i "${1%%.*}" -f "${1#*.}" "$localedir/$1" || { echo "FAIL: localedef $1"; exit 1; }
    fi
    LOCPATH=$localedir
    export LOCPATH
}

# Settle every locale before the first run, so a skip never follows a result.
for entry in $locales; do
    use_locale "${entry%%:*}"
done

if [ -z "$locales" ]; then
    use_locale C.UTF-8
    run "$@"
else
    for entry in $locales; do
        use_locale "${entry%%:*}"
        run "$@" --acp "${entry##*:}"
    done
fi

# Ends whatever the test left running in its own prefix, and that prefix's server.
[ -n "$server" ] && "$server" -k >/dev/null 2>&1
exit $status
