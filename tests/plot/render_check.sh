#!/usr/bin/env bash
# Renders varisp-plot pictures in a real browser (headless Chromium, installed from Debian's
# packages when missing) and checks that each screenshot has its picture's size and is not
# blank: a grid of panels from the tables of the 12-variable example, and the overlaid
# panels of a report with types. Usage: render_check.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v chromium >/dev/null; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/varisp" --quiet --permutations 99 --seed 3 --tables "$work/tables" "$here/../../examples/meadow.txt" \
  "$work/meadow.txt"
"$build/varisp-plot" "$work/tables" --layout grid --unit m -o "$work/grid.svg"
cp "$here/../e2e/expected/oaks_types.txt" "$work/report.txt"
"$build/varisp-plot" "$work/report.txt" -o "$work/overlay.svg"
for picture in grid overlay; do
xmllint --noout "$work/$picture.svg"
grep -q 'class="panel"' "$work/$picture.svg"
size=$(sed -n 's/.*<svg [^>]*width="\([0-9]*\)" height="\([0-9]*\)".*/\1 \2/p' "$work/$picture.svg" | head -n 1)
read -r width height <<<"$size"
timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --hide-scrollbars --window-size="$width,$height" \
  --screenshot="$work/shot.png" "file://$work/$picture.svg" >"$work/chromium.log" 2>&1 || {
  cat "$work/chromium.log"; echo "render check: chromium failed"; exit 1; }
python3 - "$work/shot.png" "$width" "$height" "$picture" <<'PY'
import struct, sys, zlib
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
pos, chunks, ihdr = 8, b'', None
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': chunks += body
    pos += 12 + n
w, h, depth, colour = ihdr[:4]
assert (w, h) == (width, height), f'screenshot is {w}x{h}, picture is {width}x{height}'
assert depth == 8 and colour in (2, 6), 'unexpected PNG format'
bpp = 4 if colour == 6 else 3
raw, stride, prev, dark = zlib.decompress(chunks), w * bpp, bytearray(w * bpp), 0
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    dark += sum(1 for x in range(0, stride, bpp) if line[x] + line[x + 1] + line[x + 2] < 600)
    prev = line
share = dark / (w * h)
print(f'render check: {w}x{h} screenshot of {sys.argv[4]}, {share:.1%} of the pixels drawn')
assert share > 0.01, 'the picture is blank'
PY
done
