#!/usr/bin/env bash
# Installs the project from BUILD_DIR into a private prefix, then builds a
# small program against it twice: through find_package(dstr) and through
# pkg-config.
set -euo pipefail
build_dir=$1 src_dir=$2 cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >"$work/install.log"
test -f "$work/prefix/include/dstr.h"

cmake -S "$src_dir/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_C_COMPILER="$cc" >"$work/configure.log"
cmake --build "$work/cmake-build" >"$work/build.log"
test "$("$work/cmake-build/consumer")" = installed

pc_dir=$(dirname "$(find "$work/prefix" -name dstr.pc | head -1)")
export PKG_CONFIG_PATH=$pc_dir
flags=$(pkg-config --cflags dstr)
libs=$(pkg-config --libs --static dstr)
# shellcheck disable=SC2086
"$cc" $flags -o "$work/pc-consumer" "$src_dir/consumer/main.c" $libs
if [ -n "$(find "$work/prefix" -name 'libdstr.so*' | head -1)" ]; then
    export LD_LIBRARY_PATH=$(dirname "$(find "$work/prefix" -name 'libdstr.so*' | head -1)")
fi
test "$("$work/pc-consumer")" = installed
echo "consumer built through find_package and pkg-config"
