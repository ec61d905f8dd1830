#!/usr/bin/env bash
# Tiled's own renderer as the oracle for vlchamber --tiled, on the demo world:
#  - rooms without trick marks (plain, enemies and party, mimic, phantom,
#    pirate; with and without the mask sheet) render in tmxrasterizer to
#    exactly the RGB pixels of the picture beside each map;
#  - so do they from a sheet whose colours are outside the room palette (the
#    demo sheet with its hues turned by ImageMagick), and with a mask that has
#    transparent pixels in every cell, floors and underlays included, which the
#    pictures draw whole;
#  - the tilesets name images inside the output folder only: maps written with
#    -o into another folder than the current one still render as their
#    pictures once that folder is moved elsewhere;
#  - in trick pictures, the rectangles of the "tricks" layer, read with Python's
#    XML parser, cover exactly the cells the picture marks with border
#    markers, triggers in the switch colour, targets in the change colour.
# Usage: tiled_rooms_check.sh VLDEMO VLCHAMBER
# Exit 77 (skipped) without tmxrasterizer, ImageMagick or Debian's python3 with Pillow, unless CI is set.
set -euo pipefail
vldemo=$1 vlchamber=$2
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
"$vldemo" "$work/demo" --cell 8 6 >/dev/null
data=$work/demo
failures=0

