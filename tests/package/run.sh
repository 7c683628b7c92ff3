#!/usr/bin/env bash
# The Debian packages on this machine, as a packager and a user meet them.
# For the static build and then the shared one, scripts/package builds them
# twice, into different folders (the first given as relative folders), and
# the two give the same bytes; lintian finds no error, no warning and no
# hardening fault in them; their control fields and copyright files are
# Debian's, the command depends on the system's display libraries but
# links neither (it loads each for the session that needs it), neither it
# nor the shared library needs the C++ runtime, the shared library exports
# its C interface only, which its symbols file lists, and no path of the
# source or build folders is left in them. Then dpkg
# installs them, the installed dovo runs, C and C++ programs build against
# the installed headers and library (pkg-config and CMake), and dpkg
# removes them, leaving nothing of them behind.
#
#   run.sh --list | deb SRC_DIR DSTR_VERSION CC CXX VERSION
#
# DSTR_VERSION is the library's version, VERSION the project's, which the
# packages carry.
#
# It installs into the system, so it needs root; otherwise it is skipped
# (exit 77), as it is when a package of the same name is already installed.
set -euo pipefail
source "$(dirname "$0")/../support/cases.sh"
cases_start 5 "SRC_DIR DSTR_VERSION CC CXX VERSION" "$@"
shift
src_dir=$1
export EXPECT_VERSION=$2 CC=$3 CXX=$4
version=$5
export CONSUMER_DIR=$src_dir/tests/install/consumer
source "$src_dir/tests/install/consumers.sh"
source "$src_dir/tests/support/checks.sh"
export DOVO_JOBS=${DOVO_JOBS:-4}

[ "$(id -u)" -eq 0 ] || skip "installing the packages needs root"
for tool in dpkg dpkg-deb dpkg-query dpkg-shlibdeps cpack lintian readelf nm; do
    command -v $tool >/dev/null || skip "$tool is missing (scripts/test installs it as root)"
done
runtime=libdstr${EXPECT_VERSION%%.*}
for p in dovo $runtime libdstr-dev; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        skip "$p is already installed on this machine; the test would replace it"
    fi
done

work=$(new_scratch)
installed=""
# The display servers' folder, for xserver.sh and wayland.sh.
tmp=$work/display
mkdir -p "$tmp"
source "$src_dir/tests/support/wayland.sh"
cleanup() {
    local rc=$?
    stop_sway
    stop_x
    # shellcheck disable=SC2086
    [ -z "$installed" ] || dpkg_run --purge $installed >/dev/null 2>&1 || true
    drop_scratch "$rc" "$work"
}
trap cleanup EXIT

# dpkg_run ARGS...: dpkg, waiting a bounded time while another dpkg or apt
# holds its lock.
dpkg_run() {
    local _
    for _ in $(seq 1 60); do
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

# package KIND OUT BUILD [args...]: scripts/package, run from $work.
package() {
    local kind=$1 out=$2 build=$3
    shift 3
    (cd "$work" && timeout 900 "$src_dir/scripts/package" "$@" --out "$out" --build "$build") \
        >"$work/package-$kind.log" 2>&1 || { cat "$work/package-$kind.log" >&2; die "scripts/package $kind"; }
}

# license_text COPYRIGHT: the text of its MIT licence paragraph, as the
# LICENSE file holds it.
license_text() {
    awk '/^License: MIT$/ { body = 1; next }
         body && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; print; next }
         { body = 0 }' "$1"
}

