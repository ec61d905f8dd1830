#!/usr/bin/env bash
# Tiled's own renderer as the oracle for vlatlas --tiled: for demo sheets of
# every bit count, for a sheet in other colours (the 24-bit demo sheet with
# its hues turned by ImageMagick) and for that sheet as an RGBA PNG file with
# transparent pixels (the pictures take its colour alone), every level map (the
# eighth dungeon's included) renders in tmxrasterizer to exactly the RGB pixels
# of the picture beside it (decoded by ImageMagick and Pillow), and the map
# properties, read with Python's XML parser, name the dungeon, level and port.
# Maps written with -o into another folder than the current one, from a sheet
# named relative to the current folder, still render so once that folder is
# moved elsewhere: the tileset's image is a file of the folder itself.
# Usage: tiled_levels_check.sh VLDEMO VLATLAS
# Exit 77 (skipped) without tmxrasterizer, ImageMagick or Debian's python3 with Pillow, unless CI is set.
set -euo pipefail
vldemo=$1 vlatlas=$2
checker=$(dirname "$0")/tiled_render_check.py
# The Debian python3, which has Pillow (python3-pil), whatever python3 the PATH finds.
python=/usr/bin/python3
missing=
for tool in tmxrasterizer mogrify convert $python; do command -v "$tool" >/dev/null || missing=$tool; done
[ -n "$missing" ] || $python -c 'import PIL' 2>/dev/null || missing=python3-pil
if [ -n "$missing" ]; then
  echo "tool missing: $missing"
  case ${CI:-} in '' | 0 | false) exit 77 ;; *) exit 1 ;; esac
fi
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=(Vespar Morrowe Keldran Thurn Haldweir Orvel Zarnholt Umbre)
failures=0
# check FOLDER LABEL: the maps render as their pictures and carry their
# properties; the tileset's image is a file of the folder.
check() {
  local out=$1 label=$2
  $python "$checker" "$out" "$label" || failures=$((failures + 1))
  [ "$(ls "$out"/vl.*.tmx | wc -l)" = 64 ] || { echo "$label: expected 64 maps"; exit 1; }
  # Properties and layer as a script reads them.
  (cd "$out" && $python - <<'PY') || failures=$((failures + 1))
import os
import xml.etree.ElementTree as ET
names = ["Vespar", "Morrowe", "Keldran", "Thurn", "Haldweir", "Orvel", "Zarnholt", "Umbre"]
for name in names:
    for level in range(1, 9):
        root = ET.parse(f"vl.{name}.L{level}.tmx").getroot()
        props = {p.get("name"): (p.get("type", "string"), p.get("value"))
                 for p in root.find("properties")}
        want = {"dungeon": ("string", name), "level": ("int", str(level)), "port": ("string", "x68k")}
        assert props == want, (name, level, props)
        layers = root.findall("layer")
        assert [l.get("name") for l in layers] == ["level"], layers
        cells = layers[0].find("data").text.replace("\n", "").split(",")
        assert len(cells) == 64, len(cells)
        assert root.find("tileset").get("source") == "vl.atlas.tsx"
image = ET.parse("vl.atlas.tsx").getroot().find("image").get("source")
assert image == "vl.atlas.png" and os.path.isfile(image), image
PY
}

mkdir -p "$work/moved/deeper"
for bits in 1 4 8 16 24 32; do
  "$vldemo" "$work/demo$bits" --bits "$bits" --cell 6 5 >/dev/null
  out=$work/out$bits
  mkdir -p "$out"
  (cd "$out" && "$vlatlas" --x68k --disk "$work/demo$bits/vl-talmerra.xdf" --tiled \
    "$work/demo$bits/vlatlas.bmp" >/dev/null)
  check "$out" "$bits-bit sheet"
  (cd "$work" && "$vlatlas" --x68k --disk "demo$bits/vl-talmerra.xdf" --tiled -o "maps/levels$bits" \
    "demo$bits/vlatlas.bmp" >/dev/null)
  mv "$work/maps/levels$bits" "$work/moved/deeper/levels$bits"
  check "$work/moved/deeper/levels$bits" "$bits-bit sheet, moved"
done

# Other colours, and a PNG sheet whose alpha the pictures do not use.
convert "$work/demo24/vlatlas.bmp" -modulate 100,100,150 -type TrueColor BMP3:"$work/shifted.bmp"
$python - "$work/shifted.bmp" "$work/transparent.png" <<'PY'
import sys
from PIL import Image
sheet = Image.open(sys.argv[1]).convert("RGBA")
for y in range(sheet.height):
    for x in range(y % 3, sheet.width, 3):
        r, g, b, _ = sheet.getpixel((x, y))
        sheet.putpixel((x, y), (r, g, b, 0))
sheet.save(sys.argv[2])
PY
for sheet in shifted.bmp transparent.png; do
  out=$work/out-${sheet%.*}
  mkdir -p "$out"
  (cd "$out" && "$vlatlas" --x68k --disk "$work/demo24/vl-talmerra.xdf" --tiled \
    "$work/$sheet" >/dev/null)
  check "$out" "$sheet"
done
[ "$failures" = 0 ] || exit 1
echo "every level map renders as its picture, for sheets of 1 to 32 bits, wherever the maps are moved"