# draw FOLDER PORT-OPTIONS... : vlchamber --tiled in a fresh folder; a run
# that fails counts as a failure.
draw() {
  local name=$1 folder=$work/$1
  shift
  mkdir -p "$folder"
  if ! (cd "$folder" && ln -sf "$data"/*.DNG . && "$vlchamber" --tiled "$@" >/dev/null); then
    echo "$name: vlchamber failed"
    failures=$((failures + 1))
    return 1
  fi
}

# renders FOLDER: every map renders as its picture.
renders() {
  $python "$checker" "$work/$1" "$1" || failures=$((failures + 1))
}

x68k=(--x68k --disk "$data/vl-talmerra.xdf")
draw plain-mask "$data/vlchamber.bmp" "$data/vlmask.bmp" && renders plain-mask
draw plain "${x68k[@]}" "$data/vlchamber.bmp" && renders plain
draw party-mask --enemy --north --mimic "$data/vlchamber.bmp" "$data/vlmask.bmp" && renders party-mask
draw pirate "${x68k[@]}" --enemy --east --pirate "$data/vlchamber.bmp" && renders pirate
draw phantom-mask --enemy --south --phantom --mimic "$data/vlchamber.bmp" "$data/vlmask.bmp" &&
  renders phantom-mask

# A sheet in other colours: the demo sheet with every hue turned, as 24-bit
# RGB. The pictures draw it converted to the room palette, and so must the maps.
convert "$data/vlchamber.bmp" -modulate 100,100,150 -type TrueColor BMP3:"$work/shifted.bmp"
# A mask with the top left pixel of every cell transparent: floors and
# underlays have holes that the pictures do not show.
$python - "$data/vlmask.bmp" "$work/holes.bmp" <<'PY'
import sys
from PIL import Image
mask = Image.open(sys.argv[1]).convert("L")
cw, ch = mask.width // 16, mask.height // 16
for y in range(0, mask.height - ch + 1, ch):
    for x in range(0, mask.width, cw):
        mask.putpixel((x, y), 255)
mask.convert("1").save(sys.argv[2])
PY
draw shifted "${x68k[@]}" --enemy --west "$work/shifted.bmp" && renders shifted
draw shifted-mask --enemy --north --pirate "$work/shifted.bmp" "$data/vlmask.bmp" &&
  renders shifted-mask
draw holes --enemy --east "$data/vlchamber.bmp" "$work/holes.bmp" && renders holes
# The shifted sheet has colours the room palette lacks (the palette as the
# pictures carry it), else the cases above would prove nothing.
$python - "$work/shifted.bmp" "$work/shifted" <<'PY' || failures=$((failures + 1))
import glob, os, sys
from PIL import Image
sheet = Image.open(sys.argv[1]).convert("RGB")
picture = Image.open(sorted(glob.glob(os.path.join(sys.argv[2], "vl.*.bmp")))[0])
assert picture.mode == "P", picture.mode
entries = picture.getpalette()
palette = {tuple(entries[i:i + 3]) for i in range(0, len(entries), 3)}
colours = {rgb for _, rgb in sheet.getcolors(1 << 24)}
outside = colours - palette
assert outside, sorted(colours)
print(f"shifted sheet: {len(outside)} of its {len(colours)} colours are not in the room palette")
PY

# Maps written with -o into a folder below the current one, from sheets named
# relative to the current folder, then moved to a folder at another depth: the
# tilesets' images are files of the folder itself, and the maps still render.
if (cd "$work" && "$vlchamber" --tiled -o maps/rooms "${x68k[@]}" --enemy --south \
  shifted.bmp holes.bmp >/dev/null); then
  mkdir -p "$work/elsewhere/deeper"
  mv "$work/maps/rooms" "$work/elsewhere/deeper/moved"
  rm -r "$work/maps"
  $python - "$work/elsewhere/deeper/moved" <<'PY' || failures=$((failures + 1))
import glob, os, sys
import xml.etree.ElementTree as ET
folder = sys.argv[1]
tilesets = sorted(glob.glob(os.path.join(folder, "*.tsx")))
assert [os.path.basename(t) for t in tilesets] == ["vl.chamber-objects.tsx", "vl.chamber.tsx"], tilesets
for tileset in tilesets:
    image = ET.parse(tileset).getroot().find("image").get("source")
    assert "/" not in image and os.path.isfile(os.path.join(folder, image)), (tileset, image)
PY
  renders elsewhere/deeper/moved
else
  echo "-o maps/rooms: vlchamber failed"
  failures=$((failures + 1))
fi

# The trick layer against the marked pictures, for --trick and for markers
# alone: a cell is marked when its whole two-pixel frame has the switch colour
# (trigger) or the change colour (target only: a switch frame hides a change
# frame). The marker colours are ones the demo sheet never frames a tile with.
for mode in apply mark; do
  trick=()
  [ "$mode" = apply ] && trick=(--trick)
  draw "$mode" "${x68k[@]}" "${trick[@]}" --enemy --switch-tile-border --change-tile-border \
    --switch-tile-border-color 0 255 128 --change-tile-border-color 128 0 255 \
    "$data/vlchamber.bmp" "$data/vlmask.bmp"
  $python - "$work/$mode" "$mode" <<'PY' || failures=$((failures + 1))
import glob, os, sys
import xml.etree.ElementTree as ET
from PIL import Image
folder, mode = sys.argv[1], sys.argv[2]

def nearest(palette, rgb):
    entries = [tuple(palette[i:i + 3]) for i in range(0, 768, 3)]
    return min(range(256), key=lambda i: sum((a - b) ** 2 for a, b in zip(entries[i], rgb)))

def marked_cells(picture, cw, ch, index):
    cells = set()
    for cy in range(11):
        for cx in range(11):
            frame = {picture.getpixel((cx * cw + px, cy * ch + py))
                     for py in range(ch) for px in range(cw)
                     if px < 2 or py < 2 or px >= cw - 2 or py >= ch - 2}
            if frame == {index}:
                cells.add((cx, cy))
    return cells

maps = sorted(glob.glob(os.path.join(folder, "vl.*.tmx")))
assert len(maps) == len(glob.glob(os.path.join(folder, "vl.*.bmp"))), "not one map per picture"
rectangles = 0
for path in maps:
    name = os.path.basename(path)[:-4]
    root = ET.parse(path).getroot()
    cw, ch = int(root.get("tilewidth")), int(root.get("tileheight"))
    picture = Image.open(os.path.join(folder, name + ".bmp"))
    switch = nearest(picture.getpalette(), (0, 255, 128))
    change = nearest(picture.getpalette(), (128, 0, 255))
    triggers = marked_cells(picture, cw, ch, switch)
    targets = marked_cells(picture, cw, ch, change)
    layer = [g for g in root.findall("objectgroup") if g.get("name") == "tricks"]
    assert len(layer) == 1, name
    variant = "-" in name.rsplit(".", 1)[-1]
    found = {"trigger": set(), "target": set()}
    for obj in layer[0].findall("object"):
        x, y = int(obj.get("x")), int(obj.get("y"))
        assert (int(obj.get("width")), int(obj.get("height"))) == (cw, ch), name
        assert x % cw == 0 and y % ch == 0, name
        cell = (x // cw, y // ch)
        props = {p.get("name"): p.get("value") for p in obj.find("properties")}
        assert (props["column"], props["row"]) == (str(cell[0]), str(cell[1])), (name, props)
        assert props["trick"] in ("1", "2", "3", "4"), props
        assert obj.get("name") == "trigger " + props["trick"], name
        assert props["changes"] == ("floor" if int(props["tile"]) <= 127 else "object"), props
        applied = mode == "apply" or variant
        assert props["applied"] == ("true" if applied else "false"), (name, props)
        found[obj.get("type")].add(cell)
        rectangles += 1
    assert found["trigger"] == triggers, (name, sorted(found["trigger"]), sorted(triggers))
    assert found["target"] - triggers == targets, (name, sorted(found["target"]), sorted(targets))
assert rectangles > 20, rectangles
print(f"{mode}: {len(maps)} trick maps, {rectangles} rectangles, as the pictures mark them")
PY
done
[ "$failures" = 0 ] || exit 1
echo "room maps render as their pictures; trick layers match the marks"