# check_package DEB TREE: the control fields, maintainer scripts and
# copyright file of one package, extracted into TREE (files) and
# TREE/DEBIAN (control files).
check_package() {
    local deb=$1 tree=$2 p arch
    p=$(dpkg-deb -f "$deb" Package)
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
        die "$p has version $(dpkg-deb -f "$deb" Version), not $version"
    [ "$(dpkg-deb -f "$deb" Source)" = dovo ] || die "$p names the source '$(dpkg-deb -f "$deb" Source)'"
    for field in Section Priority Maintainer Description; do
        [ -n "$(dpkg-deb -f "$deb" $field)" ] || die "$p has no $field"
    done
    arch=$(dpkg-deb -f "$deb" Multi-Arch)
    case $p in
    dovo) [ -z "$arch" ] || [ "$arch" = no ] || die "dovo is Multi-Arch: $arch" ;;
    *) [ "$arch" = same ] || die "$p is not Multi-Arch: same but '$arch'" ;;
    esac
    # The linker cache is renewed by the trigger alone.
    for script in preinst postinst prerm postrm; do
        [ ! -e "$tree/DEBIAN/$script" ] || die "$p has a $script: $(cat "$tree/DEBIAN/$script")"
    done

    # Compressed without a time of their own (gzip -n), which would change
    # with every build: bytes 4 to 7 of a gzip header.
    local gz
    while IFS= read -r gz; do
        [ "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ')" = 00000000 ] || die "$gz carries a time"
    done < <(find "$tree/usr/share" -name '*.gz')

    local copyright=$tree/usr/share/doc/$p/copyright
    [ -f "$copyright" ] || die "$p has no copyright file"
    [ "$(head -1 "$copyright")" = \
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
        die "$p's copyright file is not in the machine-readable format: $(head -1 "$copyright")"
    grep -qx 'Files: \*' "$copyright" && grep -qx 'License: MIT' "$copyright" ||
        die "$p's copyright file names no MIT licence for all its files"
    diff <(license_text "$copyright") <(sed -n '/^Permission is hereby granted/,$p' "$src_dir/LICENSE") >&2 ||
        die "$p's copyright file and LICENSE differ in the licence's text"
}

