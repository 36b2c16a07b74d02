#!/usr/bin/env bash
# Makes the Debian packages with CPack from a build folder, unpacks them into
# a scratch root as dpkg would install them, and runs the installed program
# from there: a conversion with the installed tables, --help, the man page,
# the completion, the licences. The library's packages are checked by
# library_checks.sh on the same root.
#
# package_test.sh BUILD_DIR SOURCE_DIR [--gui]
set -uo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
gui=false
[[ ${3-} == --gui ]] && gui=true

checks_name=package
source "$here/checks.sh"

if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1
then
    cat "$scratch/cpack.log"
    check "cpack failed" false
    finish
fi
shopt -s nullglob
cli_debs=("$scratch"/packages/varnisk_*.deb)
gui_debs=("$scratch"/packages/varnisk-gui_*.deb)
lib_debs=("$scratch"/packages/libmorvane1_*.deb)
dev_debs=("$scratch"/packages/libmorvane-dev_*.deb)
check "no varnisk_*.deb, or more than one" test ${#cli_debs[@]} -eq 1
if $gui; then
    check "no varnisk-gui_*.deb" test ${#gui_debs[@]} -eq 1
fi
((${#cli_debs[@]} == 1)) || finish
cli=${cli_debs[0]}

# The control fields: the command line needs no Qt; the dialog needs Qt and
# the tables of the same version.
field() { dpkg-deb -f "$1" "$2"; }
check "package name $(field "$cli" Package)" test "$(field "$cli" Package)" = varnisk
depends=$(field "$cli" Depends)
check "varnisk depends on no libc: $depends" grep -q 'libc6' <<<"$depends"
check "varnisk pulls in Qt: $depends" test -z "$(grep -i qt <<<"$depends")"
version=$(field "$cli" Version)
if $gui && ((${#gui_debs[@]} == 1)); then
    gui_depends=$(field "${gui_debs[0]}" Depends)
    check "varnisk-gui depends not on varnisk $version: $gui_depends" \
        grep -qF "varnisk (= $version)" <<<"$gui_depends"
    check "varnisk-gui depends not on Qt: $gui_depends" grep -q 'libqt6widgets6' <<<"$gui_depends"
    check "varnisk-gui depends not on Qt's translations: $gui_depends" \
        grep -q 'qt6-translations-l10n' <<<"$gui_depends"
fi

# What each package holds.
dpkg-deb -c "$cli" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/cli-files"
expected=(
    /usr/bin/varnisk
    /usr/share/man/man1/varnisk.1.gz
    /usr/share/bash-completion/completions/varnisk
    /usr/share/doc/varnisk/copyright
)
for table in "$source"/conf/Morvane/*.txt; do
    expected+=("/usr/share/varnisk/conf/Morvane/$(basename "$table")")
done
for file in "${expected[@]}"; do
    check "varnisk lacks $file" grep -qx "$file" "$scratch/cli-files"
done
if $gui && ((${#gui_debs[@]} == 1)); then
    dpkg-deb -c "${gui_debs[0]}" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/gui-files"
    for file in /usr/bin/varnisk-gui /usr/share/applications/varnisk-gui.desktop \
        /usr/share/icons/hicolor/scalable/apps/varnisk.svg /usr/share/man/man1/varnisk-gui.1.gz \
        /usr/share/doc/varnisk-gui/copyright; do
        check "varnisk-gui lacks $file" grep -qx "$file" "$scratch/gui-files"
    done
    check "varnisk-gui holds the tables too" test -z "$(grep conf/Morvane "$scratch/gui-files")"
fi

# Installed into a scratch root, run from a folder without tables.
root=$scratch/root
dpkg -x "$cli" "$root"
if $gui && ((${#gui_debs[@]} == 1)); then
    dpkg -x "${gui_debs[0]}" "$root"
fi
source "$here/library_checks.sh"
mkdir "$scratch/work"
cd "$scratch/work" || exit 1
unset VARNISK_CONF
program=$root/usr/bin/varnisk
check "--help fails" "$program" --help >"$scratch/help"
check "--help says no usage" grep -q '^Usage: varnisk convert' "$scratch/help"
iconv -f UTF-8 -t GBK >gbk.txt <<<"头发干燥，老板在后面。"
check "a conversion with the installed tables fails" "$program" convert gb2big5 gbk.txt -o big5.txt
check "the conversion is not 頭髮乾燥，老闆在後面。" \
    test "$(iconv -f BIG5 -t UTF-8 big5.txt 2>&1)" = "頭髮乾燥，老闆在後面。"
# The tables came from the installed folder: without one of them the
# message names it there.
tables=$root/usr/share/varnisk/conf/Morvane
mv "$tables/s2tw.txt" "$scratch/s2tw.txt"
"$program" convert gb2big5 gbk.txt -o big5.txt 2>"$scratch/err"
check "without an installed table: $(cat "$scratch/err")" \
    grep -qF "$tables/s2tw.txt" "$scratch/err"
mv "$scratch/s2tw.txt" "$tables/s2tw.txt"
check "the folder mode fails" "$program" convert gb2utf8 -r . --out-dir ../out -q
check "the folder mode wrote no gbk.txt.txt" test -s ../out/gbk.txt.txt

# The man page as man finds it, the completion as installed, the licences.
check "man finds no varnisk(1)" env MAN_DISABLE_SECCOMP=1 MANPATH="$root/usr/share/man" \
    man -w varnisk >/dev/null
check "varnisk(1) does not render" env MAN_DISABLE_SECCOMP=1 \
    man -l "$root/usr/share/man/man1/varnisk.1.gz" >"$scratch/man.txt" 2>/dev/null
check "varnisk(1) has no EXIT STATUS" grep -qx 'EXIT STATUS' "$scratch/man.txt"
check "the installed completion is not ours" \
    cmp -s "$root/usr/share/bash-completion/completions/varnisk" "$source/completion/varnisk.bash"
copyright=$root/usr/share/doc/varnisk/copyright
check "copyright is no machine-readable copyright file" grep -qx \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
# Debian's own parser, not the one of a Python of the user's.
if /usr/bin/python3 -c 'import debian.copyright' 2>/dev/null; then
    check "copyright does not cover every table" /usr/bin/python3 \
        "$here/check_copyright.py" "$copyright" "$tables"/*.txt
else
    for table in "$tables"/*.txt; do
        name=$(basename "$table")
        check "copyright says nothing of the table $name" \
            grep -qE "^(Files:| ) +conf/Morvane/$name\$" "$copyright"
    done
fi
if $gui && command -v desktop-file-validate >/dev/null; then
    check "the desktop entry is not valid" \
        desktop-file-validate "$root/usr/share/applications/varnisk-gui.desktop"
fi
finish
