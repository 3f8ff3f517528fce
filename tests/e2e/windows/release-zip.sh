#!/bin/bash
# The Windows release zip as a user gets it: it holds exactly the program and its two texts;
# the program is stripped and carries a version resource that names it and the zip's version;
# the texts are plain ASCII with CR LF line ends; and the program taken out of the zip
# converts a copy of examples/version-1.0/ under Wine into exactly examples/version-1.1/,
# the key coming through standard input from a file.
# Usage: release-zip.sh ZIP [WINE-COMMAND]
#   ZIP           qzxcnvt-<version>-windows-x64.zip
#   WINE-COMMAND  how to run a Windows program (default: wine in build-windows/wine-prefix,
#                 made here when missing, as .ci/wine-check does)
# Exit status: 0 passed, 1 failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
zip=$(realpath "$1")
if (($# > 1)); then
  read -ra wine <<<"$2"
else
  export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine-prefix}
  export WINEDLLOVERRIDES=winealsa.drv,winepulse.drv=d
  unset DISPLAY WAYLAND_DISPLAY
  [[ -d $WINEPREFIX ]] || wine wineboot --init >/dev/null 2>&1
  wine=(wine)
fi
version=$(basename "$zip" | sed -nE 's/^qzxcnvt-([0-9][0-9.]*)-windows-x64\.zip$/\1/p')
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
[[ -n $version ]] || { echo "FAILED: $zip is not named qzxcnvt-<version>-windows-x64.zip"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[[ $listing == "README-Windows.txt qzxcnvt.exe qzxcnvt.txt " ]] ||
  fail "the zip holds '$listing', not exactly qzxcnvt.exe, qzxcnvt.txt and README-Windows.txt"
unzip -q "$zip" -d "$scratch/unzipped" || { echo "FAILED: $zip does not unzip"; exit 1; }
program=$scratch/unzipped/qzxcnvt.exe

# Stripped: no debug sections, no symbol table.
if x86_64-w64-mingw32-objdump -h "$program" | grep -q '\.debug'; then
  fail "qzxcnvt.exe keeps debug sections"
fi
x86_64-w64-mingw32-objdump -t "$program" | grep -q 'no symbols' || fail "qzxcnvt.exe keeps its symbols"

# The version resource (type 16 in the resource directory), and its texts (UTF-16).
x86_64-w64-mingw32-objdump -p "$program" | grep -q 'Entry: ID: 0x000010,' ||
  fail "qzxcnvt.exe has no version resource"
texts=$(strings -n 3 -el "$program")
for pair in "ProductName:qzxcnvt" "OriginalFilename:qzxcnvt.exe" "ProductVersion:$version" \
            "FileVersion:$version"; do
  value=$(grep -xF -A1 "${pair%%:*}" <<<"$texts" | sed -n 2p)
  [[ $value == "${pair#*:}" ]] || fail "the version resource gives ${pair%%:*} '$value', not '${pair#*:}'"
done

for text in qzxcnvt.txt README-Windows.txt; do
  file=$scratch/unzipped/$text
  LC_ALL=C grep -q '[^[:print:][:space:]]' "$file" && fail "$text holds bytes that are not plain ASCII text"
  [[ $(grep -c $'[^\r]$' "$file") == 0 && $(tail -c 2 "$file" | od -An -c | tr -d ' ') == '\r\n' ]] ||
    fail "$text has lines that do not end in CR LF"
done
head -n 1 "$scratch/unzipped/qzxcnvt.txt" | grep -q '^QZXCNVT(1)' || fail "qzxcnvt.txt is not the manual page"
head -n 1 "$scratch/unzipped/README-Windows.txt" | grep -q '^## Windows' ||
  fail "README-Windows.txt is not the README's Windows section"

mkdir "$scratch/data"
cp "$root"/examples/version-1.0/*.DAT "$scratch/data"
printf x >"$scratch/key"
(cd "$scratch/data" && "${wine[@]}" "$program" <"$scratch/key" >"$scratch/output" 2>&1)
code=$?
[[ $code == 0 ]] || fail "qzxcnvt.exe ended with $code on the examples: $(cat "$scratch/output")"
diff -r "$scratch/data" "$root/examples/version-1.1" >/dev/null ||
  fail "qzxcnvt.exe did not convert the examples into examples/version-1.1/"

((failures == 0)) && echo "release zip: ok: $(basename "$zip")"
((failures == 0))
