#!/usr/bin/env bash
# Draws the program's logo (logo.jpg, 177 x 142) and icon (zel.ico and zel.png,
# 32 x 32, 256 colours) with ImageMagick. The images are committed; run this
# only to change them.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# Stars at fixed places, so that the picture is the same on every run.
stars=()
seed=7
next() { seed=$(((seed * 1103515245 + 12345) % 2147483648)); }
for _ in $(seq 48); do
    next; x=$((seed % 177))
    next; y=$((seed % 80))
    next
    if [ $((seed % 5)) -eq 0 ]; then
        stars+=(-fill '#fff8d0' -draw "circle $x,$y $((x + 1)),$y")
    else
        stars+=(-fill '#c8d4ff' -draw "point $x,$y")
    fi
done

# The perforations of a film strip across the picture.
holes=(-fill '#e8e8e8')
for x in $(seq 4 12 172); do
    holes+=(-draw "roundrectangle $x,87 $((x + 6)),91 1,1" -draw "roundrectangle $x,121 $((x + 6)),125 1,1")
done

# A night sky over dark hills, a crescent moon, and the name on the film strip.
convert -size 177x142 gradient:'#0b1030-#3a2a6a' \
    "${stars[@]}" \
    -fill '#fff4c0' -draw 'circle 140,30 140,14' \
    -fill '#13153a' -draw 'circle 147,25 147,10' \
    -fill '#1e2550' -draw 'ellipse 40,150 110,50 180,360' \
    -fill '#283262' -draw 'ellipse 150,156 100,48 180,360' \
    -fill '#111111' -draw 'rectangle 0,84 176,128' \
    "${holes[@]}" \
    -fill '#ffcc33' -font "$font" -pointsize 26 -gravity north -annotate +0+92 'ZEL' \
    -gravity northwest \
    -sampling-factor 2x2 -quality 80 -strip logo.jpg

# The icon: a film frame with a star, on a night-blue ground.
iholes=(-fill '#e8e8e8')
for x in 2 8 14 20 26; do
    iholes+=(-draw "rectangle $x,7 $((x + 3)),9" -draw "rectangle $x,22 $((x + 3)),24")
done
convert -size 32x32 xc:'#101848' \
    -fill '#111111' -draw 'rectangle 0,5 31,26' \
    "${iholes[@]}" \
    \( -size 26x10 gradient:'#4a3aa0-#22186a' \) -geometry +3+11 -composite \
    -fill '#ffcc33' -draw 'polygon 16,10 18,14 22,14 19,16 20,20 16,18 12,20 13,16 10,14 14,14' \
    -colors 256 -strip PNG8:zel.png
# ImageMagick writes so few colours with 4 bits a pixel; the icon is 8 bits a
# pixel with a 256-entry palette, opaque.
convert zel.png -depth 8 rgb:- | python3 -c '
import struct, sys
rgb = sys.stdin.buffer.read()
pixels = [rgb[i:i + 3] for i in range(0, 32 * 32 * 3, 3)]
palette = sorted(set(pixels))
assert len(palette) <= 256
index = {c: i for i, c in enumerate(palette)}
xor = b"".join(bytes(index[pixels[y * 32 + x]] for x in range(32)) for y in reversed(range(32)))
mask = bytes(4 * 32)
table = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette) + bytes(4 * (256 - len(palette)))
image = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 8, 0, len(xor) + len(mask), 0, 0, 256, 0)
image += table + xor + mask
head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 8, len(image), 22)
sys.stdout.buffer.write(head + image)
' >zel.ico
