#!/usr/bin/env bash
# Draws the demo world as scripts/demo does (every port, levels, plain rooms and
# rooms with enemies, party and marked tricks) and compares every picture with
# the checksums in tests/data/demo-pictures.sha256, recorded from a known-good
# build: a change that alters one byte of one picture fails here.
# Usage: demo_pictures_check.sh VLDEMO VLATLAS VLCHAMBER MANIFEST
set -euo pipefail
vldemo=$1 vlatlas=$2 vlchamber=$3 manifest=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$vldemo" "$work/demo" >/dev/null
declare -A option=([pc]=--pc [a2]=--a2 [pc98]=--pc98 [x68k]=--x68k)
declare -A image=([a2]=vldozezovure.dsk [pc98]=VL_Talmera.fdi [x68k]=vl-talmerra.xdf)
for port in pc a2 pc98 x68k; do
  mkdir -p "$work/out/$port"
  cd "$work/out/$port"
  data=$work/demo
  disk=()
  if [ "$port" = pc ]; then
    for f in "$data"/*.DNG; do ln -s "$f" .; done
  else
    disk=(--disk "$data/${image[$port]}")
  fi
  "$vlatlas" "${option[$port]}" "${disk[@]}" "$data/vlatlas.bmp" >/dev/null
  "$vlchamber" "${option[$port]}" "${disk[@]}" "$data/vlchamber.bmp" "$data/vlmask.bmp" >/dev/null
  "$vlchamber" "${option[$port]}" "${disk[@]}" --enemy --trick --north \
      --switch-tile-border --change-tile-bg-mesh "$data/vlchamber.bmp" "$data/vlmask.bmp" >/dev/null
  rm -f ./*.DNG
done
cd "$work/out"
expected=$(wc -l < "$manifest")
actual=$(find . -name '*.bmp' | wc -l)
if [ "$expected" != "$actual" ]; then
  echo "expected $expected pictures, found $actual" >&2
  exit 1
fi
sha256sum --quiet -c "$manifest"
echo "$actual pictures identical"
