"""Compares the files the web page gave with what the native programs wrote.

usage: compare_outputs.py NATIVE-DIR WEB-DIR ZIP PREFIX

The two folders must hold the same file names; PNG files must decode (by
Pillow) to the same mode, size, palette and pixels, every other file must be
equal byte for byte; the zip must hold exactly the web folder's files, each
under PREFIX/. Prints every difference and ends with status 1 if there is one.
"""
import os
import sys
import zipfile

from PIL import Image


def png_content(path):
    with Image.open(path) as picture:
        picture.load()
        palette = picture.getpalette() if picture.mode == "P" else None
        return picture.mode, picture.size, palette, picture.tobytes()


def main():
    native, web, zip_path, prefix = sys.argv[1:5]
    problems = []
    native_names = sorted(os.listdir(native))
    web_names = sorted(os.listdir(web))
    if native_names != web_names:
        problems.append("names differ: only native %s, only web %s" % (
            sorted(set(native_names) - set(web_names))[:5], sorted(set(web_names) - set(native_names))[:5]))
    for name in sorted(set(native_names) & set(web_names)):
        a, b = os.path.join(native, name), os.path.join(web, name)
        if name.lower().endswith(".png"):
            if png_content(a) != png_content(b):
                problems.append("%s: pixels differ" % name)
        elif open(a, "rb").read() != open(b, "rb").read():
            problems.append("%s: bytes differ" % name)
    try:
        with zipfile.ZipFile(zip_path) as archive:
            held = {info.filename: archive.read(info) for info in archive.infolist()}
        expected = {prefix + "/" + name: open(os.path.join(web, name), "rb").read() for name in web_names}
        if held != expected:
            problems.append("the zip does not hold the page's files: %d entries, %d files" % (len(held), len(expected)))
    except zipfile.BadZipFile as error:
        problems.append("the zip: %s" % error)
    for problem in problems[:20]:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
