# Sourced by package_test.sh once the programs' packages are unpacked into
# $root: the library's two packages, what they hold, and the example built
# from the unpacked root as a user builds it (pkg-config, then CMake's
# find_package), run with the library there and converting as iconv does,
# its tables found beside the library alone.
check "no libmorvane1_*.deb" test ${#lib_debs[@]} -eq 1
check "no libmorvane-dev_*.deb" test ${#dev_debs[@]} -eq 1
if ((${#lib_debs[@]} == 1 && ${#dev_debs[@]} == 1)); then
    lib=${lib_debs[0]}
    dev=${dev_debs[0]}
    lib_depends=$(field "$lib" Depends)
    check "libmorvane1 depends not on varnisk $version for the tables: $lib_depends" \
        grep -qF "varnisk (= $version)" <<<"$lib_depends"
    check "libmorvane1 pulls in Qt: $lib_depends" test -z "$(grep -i qt <<<"$lib_depends")"
    check "libmorvane-dev depends not on libmorvane1 $version: $(field "$dev" Depends)" \
        grep -qF "libmorvane1 (= $version)" <<<"$(field "$dev" Depends)"
    check "libmorvane1 tells no shlibs" grep -q '^libmorvane 1 libmorvane1' \
        <<<"$(dpkg-deb -I "$lib" shlibs 2>/dev/null)"
    dpkg-deb -c "$lib" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/lib-files"
    dpkg-deb -c "$dev" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/dev-files"
    check "libmorvane1 lacks libmorvane.so.1" grep -qE '^/usr/lib/.*libmorvane\.so\.1$' \
        "$scratch/lib-files"
    check "libmorvane1 holds the link for building" test -z "$(grep -E 'libmorvane\.so$' \
        "$scratch/lib-files")"
    check "libmorvane1 lacks its copyright" grep -qx /usr/share/doc/libmorvane1/copyright \
        "$scratch/lib-files"
    for file in /usr/include/morvane/morvane.h /usr/include/morvane/morvane.hpp \
        /usr/share/doc/libmorvane-dev/examples/morvane-convert.c \
        /usr/share/doc/libmorvane-dev/copyright; do
        check "libmorvane-dev lacks $file" grep -qx "$file" "$scratch/dev-files"
    done
    for pattern in 'libmorvane\.so$' 'pkgconfig/morvane\.pc$' 'cmake/Morvane/MorvaneConfig\.cmake$' \
        'cmake/Morvane/MorvaneConfigVersion\.cmake$' 'cmake/Morvane/MorvaneTargets\.cmake$'; do
        check "libmorvane-dev lacks $pattern" grep -qE "$pattern" "$scratch/dev-files"
    done
    dpkg -x "$lib" "$root"
    dpkg -x "$dev" "$root"
    library=$(find "$root/usr/lib" -name 'libmorvane.so.1' | head -n 1)
    check "libmorvane.so.1 has no SONAME libmorvane.so.1" \
        grep -q 'SONAME *libmorvane\.so\.1$' <<<"$(objdump -p "$library" 2>/dev/null)"
    exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | grep -v '^MORVANE_')
    check "libmorvane.so.1 exports more than the C interface: $(grep -v '^morvane_' <<<"$exported" | head -3)" \
        test -z "$(grep -v '^morvane_' <<<"$exported")"

    example=$root/usr/share/doc/libmorvane-dev/examples/morvane-convert.c
    libdir=$(dirname "$library")
    mkdir "$scratch/example"
    unset VARNISK_CONF
    # pkg-config by the unpacked .pc, pointed at the root.
    pc_flags=$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" \
        pkg-config --define-variable=prefix="$root/usr" --cflags --libs morvane)
    check "pkg-config does not point into the root: $pc_flags" grep -qF -- "-I$root/usr/include" <<<"$pc_flags"
    # shellcheck disable=SC2086 # the flags are words
    check "the example does not build with pkg-config ($pc_flags)" \
        cc -Wall -Wextra -Werror "$example" $pc_flags -o "$scratch/example/by-pkg-config"
    mkdir "$scratch/example/project"
    cat >"$scratch/example/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(MorvaneExample C)
find_package(Morvane 1 CONFIG REQUIRED)
add_executable(by-cmake "${EXAMPLE}")
target_link_libraries(by-cmake PRIVATE Morvane::morvane)
CMAKE
    check "find_package(Morvane CONFIG) fails from the unpacked root" \
        cmake -S "$scratch/example/project" -B "$scratch/example/build" -G Ninja \
        -DCMAKE_PREFIX_PATH="$root/usr" -DEXAMPLE="$example" -DCMAKE_BUILD_TYPE=Release \
        -Wno-dev >"$scratch/example/cmake.log" 2>&1 || cat "$scratch/example/cmake.log"
    check "the example does not build with CMake" \
        cmake --build "$scratch/example/build" >>"$scratch/example/cmake.log" 2>&1 ||
        cat "$scratch/example/cmake.log"
    # A text of every kind of GBK character, and a larger one that crosses
    # the example's buffers.
    iconv -f UTF-8 -t GBK >"$scratch/example/gbk.txt" <<<"头发干燥，老板在后面。GBK 的「汉字」：亓、丌、镕；ASCII ~ {}."
    for _ in $(seq 3000); do cat "$scratch/example/gbk.txt"; done >"$scratch/example/large.txt"
    for program in by-pkg-config build/by-cmake; do
        for text in gbk.txt large.txt; do
            (cd "$scratch/example" && LD_LIBRARY_PATH="$libdir" "./$program" GBK UTF-8 \
                <"$text" >"$text.$(basename $program).out" 2>"$scratch/example/err")
            check "$program GBK UTF-8 <$text fails: $(cat "$scratch/example/err")" test $? -eq 0
            check "$program GBK UTF-8 <$text differs from iconv" \
                cmp -s <(iconv -f GBK -t UTF-8 "$scratch/example/$text") \
                "$scratch/example/$text.$(basename $program).out"
        done
    done
    # The tables it used are those beside the library: without one, it fails.
    tables=$root/usr/share/varnisk/conf/Morvane
    mv "$tables/GBK.txt" "$scratch/GBK.txt"
    (cd "$scratch/example" && LD_LIBRARY_PATH="$libdir" ./by-pkg-config GBK UTF-8 \
        <gbk.txt >/dev/null 2>"$scratch/example/err")
    check "without the installed GBK table: $(cat "$scratch/example/err")" \
        grep -qF "$tables/GBK.txt" "$scratch/example/err"
    mv "$scratch/GBK.txt" "$tables/GBK.txt"
fi
