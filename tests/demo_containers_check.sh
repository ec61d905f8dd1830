#!/usr/bin/env bash
# Every disk-image container of the demo world gives the same pictures, byte
# for byte, and the same messages (the image's name aside) as the plain image
# it wraps, in both programs and, for the FAT containers, in both the PC-9801
# and the X68000 port.
# Usage: demo_containers_check.sh VLDEMO VLATLAS VLCHAMBER
set -euo pipefail
vldemo=$1 vlatlas=$2 vlchamber=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$vldemo" "$work/demo" >/dev/null
data=$work/demo
boxes=$data/containers

# draw NAME PORT IMAGE [--po]: every picture of both programs into out/NAME,
# their messages into out/NAME.log with the image's path replaced.
draw() {
  local name=$1 port=$2 image=$3 order=("${@:4}")
  mkdir -p "$work/out/$name"
  (
    cd "$work/out/$name"
    "$vlatlas" "$port" --disk "$image" "${order[@]}" "$data/vlatlas.bmp" || echo "status $?"
    "$vlchamber" "$port" --disk "$image" --enemy --trick --north "$data/vlchamber.bmp" \
      "$data/vlmask.bmp" || echo "status $?"
  ) | sed "s|$image|IMAGE|g" > "$work/out/$name.log"
}

# same PLAIN-NAME CONTAINER-NAME: the two runs must agree in every byte.
failures=0
same() {
  if ! diff -r "$work/out/$1" "$work/out/$2" >/dev/null ||
     ! cmp -s "$work/out/$1.log" "$work/out/$2.log"; then
    echo "$2 differs from $1" >&2
    failures=$((failures + 1))
  fi
  # Every level (64) and at least one room.
  if [ "$(find "$work/out/$2" -name '*.bmp' | wc -l)" -le 64 ]; then
    echo "$2 drew too few pictures:" >&2
    head -5 "$work/out/$2.log" >&2
    failures=$((failures + 1))
  fi
}

draw a2-dsk --a2 "$data/vldozezovure.dsk"
draw a2-po --a2 "$boxes/vldozezovure.po" --po
for box in vldozezovure.nib vldozezovure.woz vldozezovure.woz1.woz vldozezovure.2mg \
           vldozezovure.nib.2mg; do
  draw "a2-$box" --a2 "$boxes/$box"
  same a2-dsk "a2-$box"
done
draw a2-po.2mg --a2 "$boxes/vldozezovure.po.2mg"
same a2-po a2-po.2mg

for port in pc98 x68k; do
  case $port in
    pc98) plain=$data/VL_Talmera.fdi ;;
    x68k) plain=$data/vl-talmerra.xdf ;;
  esac
  draw "$port-plain" "--$port" "$plain"
  for box in VL_Talmera.fdi VL_Talmera.hdm VL_Talmera.d88 VL_Talmera.dim VL_Talmera.r0.nfd \
             VL_Talmera.r1.nfd; do
    [ "$port/$box" = pc98/VL_Talmera.fdi ] && continue
    src=$boxes/$box
    [ "$box" = VL_Talmera.fdi ] && src=$data/VL_Talmera.fdi
    draw "$port-$box" "--$port" "$src"
    same "$port-plain" "$port-$box"
  done
done
[ "$failures" = 0 ] || exit 1
echo "every container draws as its plain image"
