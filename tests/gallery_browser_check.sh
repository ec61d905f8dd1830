#!/usr/bin/env bash
# Opens vlgallery's page of a demo folder in headless Chromium. The demo world of
# the PC/AT port is drawn as scripts/demo draws it (levels, plain rooms, rooms
# with enemies, party and marked tricks), one dungeon's pictures converted to PNG
# by ImageMagick, so that the page holds both formats. The page's counting
# script must report every picture loaded, as many as the folder holds; a
# second folder with a picture that cannot be decoded must report one less, so
# the count is known to see failures. The screenshot is kept as an artefact.
# Usage: gallery_browser_check.sh VLDEMO VLATLAS VLCHAMBER VLGALLERY ARTEFACTS-DIR
# Exit status 77 (skipped) when Chromium or ImageMagick is missing, unless CI is set.
set -euo pipefail
vldemo=$1 vlatlas=$2 vlchamber=$3 vlgallery=$4 artefacts=$5

missing() {
  case ${CI:-} in
    "" | 0 | false) echo "skipped: $1 missing (scripts/setup test installs it)"; exit 77 ;;
    *) echo "$1 missing (scripts/setup test installs it)" >&2; exit 1 ;;
  esac
}
browser=$(command -v chromium || true)
[ -n "$browser" ] || missing chromium
# /usr/local/bin may hold a stand-in for ImageMagick; use Debian's own.
convert=/usr/bin/convert
[ -x "$convert" ] || missing "ImageMagick (convert)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Headless, as root in CI (no sandbox there), with its own profile; every run
# is bounded by a timeout so that a browser that hangs fails the test instead.
chromium_run() {
  timeout 120 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$work/profile" --allow-file-access-from-files \
    --virtual-time-budget=5000 "$@" 2>/dev/null
}

# The count the page's script wrote, or nothing when it did not run.
loaded_count() {
  chromium_run --dump-dom "file://$1/index.html" >"$1.dom" || true
  sed -n 's|.*<p id="loaded-count" hidden="">\([0-9]*\)</p>.*|\1|p' "$1.dom"
}

"$vldemo" "$work/demo" >/dev/null
out=$work/pc
mkdir -p "$out"
(
  cd "$out"
  data=$work/demo
  for f in "$data"/*.DNG; do ln -s "$f" .; done
  "$vlatlas" --pc "$data/vlatlas.bmp" >/dev/null
  "$vlchamber" --pc "$data/vlchamber.bmp" "$data/vlmask.bmp" >/dev/null
  "$vlchamber" --pc --enemy --trick --north --switch-tile-border --change-tile-bg-mesh \
    "$data/vlchamber.bmp" "$data/vlmask.bmp" >/dev/null
  rm -f ./*.DNG
  for f in vl.Vespar.*.bmp; do
    "$convert" "$f" "${f%.bmp}.png"
    rm "$f"
  done
)
pictures=$(find "$out" -maxdepth 1 -name 'vl.*.bmp' | wc -l)
pngs=$(find "$out" -maxdepth 1 -name 'vl.*.png' | wc -l)
total=$((pictures + pngs))
if [ "$pngs" -eq 0 ] || [ "$total" -ne 324 ]; then
  echo "the demo folder holds $pictures BMP and $pngs PNG pictures, expected 324 in all" >&2
  exit 1
fi
"$vlgallery" "$out"

loaded=$(loaded_count "$out")
images=$(grep -c '<img ' "$out.dom" || true)
echo "pictures in the folder: $total ($pngs PNG), <img> on the page: $images, loaded: ${loaded:-none}"
if [ "$loaded" != "$total" ] || [ "$images" != "$total" ]; then
  echo "not every picture loaded" >&2
  exit 1
fi

# A picture the browser cannot decode is not counted.
broken=$work/broken
mkdir -p "$broken"
cp "$out/vl.Umbre.L1.bmp" "$broken/"
printf 'BM this is not a picture' >"$broken/vl.Umbre.L2.bmp"
"$vlgallery" "$broken" >/dev/null
loaded=$(loaded_count "$broken")
if [ "$loaded" != 1 ]; then
  echo "a folder of one good and one broken picture reported ${loaded:-none} loaded, expected 1" >&2
  exit 1
fi

mkdir -p "$artefacts"
shot=$artefacts/gallery.png
rm -f "$shot"
chromium_run --hide-scrollbars --window-size=1280,2000 --screenshot="$shot" \
  "file://$out/index.html" >/dev/null || true
size=$("$convert" "$shot" -format '%wx%h' info: 2>/dev/null || true)
colours=$("$convert" "$shot" -format '%k' info: 2>/dev/null || echo 0)
# A page of pictures has hundreds of colours; a blank or error page a handful.
if [ "$size" != 1280x2000 ] || [ "$colours" -lt 50 ]; then
  echo "screenshot '$shot' is ${size:-missing} with ${colours} colours" >&2
  exit 1
fi
echo "screenshot: $shot"
