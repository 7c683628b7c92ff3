# Builds the programs of consumer/ against an installed dstr, as their
# authors would, and runs them; and checks what the installed shared
# library exports. Sourced by the install and package tests, which set:
#   CONSUMER_DIR   this directory's consumer/
#   EXPECT_VERSION the version the programs must report
#   CC, CXX        the compilers
# Each function prints nothing on success and fails the caller's set -e.

# run_consumer PROGRAM: its output names the installed version.
run_consumer() {
    local out
    out=$(timeout 30 "$1")
    if [ "$out" != "installed $EXPECT_VERSION" ]; then
        echo "$1 printed '$out', not 'installed $EXPECT_VERSION'" >&2
        return 1
    fi
}

# consumer_cmake c|cxx BUILD_DIR [cmake args...]: find_package(dstr).
consumer_cmake() {
    local lang=$1 dir=$2
    shift 2
    local cxx=OFF
    [ "$lang" = cxx ] && cxx=ON
    timeout 300 cmake -S "$CONSUMER_DIR" -B "$dir" -DCONSUMER_CXX=$cxx \
        -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" "$@" >"$dir.log" 2>&1 &&
        timeout 300 cmake --build "$dir" >>"$dir.log" 2>&1 || { cat "$dir.log" >&2; return 1; }
    run_consumer "$dir/consumer"
}

# consumer_pkg_config c|cxx OUTPUT: cc main.c $(pkg-config --cflags --libs dstr).
consumer_pkg_config() {
    local lang=$1 out=$2 compiler=$CC src=$CONSUMER_DIR/main.c flags
    if [ "$lang" = cxx ]; then
        compiler=$CXX
        src=$CONSUMER_DIR/main.cpp
    fi
    flags=$(pkg-config --cflags --libs dstr)
    # shellcheck disable=SC2086
    timeout 300 "$compiler" "$src" $flags -o "$out"
    run_consumer "$out"
}

# consumer_all PREFIX [cmake args...]: both programs, C and C++, through both
# forms, pkg-config and find_package; their builds under PREFIX-*.
consumer_all() {
    local prefix=$1
    shift
    consumer_pkg_config c "$prefix-pc-c"
    consumer_pkg_config cxx "$prefix-pc-cxx"
    consumer_cmake c "$prefix-cmake-c" "$@"
    consumer_cmake cxx "$prefix-cmake-cxx" "$@"
}

# check_exports LIBRARY SYMBOLS: the shared library exports exactly the
# functions the Debian symbols file lists (its C interface), no more (no
# C++ helper of its insides) and no fewer.
check_exports() {
    local diff
    diff=$(diff <(nm -D --defined-only "$1" | awk '{ print $NF }' | sort) \
                <(sed -n 's/^ \([A-Za-z_0-9]*\)@Base .*/\1/p' "$2" | sort)) || {
        echo "$1 exports (<) other symbols than $2 lists (>):" >&2
        echo "$diff" >&2
        return 1
    }
}
