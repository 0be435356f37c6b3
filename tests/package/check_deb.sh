#!/usr/bin/env bash
# Builds the .deb from the build tree with CPack and checks what it installs.
set -euo pipefail
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(find "$out" -maxdepth 1 -name 'fenira_*.deb' | head -1)
[ -n "$deb" ] || { echo "no package was built"; ls -l "$out"; exit 1; }
dbgsym=$(find "$out" -maxdepth 1 -name 'fenira-dbgsym_*.ddeb' -o -maxdepth 1 -name 'fenira-dbgsym_*.deb' | head -1)
[ -n "$dbgsym" ] || { echo "the debug symbols package is missing"; ls -l "$out"; exit 1; }

root="$out/root"
dpkg-deb -x "$deb" "$root"
binary="$root/usr/bin/fenira"
[ -x "$binary" ] || { echo "usr/bin/fenira is missing"; exit 1; }
if readelf -S "$binary" | grep -qE '\.debug_(info|line)|\.symtab'; then
  echo "the packaged binary still carries debug information or its symbol table"
  exit 1
fi
size=$(stat -c %s "$binary")
echo "packaged binary: $size bytes; package: $(stat -c %s "$deb") bytes"

metainfo="$root/usr/share/metainfo/com.orsanworks.fenira.metainfo.xml"
[ -f "$metainfo" ] || { echo "the AppStream metainfo is missing"; exit 1; }
grep -q 'release version="@' "$metainfo" && { echo "the metainfo release version was not filled in"; exit 1; }
appstreamcli validate --no-net --pedantic --explain "$metainfo" || appstreamcli validate --no-net "$metainfo"
[ -f "$root/usr/share/applications/com.orsanworks.fenira.desktop" ] || { echo "the desktop entry is missing"; exit 1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/com.orsanworks.fenira.desktop"
fi
echo "package ok"
