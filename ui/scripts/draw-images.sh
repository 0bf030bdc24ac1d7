#!/bin/sh
# Draws the page's images into public/img. Run by hand when a picture changes;
# the results are committed. Needs ImageMagick's convert (Debian: imagemagick).
set -eu
IM=${IM:-/usr/bin/convert}
out=$(dirname "$0")/../public/img
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The logo glyph: an upright ring with rounded corners, cut down the middle into
# two halves, the left half raised and the right half lowered.
"$IM" -size 256x256 xc:none -fill none -stroke white -strokewidth 22 \
  -draw "roundrectangle 82,58 174,198 40,40" "$tmp/ring.png"
"$IM" "$tmp/ring.png" -crop 123x256+0+0 +repage "$tmp/left.png"
"$IM" "$tmp/ring.png" -crop 123x256+133+0 +repage "$tmp/right.png"
"$IM" -size 256x256 xc:none \
  "$tmp/left.png" -geometry +0-13 -composite \
  "$tmp/right.png" -geometry +133+13 -composite "$tmp/glyph.png"

# glyph_on COLOUR OUT: the glyph on a rounded square of COLOUR, 256 x 256.
glyph_on() {
  "$IM" -size 256x256 xc:none -fill "$1" -draw "roundrectangle 0,0 255,255 56,56" \
    "$tmp/glyph.png" -composite "$2"
}
glyph_on '#080808' "$tmp/logo.png"
glyph_on '#ffa800' "$tmp/logo-canary.png"

"$IM" "$tmp/logo.png" -depth 8 -define png:color-type=6 "$out/icon.png"
"$IM" "$tmp/logo.png" -filter Lanczos -resize 32x32 -depth 8 -define png:color-type=6 "$out/32x32.png"
"$IM" "$tmp/logo-canary.png" -filter Lanczos -resize 32x32 -depth 8 -define png:color-type=6 "$out/32x32-canary.png"

# The default avatar: a white mark (a rounded head with two eyes) on #5865f2, as a palette PNG.
"$IM" -size 256x256 xc:'#5865f2' -fill white -stroke none \
  -draw "roundrectangle 58,78 198,178 46,46" \
  -draw "polygon 66,150 50,190 104,170" -draw "polygon 190,150 206,190 152,170" \
  -draw "roundrectangle 84,64 172,96 16,16" \
  -fill '#5865f2' -draw "ellipse 102,128 15,17 0,360" -draw "ellipse 154,128 15,17 0,360" \
  -colors 16 "PNG8:$out/default.png"
