#!/usr/bin/env bash
# The Debian packages on this machine, as a user meets them: scripts/package
# builds them (static, then shared), lintian finds no error in them, dpkg
# installs them, the installed dovo runs, C and C++ programs build against
# the installed headers and library (pkg-config and CMake), and dpkg
# removes them, leaving nothing of them behind.
#
#   run.sh SRC_DIR VERSION CC CXX
#
# It installs into the system, so it needs root; otherwise it is skipped
# (exit 77), as it is when a package of the same name is already installed.
set -euo pipefail
src_dir=$1
export EXPECT_VERSION=$2 CC=$3 CXX=$4
export CONSUMER_DIR=$src_dir/tests/install/consumer
source "$src_dir/tests/install/consumers.sh"
group=package.deb  # named in failures
source "$src_dir/tests/support/checks.sh"
export DOVO_JOBS=${DOVO_JOBS:-4}

[ "$(id -u)" -eq 0 ] || skip "installing the packages needs root"
for tool in dpkg dpkg-deb dpkg-query dpkg-shlibdeps cpack; do
    command -v $tool >/dev/null || skip "$tool is missing (scripts/test installs it as root)"
done
all_packages="dovo libdstr${EXPECT_VERSION%%.*} libdstr-dev"
for p in $all_packages; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        skip "$p is already installed on this machine; the test would replace it"
    fi
done

work=$(mktemp -d)
installed=""
cleanup() {
    # shellcheck disable=SC2086
    [ -z "$installed" ] || dpkg_run --purge $installed >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# dpkg_run ARGS...: dpkg, waiting a bounded time while another dpkg or apt
# holds its lock.
dpkg_run() {
    local try
    for try in $(seq 1 60); do
        if timeout 300 dpkg "$@" >"$work/dpkg.log" 2>&1; then
            return 0
        fi
        grep -q 'lock' "$work/dpkg.log" || { cat "$work/dpkg.log" >&2; return 1; }
        sleep 2
    done
    cat "$work/dpkg.log" >&2
    return 1
}

# check_removed LIST: nothing the packages listed is left, but directories
# that other packages or other files still fill.
check_removed() {
    local path left=0
    while IFS= read -r path; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        if [ -d "$path" ] && [ ! -L "$path" ]; then
            [ -n "$(ls -A "$path")" ] && continue
            dpkg-query -S "$path" >/dev/null 2>&1 && continue
        fi
        echo "left behind: $path" >&2
        left=1
    done <"$1"
    [ $left -eq 0 ] || die "the removed packages left files behind"
}

for kind in static shared; do
    out=$work/$kind
    args=()
    packages="dovo libdstr-dev"
    if [ $kind = shared ]; then
        args=(--shared)
        packages="$packages libdstr${EXPECT_VERSION%%.*}"
    fi
    timeout 900 "$src_dir/scripts/package" "${args[@]}" --out "$out" --build "$work/build-$kind" \
        >"$work/package-$kind.log" 2>&1 || { cat "$work/package-$kind.log" >&2; die "scripts/package $kind"; }

    debs=()
    for p in $packages; do
        deb=$(ls "$out/${p}_"*.deb 2>/dev/null || true)
        [ -n "$deb" ] || die "no $p package from the $kind build: $(ls "$out")"
        [ "$(dpkg-deb -f "$deb" Version)" = "$EXPECT_VERSION" ] ||
            die "$p has version $(dpkg-deb -f "$deb" Version), not $EXPECT_VERSION"
        debs+=("$deb")
    done
    [ "$(ls "$out"/*.deb | wc -l)" -eq "${#debs[@]}" ] || die "unexpected packages: $(ls "$out")"

    if command -v lintian >/dev/null; then
        timeout 600 lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
        if grep -q '^E:' "$work/lintian.log"; then
            cat "$work/lintian.log" >&2
            die "lintian reports errors in the $kind packages"
        fi
        echo "lintian, $kind packages:"
        grep -E '^[WIE]:' "$work/lintian.log" || echo "  nothing"
    else
        echo "lintian is not installed: the packages were not checked by it"
    fi

    installed=$packages
    dpkg_run -i "${debs[@]}" || die "dpkg -i $kind packages"
    # shellcheck disable=SC2086
    dpkg-query -L $packages >"$work/files-$kind"

    [ "$(command -v dovo)" = /usr/bin/dovo ] || die "dovo is not /usr/bin/dovo"
    timeout 30 /usr/bin/dovo -h 2>"$work/usage" || die "the installed dovo -h failed"
    grep -q 'dovo' "$work/usage" || die "the installed dovo printed no usage"
    [ -f /usr/share/man/man1/dovo.1.gz ] || die "no man page"

    unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
    consumer_pkg_config c "$work/pc-c-$kind"
    consumer_pkg_config cxx "$work/pc-cxx-$kind"
    consumer_cmake c "$work/cmake-c-$kind"
    consumer_cmake cxx "$work/cmake-cxx-$kind"

    # shellcheck disable=SC2086
    dpkg_run --purge $packages || die "dpkg --purge $kind packages"
    installed=""
    check_removed "$work/files-$kind"
    echo "$kind packages ($packages): installed, used and removed"
done