# check_no_cxx_runtime FILE DEB: the program or library FILE, of the
# package DEB, loads nothing of the C++ runtime (libstdc++, libgcc_s), refers
# to none of its symbols, and the package depends on none of it. Loading it
# costs more than a millisecond of every start, which a string class or an
# exception table brings back unseen.
check_no_cxx_runtime() {
    local file=$1 deb=$2 name needed refs depends
    name=${file##*/}
    needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    ! grep -Eq '^lib(stdc\+\+|gcc_s)\.' <<<"$needed" ||
        die "the $kind $name loads the C++ runtime: $(tr '\n' ' ' <<<"$needed")"
    refs=$(nm -D --undefined-only "$file" | grep -E '@+(GLIBCXX|CXXABI|GCC)_' || true)
    [ -z "$refs" ] || die "the $kind $name needs the C++ runtime for: $refs"
    depends=$(dpkg-deb -f "$deb" Depends)
    ! grep -Eq '(^|, )(libstdc\+\+6|libgcc-s1)( |,|$)' <<<"$depends" ||
        die "the $kind $(dpkg-deb -f "$deb" Package) depends on the C++ runtime: $depends"
}

# check_contents KIND: what the packages of one build hold, extracted under
# $work/tree-KIND/<package>.
check_contents() {
    local kind=$1 trees=$work/tree-$1 dovo needed lib
    dovo=$trees/dovo/usr/bin/dovo
    # The display libraries are loaded by the session that needs them, not
    # named: a function called without its stand-in in the loader would
    # bring its library back here.
    needed=$(readelf -d "$dovo" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for lib in $needed; do
        [[ $lib =~ ^(libc\.so\.6|libdstr\.so\.[0-9]+)$ ]] ||
            die "the $kind dovo loads $lib at its start: $(tr '\n' ' ' <<<"$needed")"
    done
    local depends description
    depends=$(dpkg-deb -f "$out/dovo_"*.deb Depends)
    for p in libxcb1 libwayland-client0; do
        grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || die "the $kind dovo does not depend on $p: $depends"
    done
    check_no_cxx_runtime "$dovo" "$out/dovo_"*.deb
    description=$(dpkg-deb -f "$out/dovo_"*.deb Description)
    grep -q X11 <<<"$description" && grep -q Wayland <<<"$description" ||
        die "dovo's description does not say X11 and Wayland: $description"

    local inc=$trees/libdstr-dev/usr/include h
    for h in dstr.h dstr_export.h dstr_version.h dstream.h dstrlist.h; do
        [ -f "$inc/dstr/$h" ] || die "libdstr-dev has no /usr/include/dstr/$h"
    done
    [ -z "$(find "$inc" -maxdepth 1 -type f)" ] ||
        die "libdstr-dev puts headers into /usr/include itself: $(find "$inc" -maxdepth 1 -type f)"

    if [ "$kind" = shared ]; then
        local ctrl=$trees/$runtime/DEBIAN so
        so=$(find "$trees/$runtime" -name "libdstr.so.${EXPECT_VERSION%%.*}" -type l)
        [ -n "$so" ] || die "$runtime has no libdstr.so.${EXPECT_VERSION%%.*}"
        [ -f "$ctrl/symbols" ] || die "$runtime has no symbols file"
        [ "$(head -1 "$ctrl/symbols")" = "libdstr.so.${EXPECT_VERSION%%.*} $runtime #MINVER#" ] ||
            die "$runtime's symbols file is for $(head -1 "$ctrl/symbols")"
        check_exports "$so" "$ctrl/symbols" || die "$runtime's library exports what its symbols file does not list"
        check_no_cxx_runtime "$so" "$out/${runtime}_"*.deb
        [ "$(cat "$ctrl/triggers")" = "activate-noawait ldconfig" ] ||
            die "$runtime's triggers are $(cat "$ctrl/triggers")"
    fi

    # No path of the machine that built them: the builds' folders are all
    # under $work.
    local paths
    paths=$(grep -rlF -e "$work" -e "$src_dir" "$trees" || true)
    [ -z "$paths" ] || die "the $kind packages hold build paths: $paths"
}

# lib_path SONAME: the file the dynamic loader finds for SONAME.
lib_path() { readlink -f "$(ldconfig -p | awk -v n="$1" '$1 == n { print $NF; exit }')"; }

# start_session LAYER: the private display of LAYER (x11 or wayland) for
# what follows, started when it is not running yet; the other one's
# session variables are unset.
start_session() {
    if [ "$1" = x11 ]; then
        [ -n "${XPID:-}" ] || start_x
        unset WAYLAND_DISPLAY WAYLAND_SOCKET
        export DISPLAY
    else
        [ -n "$SWAY_PID" ] || start_sway
        use_compositor "$SWAY_RUN"
        unset DISPLAY
    fi
}

# owner_libraries LAYER: the libraries the owners on our display of LAYER
# have loaded.
owner_libraries() {
    local pid
    for pid in $(if [ "$1" = x11 ]; then on_display /usr/bin/dovo; else on_compositor /usr/bin/dovo; fi); do
        sed -n 's|.*/\(lib[^/]*\.so[.0-9]*\)$|\1|p' "/proc/$pid/maps" | sort -u
    done
}

# installed_dovo_works KIND: the installed dovo copies and pastes on each
# clipboard, with the other programs there (xclip, wl-paste), and its owner
# has loaded that session's library only.
installed_dovo_works() {
    local layer text=$work/text libs lib other
    head -c 1024 /dev/urandom | base64 -w 64 >"$text"
    for layer in x11 wayland; do
        start_session $layer
        timeout 30 /usr/bin/dovo "$text" || die "the $1 dovo cannot copy on $layer"
        timeout 30 /usr/bin/dovo -p >"$work/pasted" && cmp -s "$text" "$work/pasted" ||
            die "the $1 dovo does not paste on $layer what it copied"
        if [ $layer = x11 ]; then
            timeout 30 xclip -o -selection clipboard >"$work/pasted"
            lib=libxcb other=libwayland-client
        else
            timeout 30 wl-paste -n >"$work/pasted"
            lib=libwayland-client other=libxcb
        fi
        cmp -s "$text" "$work/pasted" || die "what the $1 dovo copied on $layer is not what others paste"
        libs=$(owner_libraries $layer)
        grep -q "^$lib\.so" <<<"$libs" && ! grep -q "^$other\.so" <<<"$libs" ||
            die "the $1 dovo's owner on $layer has loaded: $(tr '\n' ' ' <<<"$libs")"
    done
    stop_sway
    stop_x
}

# without_library_fails_as_unreachable: with its library made unloadable
# (/dev/null bound over it in a mount namespace of its own), the installed
# dovo's copy and paste end as they do when the display cannot be reached,
# and its trace says which library it could not load.
without_library_fails_as_unreachable() {
    if ! command -v unshare >/dev/null || ! unshare -m true 2>/dev/null; then
        echo "no mount namespace for a dovo without its library: left out"
        return 0
    fi
    local layer lib path op rc rc_none args trace=$work/trace.log
    for layer in x11 wayland; do
        start_session $layer
        lib=libxcb.so.1
        [ $layer = x11 ] || lib=libwayland-client.so.0
        path=$(lib_path $lib)
        [ -f "$path" ] || die "no $lib on this machine: $path"
        rm -f "$trace"
        for op in copy paste; do
            args=(-e text)
            [ $op = copy ] || args=(-p)
            # shellcheck disable=SC2016  # the inner shell expands them
            timeout 30 unshare -m sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' \
                sh "$path" env DOVO_TRACE="$trace" /usr/bin/dovo "${args[@]}" \
                >"$work/out-missing" 2>"$work/err-missing" && rc=0 || rc=$?
            # The same on a display that is not there.
            if [ $layer = x11 ]; then
                DISPLAY=:65000 timeout 30 /usr/bin/dovo "${args[@]}" >"$work/out-none" 2>"$work/err-none"
            else
                WAYLAND_DISPLAY=dovo-no-such-socket timeout 30 /usr/bin/dovo "${args[@]}" \
                    >"$work/out-none" 2>"$work/err-none"
            fi && rc_none=0 || rc_none=$?
            [ "$rc" = "$rc_none" ] && [ "$rc" != 0 ] && cmp -s "$work/err-missing" "$work/err-none" &&
                [ ! -s "$work/out-missing" ] ||
                die "$op on $layer without $lib: status $rc and '$(cat "$work/err-missing")'," \
                    "not $rc_none and '$(cat "$work/err-none")' as without a display"
        done
        grep -q "cannot load $lib: " "$trace" || die "the trace does not say $lib is missing: $(cat "$trace")"
    done
    stop_sway
    stop_x
}

# ---- the case --------------------------------------------------------------

# deb: the static packages, then the shared ones.
case_deb() {
    for kind in static shared; do
        args=()
        packages="dovo libdstr-dev"
        if [ $kind = shared ]; then
            args=(--shared)
            packages="$packages $runtime"
        fi
        # Relative folders, as a user gives them; then the same commit built
        # again elsewhere, into a folder of another name.
        package $kind "$kind" "build-$kind" "${args[@]}"
        package $kind-again "$work/again/$kind" "$work/again/other-build-$kind" "${args[@]}"
        out=$work/$kind

        debs=()
        for p in $packages; do
            deb=$(ls "$out/${p}_"*.deb 2>/dev/null || true)
            [ -n "$deb" ] || die "no $p package from the $kind build: $(ls "$out")"
            debs+=("$deb")
            tree=$work/tree-$kind/$p
            mkdir -p "$tree" && dpkg-deb -x "$deb" "$tree" && dpkg-deb -e "$deb" "$tree/DEBIAN" || die "cannot unpack $deb"
            check_package "$deb" "$tree"
        done
        [ "$(ls "$out"/*.deb | wc -l)" -eq "${#debs[@]}" ] || die "unexpected packages: $(ls "$out")"
        [ "$(cd "$out" && ls)" = "$(cd "$work/again/$kind" && ls)" ] ||
            die "the $kind builds made different packages: $(ls "$out") and $(ls "$work/again/$kind")"
        for deb in "${debs[@]}"; do
            cmp -s "$deb" "$work/again/$kind/${deb##*/}" || die "two $kind builds of one commit differ: ${deb##*/}"
        done
        check_contents $kind

        timeout 600 lintian -I --pedantic --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
        grep -v 'running with root privileges' "$work/lintian.log" >"$work/lintian.tags" || true
        echo "lintian -I --pedantic, $kind packages:"
        sed 's/^/  /' "$work/lintian.tags"
        [ -s "$work/lintian.tags" ] || echo "  nothing"
        if grep -Eq '^[EW]: |hardening' "$work/lintian.tags"; then
            die "lintian reports errors, warnings or hardening faults in the $kind packages"
        fi

        installed=$packages
        dpkg_run -i "${debs[@]}" || die "dpkg -i $kind packages"
        # shellcheck disable=SC2086
        dpkg-query -L $packages >"$work/files-$kind"
        # The files on disk are those the packages' checksums describe.
        # shellcheck disable=SC2086
        verify=$(dpkg --verify $packages 2>&1) && [ -z "$verify" ] || die "dpkg --verify: $verify"

        [ "$(command -v dovo)" = /usr/bin/dovo ] || die "dovo is not /usr/bin/dovo"
        timeout 30 /usr/bin/dovo -h 2>"$work/usage" || die "the installed dovo -h failed"
        grep -q 'dovo' "$work/usage" || die "the installed dovo printed no usage"
        installed_dovo_works $kind
        [ $kind = shared ] || without_library_fails_as_unreachable
        [ -f /usr/share/man/man1/dovo.1.gz ] || die "no man page"

        unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
        consumer_all "$work/consumer-$kind"

        # shellcheck disable=SC2086
        dpkg_run --purge $packages || die "dpkg --purge $kind packages"
        installed=""
        check_removed "$work/files-$kind"
        echo "$kind packages ($packages): built twice alike, checked, installed, used and removed"
    done
}

run_case
