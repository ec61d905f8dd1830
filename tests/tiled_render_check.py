"""Renders every Tiled map vl.*.tmx of a folder with Tiled's tmxrasterizer and
compares each render with the picture of the same name (.bmp), RGB pixel for
pixel. The pictures are decoded by ImageMagick, which widens 16-bit pixels by
repeating the top bits of each channel (Pillow and Qt shift them: white would
come out as 248, 248, 248), and the render by Pillow.

The maps are laid side by side in one Tiled world, so one tmxrasterizer run
renders them all; each map's area of the render is compared with its picture.
Usage: /usr/bin/python3 tiled_render_check.py FOLDER LABEL
"""
import glob
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

from PIL import Image

folder, label = sys.argv[1], sys.argv[2]
os.chdir(folder)
maps = sorted(glob.glob("vl.*.tmx"))
pictures = sorted(glob.glob("vl.*.bmp"))
if not maps or [m[:-4] for m in maps] != [p[:-4] for p in pictures]:
    sys.exit(f"{label}: not one map per picture ({len(maps)} maps, {len(pictures)} pictures)")

places = []
x = 0
for name in maps:
    root = ET.parse(name).getroot()
    width = int(root.get("width")) * int(root.get("tilewidth"))
    height = int(root.get("height")) * int(root.get("tileheight"))
    places.append((name, x, width, height))
    x += width
world = {"type": "world",
         "maps": [{"fileName": n, "x": px, "y": 0, "width": w, "height": h}
                  for n, px, w, h in places]}
with open("all.world", "w") as out:
    json.dump(world, out)
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
subprocess.run(["tmxrasterizer", "all.world", "all.render.png"], check=True, env=env,
               stderr=subprocess.DEVNULL)
render = Image.open("all.render.png").convert("RGB")
os.makedirs("decoded", exist_ok=True)
subprocess.run(["mogrify", "-path", "decoded", "-format", "ppm", "-depth", "8"] + pictures,
               check=True)

bad = []
for name, px, width, height in places:
    picture = Image.open(os.path.join("decoded", name[:-4] + ".ppm")).convert("RGB")
    if render.crop((px, 0, px + width, height)).tobytes() != picture.tobytes():
        bad.append(name)
for name in bad[:10]:
    print(f"{label}: {name} renders other pixels than its picture")
if bad:
    sys.exit(f"{label}: {len(bad)} of {len(maps)} maps differ")
print(f"{label}: {len(maps)} maps render as their pictures")
