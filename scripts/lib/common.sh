# Shared by the scripts in scripts/: package setup and build helpers.
# Sourced, not run: what it sets is for the scripts that source it.
# shellcheck disable=SC2034

DOVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
DOVO_JOBS=${DOVO_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Packages the build and the tests need, by purpose.
DOVO_PKGS_BUILD="cmake make g++ pkg-config libgtest-dev libgmock-dev"
DOVO_PKGS_X11="libxcb1-dev libxcb-xfixes0-dev xvfb xauth xclip xsel procps strace"
DOVO_PKGS_WAYLAND="libwayland-dev sway wl-clipboard weston"
DOVO_PKGS_WINDOWS="g++-mingw-w64-x86-64-posix wine wine64 googletest"
# The desktops the end-to-end tests run dovo on, headless, and a GTK 3
# program of the tests' own beside it: KWin, mutter with its Xwayland in a
# D-Bus session, a virtual keyboard for sway. Only scripts/test needs them.
DOVO_PKGS_DESKTOPS="kwin-wayland wayland-utils mutter xwayland dbus x11-utils libgtk-3-dev wtype"
DOVO_PKGS_CHECK="clang libclang-rt-14-dev valgrind shellcheck $DOVO_PKGS_DESKTOPS"
DOVO_PKGS_BENCH="libbenchmark-dev libglib2.0-dev libabsl-dev"
DOVO_PKGS_PACKAGE="dpkg-dev fakeroot lintian file"

log() { printf '== %s\n' "$*" >&2; }

# ensure_packages PKG...: install the missing ones with apt-get when root;
# otherwise only say what is missing.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        log "installing ${missing[*]}"
        if [ -z "${DOVO_APT_UPDATED:-}" ]; then
            apt-get update -qq >/dev/null || true
            DOVO_APT_UPDATED=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    else
        log "missing packages (run as root to install): ${missing[*]}"
        return 1
    fi
}

# configure_build DIR [cmake args...]: configure and build into DIR (only
# the target DOVO_BUILD_TARGET, when set).
configure_build() {
    local dir=$1
    shift
    cmake -S "$DOVO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${DOVO_BUILD_TYPE:-RelWithDebInfo}" \
        -DDOVO_WERROR=ON "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$DOVO_JOBS" ${DOVO_BUILD_TARGET:+--target "$DOVO_BUILD_TARGET"} \
        >"$dir.build.log" 2>&1 || {
        grep -E 'error|warning|Error' "$dir.build.log" | head -50
        tail -20 "$dir.build.log"
        return 1
    }
}
