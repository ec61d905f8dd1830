#!/usr/bin/env bash
# Every disk-image container of the demo world gives the same pictures, byte
# for byte, and the same messages (the image's name aside) as the plain image
# it wraps, in both programs and, for the FAT containers, in both the PC-9801
# and the X68000 port; so does the same disk in ProDOS order, and every disk,
# folder and PC/AT file given with --disk and no port option.
# Usage: demo_containers_check.sh VLDEMO VLATLAS VLCHAMBER
set -euo pipefail
vldemo=$1 vlatlas=$2 vlchamber=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$vldemo" "$work/demo" >/dev/null
data=$work/demo
boxes=$data/containers

# draw NAME IMAGE [OPTION...]: every picture of both programs into out/NAME,
# their messages into out/NAME.log with the image's path replaced; the options
# (a port, an order, or none) go to both programs.
draw() {
  local name=$1 image=$2 options=("${@:3}")
  mkdir -p "$work/out/$name"
  (
    cd "$work/out/$name"
    "$vlatlas" "${options[@]}" --disk "$image" "$data/vlatlas.bmp" || echo "status $?"
    "$vlchamber" "${options[@]}" --disk "$image" --enemy --trick --north \
      "$data/vlchamber.bmp" "$data/vlmask.bmp" || echo "status $?"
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

draw a2-dsk "$data/vldozezovure.dsk" --a2
# The ProDOS-order twin, its order given, found, or said by its container.
for options in "--a2 --po" "--a2" ""; do
  draw "a2-po $options" "$boxes/vldozezovure.po" $options
  same a2-dsk "a2-po $options"
done
for box in vldozezovure.nib vldozezovure.woz vldozezovure.woz1.woz vldozezovure.2mg \
           vldozezovure.nib.2mg vldozezovure.po.2mg; do
  draw "a2-$box" "$boxes/$box" --a2
  same a2-dsk "a2-$box"
  draw "found-$box" "$boxes/$box"
  same a2-dsk "found-$box"
done
draw found-dsk "$data/vldozezovure.dsk"
same a2-dsk found-dsk

for port in pc98 x68k; do
  case $port in
    pc98) plain=$data/VL_Talmera.fdi ;;
    x68k) plain=$data/vl-talmerra.xdf ;;
  esac
  draw "$port-plain" "$plain" "--$port"
  for box in VL_Talmera.fdi VL_Talmera.hdm VL_Talmera.d88 VL_Talmera.dim VL_Talmera.r0.nfd \
             VL_Talmera.r1.nfd; do
    [ "$port/$box" = pc98/VL_Talmera.fdi ] && continue
    src=$boxes/$box
    [ "$box" = VL_Talmera.fdi ] && src=$data/VL_Talmera.fdi
    draw "$port-$box" "$src" "--$port"
    same "$port-plain" "$port-$box"
  done
done
# Both FAT ports draw the same pictures: a disk found by its content is read as
# a PC-9801 disk unless it is a bare X68000 volume.
for src in "$data/VL_Talmera.fdi" "$data/vl-talmerra.xdf" "$boxes"/VL_Talmera.*; do
  draw "found-${src##*/}" "$src"
  same pc98-plain "found-${src##*/}"
done

# The PC/AT files: from the current folder with --pc, and from their folder
# (names in any letter case) given as the disk, or one of them given.
mkdir -p "$work/out/pc" "$work/lower"
for file in "$data"/*.DNG; do
  ln -s "$file" "$work/out/pc/"
  lower=${file##*/}
  ln -s "$file" "$work/lower/${lower,,}"
done
(
  cd "$work/out/pc"
  "$vlatlas" --pc "$data/vlatlas.bmp" || echo "status $?"
  "$vlchamber" --pc --enemy --trick --north "$data/vlchamber.bmp" "$data/vlmask.bmp" ||
    echo "status $?"
) > "$work/out/pc.log"
rm "$work/out/pc/"*.DNG
for src in "$data" "$data/THURN.DNG" "$work/lower" "$work/lower/umbre.dng"; do
  draw "found-pc-${src//\//_}" "$src"
  same pc "found-pc-${src//\//_}"
done
[ "$failures" = 0 ] || exit 1
echo "every container draws as its plain image"
