#!/usr/bin/env bash
# Rebuilds everything in Resources/ that the editor embeds:
#   - Inter-Bold.ttf from Debian's fonts-inter (CFF outlines turned into TrueType),
#   - NotoSansMono-Bold.ttf from Debian's fonts-noto-mono, as is,
#   - the six pictures, drawn by the vantorel-artwork program.
# Needs fonts-inter, fonts-noto-mono and python3-fonttools (scripts/install-deps.sh)
# and a configured build directory (default build/, or $VANTOREL_BUILD_DIR).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VANTOREL_BUILD_DIR:-$root/build}"
resources="$root/Resources"

/usr/bin/python3 "$root/tools/artwork/otf2ttf.py" /usr/share/fonts/opentype/inter/Inter-Bold.otf "$resources/Inter-Bold.ttf"
cp /usr/share/fonts/truetype/noto/NotoSansMono-Bold.ttf "$resources/NotoSansMono-Bold.ttf"

cmake --build "$build" --target vantorel-artwork
"$build/tools/vantorel-artwork" "$resources"
