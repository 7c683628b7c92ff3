#!/usr/bin/env bash
# Installs the project and builds programs against the installed tree as
# their authors would, in C and in C++, each through find_package(dstr) (C
# in a project of LANGUAGES C) and through
# `cc main.c $(pkg-config --cflags --libs dstr)`. The headers are installed
# in include/dstr, which both forms put on the include path.
#
#   run.sh --list | LAYOUT SRC_DIR VERSION CC CXX [BUILD_DIR]
#
# The layouts are its cases:
#   prefix         BUILD_DIR installed with --prefix into a private directory
#   usr            a static build for /usr (multiarch libdir), staged with DESTDIR
#                  and used through PKG_CONFIG_SYSROOT_DIR, as a packager would
#   shared-prefix  a shared build under a private prefix: its dovo runs without
#                  LD_LIBRARY_PATH
#   shared-usr     a shared build for /usr, staged with DESTDIR
set -euo pipefail
source "$(dirname "$0")/../support/cases.sh"
cases_start 4 "SRC_DIR VERSION CC CXX [BUILD_DIR]" "$@"
layout=$1 src_dir=$2
export EXPECT_VERSION=$3 CC=$4 CXX=$5
build_dir=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
export CONSUMER_DIR=$here/consumer
source "$here/consumers.sh"
source "$here/../support/checks.sh"
work=$(new_scratch)
trap 'drop_scratch $? "$work"' EXIT

# build_project DIR [cmake args...]: the library and dovo, no tests.
build_project() {
    local dir=$1
    shift
    timeout 300 cmake -S "$src_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DDOVO_BUILD_TESTS=OFF \
        -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" "$@" >"$dir.log" 2>&1 &&
        timeout 600 cmake --build "$dir" --parallel 2 >>"$dir.log" 2>&1 || { cat "$dir.log" >&2; exit 1; }
}

# check_shared LIBDIR: the soname carries the library's major version, the
# library needs no C++ runtime and exports its C interface only.
check_shared() {
    local so=$1/libdstr.so.${EXPECT_VERSION%%.*}
    [ -f "$so" ] || die "no $so"
    readelf -d "$so" | grep -q "SONAME.*\[libdstr\.so\.${EXPECT_VERSION%%.*}\]" || die "soname of $so"
    if readelf -d "$so" | grep NEEDED | grep -Eq 'libstdc\+\+|libgcc_s'; then
        die "$so needs the C++ runtime: $(readelf -d "$so" | grep NEEDED)"
    fi
    check_exports "$so" "$src_dir/cmake/debian/symbols" || die "$so exports more or less than its C interface"
}

# check_headers INCLUDEDIR: the public headers in a folder of their own,
# none of them beside other packages' headers.
check_headers() {
    local h
    for h in dstr.h dstr_export.h dstr_version.h dstream.h dstrlist.h; do
        [ -f "$1/dstr/$h" ] || die "no $1/dstr/$h"
        [ ! -e "$1/$h" ] || die "$h is installed into $1 itself"
    done
}

# ---- the cases -------------------------------------------------------------

# in_prefix: BUILD_DIR, or a shared build for shared-prefix, installed under
# a private prefix.
in_prefix() {
    if [ "$layout" = shared-prefix ]; then
        build_dir=$work/build
        build_project "$build_dir" -DBUILD_SHARED_LIBS=ON
    fi
    prefix=$work/prefix
    timeout 300 cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log"
    check_headers "$prefix/include"
    pc=$(find "$prefix" -name dstr.pc)
    libdir=$(dirname "$(dirname "$pc")")
    export PKG_CONFIG_PATH=$libdir/pkgconfig LD_LIBRARY_PATH=$libdir
    consumer_all "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix"
    if [ "$layout" = shared-prefix ]; then
        check_shared "$libdir"
        # The installed command finds the library relative to itself.
        readelf -d "$prefix/bin/dovo" | grep -Eq 'R(UN)?PATH.*\$ORIGIN/\.\./lib' ||
            die "dovo has no \$ORIGIN path: $(readelf -d "$prefix/bin/dovo" | grep PATH)"
        env -u LD_LIBRARY_PATH timeout 30 "$prefix/bin/dovo" -h 2>/dev/null ||
            die "the installed dovo does not run"
    fi
}

# staged_for_usr: a build for /usr, staged with DESTDIR.
staged_for_usr() {
    shared=OFF
    [ "$layout" = shared-usr ] && shared=ON
    build_project "$work/build" -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_SHARED_LIBS=$shared
    stage=$work/stage
    DESTDIR=$stage timeout 300 cmake --install "$work/build" >"$work/install.log"
    multiarch=$("$CC" -print-multiarch 2>/dev/null || true)
    libdir=$stage/usr/lib${multiarch:+/$multiarch}
    [ -f "$libdir/pkgconfig/dstr.pc" ] || die "no dstr.pc in $libdir/pkgconfig"
    check_headers "$stage/usr/include"
    export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$stage
    [ "$(cd "$(pkg-config --variable=includedir dstr)" && pwd -P)" = "$(cd "$stage/usr/include" && pwd -P)" ] ||
        die "dstr.pc's includedir is $(pkg-config --variable=includedir dstr)"
    read -r cflags < <(pkg-config --cflags dstr)  # without its trailing space
    [ "${cflags#-I}" != "$cflags" ] && [ -d "${cflags#-I}" ] &&
        [ "$(cd "${cflags#-I}" && pwd -P)" = "$(cd "$stage/usr/include/dstr" && pwd -P)" ] ||
        die "dstr.pc's cflags are $cflags, not the include/dstr folder"
    [ -n "$(pkg-config --libs dstr | grep -F -- "-L$stage/usr/lib")" ] ||
        die "dstr.pc's libs are $(pkg-config --libs dstr)"
    if [ $shared = ON ]; then
        check_shared "$libdir"
        if readelf -d "$stage/usr/bin/dovo" | grep -Eq 'R(UN)?PATH'; then
            die "dovo carries a library path into a system directory"
        fi
        export LD_LIBRARY_PATH=$libdir
    fi
    consumer_all "$work/consumer" -DCMAKE_PREFIX_PATH="$stage/usr"
}

case_prefix() {
    [ -n "$build_dir" ] || die "the prefix layout installs BUILD_DIR: name it"
    in_prefix
}
case_usr() { staged_for_usr; }
case_shared-prefix() { in_prefix; }
case_shared-usr() { staged_for_usr; }

# ---- run -------------------------------------------------------------------

run_case
echo "install layout $layout: consumers built through find_package and pkg-config"
