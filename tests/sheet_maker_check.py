#!/usr/bin/python3
"""vlsheet's sheets as Pillow reads them, and as vlatlas and vlchamber draw
with them.

- Every sheet has its size (16 x 20 cells, 16 x 16 cells, 16 x 16 cells) for
  cell sizes 8 to 64, 8 and 24 bits, BMP and PNG; 8 and 24 bits show the same
  RGB pixels.
- The background of each of the 256 codes is a colour no other code has, the
  same in the level and the room sheet; the level sheet's rows 16 to 19 take
  the colour of codes D0 to DF.
- Whole cells of a few codes are pixel for pixel the label this test draws
  from its own copy of the 3 x 5 font: the two hexadecimal digits (rows 16 to
  19: D and the column, with one to four dots) in black or white, whichever
  stands out more against the background.
- The mask is black with dark grey labels: every pixel nearer black than white,
  so vlchamber reads every pixel as opaque.
- End to end: with the demo world (made by vldemo), vlatlas draws 64 levels
  from the level sheet, each cell exactly the sheet cell of the code that the
  dungeon file holds there (the eighth dungeon's codes D0 to DF from its own
  rows); vlchamber draws the rooms, and with the all-opaque mask the same
  pictures as without it.
- Option errors end with status 1, a line on standard output and the range as
  a "hint:" on standard error.

Usage: sheet_maker_check.py VLSHEET VLDEMO VLATLAS VLCHAMBER
Exit 77 (skipped) without Pillow, unless CI is set.
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    print("tool missing: python3-pil")
    sys.exit(1 if os.environ.get("CI", "") not in ("", "0", "false") else 77)

vlsheet, vldemo, vlatlas, vlchamber = sys.argv[1:5]

# The digits 0 to F, 3 x 5 pixels, a string per row, top row first.
FONT = {
    0x0: ["###", "#.#", "#.#", "#.#", "###"],
    0x1: [".#.", "##.", ".#.", ".#.", "###"],
    0x2: ["###", "..#", "###", "#..", "###"],
    0x3: ["###", "..#", "###", "..#", "###"],
    0x4: ["#.#", "#.#", "###", "..#", "..#"],
    0x5: ["###", "#..", "###", "..#", "###"],
    0x6: ["###", "#..", "###", "#.#", "###"],
    0x7: ["###", "..#", ".#.", ".#.", ".#."],
    0x8: ["###", "#.#", "###", "#.#", "###"],
    0x9: ["###", "#.#", "###", "..#", "###"],
    0xA: [".#.", "#.#", "###", "#.#", "#.#"],
    0xB: ["##.", "#.#", "##.", "#.#", "##."],
    0xC: [".##", "#..", "#..", "#..", ".##"],
    0xD: ["##.", "#.#", "#.#", "#.#", "##."],
    0xE: ["###", "#..", "##.", "#..", "###"],
    0xF: ["###", "#..", "##.", "#..", "#.."],
}
BLACK, WHITE, MASK_GREY = (0, 0, 0), (255, 255, 255), (64, 64, 64)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(args, cwd, status=0):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    check(done.returncode == status,
          f"{' '.join(args)}: status {done.returncode}, not {status}: {done.stdout}{done.stderr}")
    return done


def ink_on(background):
    """Black or white, whichever differs more from the background in luma."""
    luma = 0.299 * background[0] + 0.587 * background[1] + 0.114 * background[2]
    return BLACK if abs(luma - 0) > abs(luma - 255) else WHITE


def expected_cell(size, background, ink, high, low, dots):
    """The cell as a list of rows of RGB triples."""
    scale = max(1, size // 8)
    left = (size - 7 * scale) // 2
    top = (size - 8 * scale) // 2 + scale
    cell = [[background] * size for _ in range(size)]

    def block(x, y):
        for dy in range(scale):
            for dx in range(scale):
                cell[y + dy][x + dx] = ink

    for digit, x0 in ((high, left), (low, left + 4 * scale)):
        for row, text in enumerate(FONT[digit]):
            for col, mark in enumerate(text):
                if mark == "#":
                    block(x0 + col * scale, top + row * scale)
    for dot in range(dots):
        block(left + 2 * scale * dot, top + 6 * scale)
    return cell


def cell_of(picture, size, column, row):
    return [[picture.getpixel((column * size + x, row * size + y)) for x in range(size)]
            for y in range(size)]


def check_sheets(folder, size, label):
    """The three sheets of one run: sizes, colours, labels, mask."""
    ext = ".png" if label.endswith("png") else ".bmp"
    level = Image.open(os.path.join(folder, "vlatlas" + ext))
    room = Image.open(os.path.join(folder, "vlchamber" + ext))
    mask = Image.open(os.path.join(folder, "vlmask" + ext))
    for picture, rows, name in ((level, 20, "vlatlas"), (room, 16, "vlchamber"),
                                (mask, 16, "vlmask")):
        if not check(picture.size == (16 * size, rows * size),
                     f"{label}: {name} is {picture.size}, not {16 * size} x {rows * size}"):
            return
    level, room, mask = (p.convert("RGB") for p in (level, room, mask))

    # The top left pixel of a cell is never part of its label.
    colours = [level.getpixel(((code & 15) * size, (code >> 4) * size)) for code in range(256)]
    check(len(set(colours)) == 256, f"{label}: {len(set(colours))} colours for 256 codes")
    check(colours[0x00] == BLACK and colours[0xF0] == WHITE,
          f"{label}: codes 00 and F0 are {colours[0]} and {colours[0xF0]}")
    room_colours = [room.getpixel(((code & 15) * size, (code >> 4) * size)) for code in range(256)]
    check(room_colours == colours, f"{label}: the room sheet's colours differ from the level's")
    for cell in range(256, 320):
        column, row = cell & 15, cell >> 4
        check(level.getpixel((column * size, row * size)) == colours[0xD0 + column],
              f"{label}: level sheet cell row {row} column {column} is not code D{column:X}'s colour")

    # Whole cells: codes of every nibble, black and white labels, the extra rows.
    for code in (0x00, 0x0F, 0x10, 0x5A, 0x7E, 0x83, 0xC4, 0xF0, 0xFF):
        background = colours[code]
        want = expected_cell(size, background, ink_on(background), code >> 4, code & 15, 0)
        for picture, name in ((level, "vlatlas"), (room, "vlchamber")):
            check(cell_of(picture, size, code & 15, code >> 4) == want,
                  f"{label}: {name} cell {code:02X} is not its label")
        check(cell_of(mask, size, code & 15, code >> 4) ==
              expected_cell(size, BLACK, MASK_GREY, code >> 4, code & 15, 0),
              f"{label}: vlmask cell {code:02X} is not its label in grey on black")
    for row, column in ((16, 0), (17, 5), (18, 10), (19, 15)):
        background = colours[0xD0 + column]
        want = expected_cell(size, background, ink_on(background), 0xD, column, row - 15)
        check(cell_of(level, size, column, row) == want,
              f"{label}: level sheet row {row} column {column} is not D{column:X} with "
              f"{row - 15} dots")

    grey = mask.convert("L")
    check(set(grey.getdata()) <= {0, 64}, f"{label}: the mask holds other than black and grey")


work = tempfile.mkdtemp()

# Sizes, bit counts and formats; the RGB pixels do not depend on the bit count.
for size, bits, png in ((8, 8, False), (16, 24, True), (13, 8, True), (64, 24, False)):
    label = f"{size} pixels {bits} bits {'png' if png else 'bmp'}"
    folder = os.path.join(work, label.replace(" ", "-"))
    args = [vlsheet, "--cell", str(size), "--bits", str(bits), "-o", folder]
    run(args + (["--png"] if png else []), work)
    check_sheets(folder, size, label)
run([vlsheet, "--cell", "13", "--bits", "24", "--png", "-o", "other"], work)
for name in ("vlatlas", "vlchamber", "vlmask"):
    a = Image.open(os.path.join(work, "13-pixels-8-bits-png", name + ".png"))
    b = Image.open(os.path.join(work, "other", name + ".png"))
    check(a.convert("RGB").tobytes() == b.convert("RGB").tobytes(),
          f"{name}: 8 and 24 bits show other pixels")
eight = Image.open(os.path.join(work, "8-pixels-8-bits-bmp", "vlatlas.bmp"))
check(eight.mode == "P", f"an 8-bit sheet reads as mode {eight.mode}")

# End to end with the demo world.
demo = os.path.join(work, "demo")
run([vldemo, demo], work)
sheets = os.path.join(work, "sheets")
run([vlsheet, "-o", sheets], work)
levels = os.path.join(work, "levels")
os.makedirs(levels)
run([vlatlas, "-o", levels, os.path.join(sheets, "vlatlas.bmp")], demo)
sheet = Image.open(os.path.join(sheets, "vlatlas.bmp")).convert("RGB")
names = ["VESPAR", "MORROWE", "KELDRAN", "THURN", "HALDWEIR", "ORVEL", "ZARNHOLT", "UMBRE"]
size = 16
for dungeon, name in enumerate(names):
    with open(os.path.join(demo, name + ".DNG"), "rb") as f:
        maps = f.read(512)
    for level in range(8):
        picture_name = f"vl.{name.capitalize()}.L{level + 1}.bmp"
        path = os.path.join(levels, picture_name)
        if not check(os.path.exists(path), f"{picture_name} missing"):
            continue
        picture = Image.open(path).convert("RGB")
        for y in range(8):
            for x in range(8):
                code = maps[level * 64 + y * 8 + x]
                cell = code
                if dungeon == 7 and 0xD0 <= code <= 0xDF:
                    cell = 256 + 16 * (level // 2) + (code & 15)
                want = sheet.crop(((cell & 15) * size, (cell >> 4) * size,
                                   (cell & 15) * size + size, (cell >> 4) * size + size))
                got = picture.crop((x * size, y * size, x * size + size, y * size + size))
                check(got.tobytes() == want.tobytes(),
                      f"{picture_name}: cell ({x}, {y}) does not show sheet cell {cell:X} "
                      f"of code {code:02X}")
umbre_codes = open(os.path.join(demo, "UMBRE.DNG"), "rb").read(512)
check(any(0xD0 <= c <= 0xDF for c in umbre_codes),
      "the demo's eighth dungeon holds no code D0 to DF: its own rows go untested")

plain, masked = os.path.join(work, "rooms"), os.path.join(work, "masked")
run([vlchamber, "-o", plain, os.path.join(sheets, "vlchamber.bmp")], demo)
run([vlchamber, "-o", masked, os.path.join(sheets, "vlchamber.bmp"),
     os.path.join(sheets, "vlmask.bmp")], demo)
rooms = sorted(os.listdir(plain))
check(len(rooms) == 176, f"vlchamber wrote {len(rooms)} rooms, not 176")
check(sorted(os.listdir(masked)) == rooms, "the masked run wrote other files")
match, mismatch, errors = filecmp.cmpfiles(plain, masked, rooms, shallow=False)
check(not mismatch and not errors, f"rooms that the opaque mask changes: {mismatch[:5]}")

# Option errors: a line, status 1, the range on standard error; nothing written.
for args, line, hint in (
        (["--cell", "65"], "illegal cell size '65'\n",
         "hint: give a whole number of pixels from 8 to 64\n"),
        (["--cell", "4"], "illegal cell size '4'\n",
         "hint: give a whole number of pixels from 8 to 64\n"),
        (["--bits", "16"], "illegal bit count '16'\n",
         "hint: give 8 (a palette of the sheet's colours) or 24 (true colour)\n"),
        (["--bits"], "no bit count\n", ""),
        (["--frobnicate"], "unknown option '--frobnicate'\n",
         "hint: 'vlsheet --help' lists every option\n")):
    folder = tempfile.mkdtemp(dir=work)
    done = run([vlsheet] + args, folder, status=1)
    check(done.stdout == line, f"{args}: printed {done.stdout!r}, not {line!r}")
    check(done.stderr == hint, f"{args}: hint {done.stderr!r}, not {hint!r}")
    check(os.listdir(folder) == [], f"{args}: wrote {os.listdir(folder)}")
done = run([vlsheet], sheets, status=1)
check(done.stdout == "error: 'vlatlas.bmp' exists\n", f"second run printed {done.stdout!r}")
check("--force" in done.stderr and done.stderr.startswith("hint: "),
      f"second run's hints: {done.stderr!r}")

shutil.rmtree(work, ignore_errors=True)
for failure in failures[:20]:
    print(failure)
if failures:
    sys.exit(f"{len(failures)} checks failed")
print("the sheets read back as drawn, and vlatlas and vlchamber draw with them")
