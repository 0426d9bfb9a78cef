#!/usr/bin/env bash
# Makes the small photos the image tests read: JPEGs with EXIF blocks written
# by exiftool the way cameras write them (both byte orders, GPS in both
# hemispheres), a JPEG without EXIF and a PNG. The output is committed;
# re-run this only to change the fixtures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/tests/image/fixtures}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 48 x 32 picture with a distinct top-left corner, so that a turn shows.
convert -size 48x32 xc:'#3060a0' -fill '#e02020' -draw 'rectangle 0,0 11,7' \
  -fill '#20c040' -draw 'rectangle 36,24 47,31' -strip -quality 90 "$tmp/base.jpg"

# Little-endian block, as many phones write it: turned 90 degrees, southern
# and eastern hemisphere, above sea level.
cp "$tmp/base.jpg" "$out/camera_ii.jpg"
exiftool -q -overwrite_original -ExifByteOrder#=II \
  -Make='Orvella Test' -Model='Phone X1' -Software='fixture 1.0' -Orientation#=6 \
  -ImageDescription='harbour' -Copyright='nobody' -BitsPerSample=8 \
  -ModifyDate='2021:06:01 10:20:30' -DateTimeOriginal='2021:06:01 10:20:30' \
  -CreateDate='2021:06:01 10:20:31' -SubSecTimeOriginal=042 \
  -ExposureTime=0.008 -FNumber=2.8 -ISO=200 -FocalLength=4.2 -FocalLengthIn35mmFormat=28 \
  -EXIF:Flash#=1 -MeteringMode#=5 -ExposureCompensation=-0.7 -ExifImageWidth=48 -ExifImageHeight=32 \
  -SubjectDistance=3.5 \
  -GPSLatitude=33.8568 -GPSLatitudeRef=S -GPSLongitude=151.2153 -GPSLongitudeRef=E \
  -GPSAltitude=58 -GPSAltitudeRef#=0 \
  "$out/camera_ii.jpg"

# Big-endian block, as older cameras write it: turned the other way, northern
# and western hemisphere, below sea level.
cp "$tmp/base.jpg" "$out/camera_mm.jpg"
exiftool -q -overwrite_original -ExifByteOrder#=MM \
  -Make='Orvella Test' -Model='Compact 7' -Orientation#=8 \
  -DateTimeOriginal='2019:12:24 18:00:00' -ExposureTime=0.5 -FNumber=8 -ISO=1600 \
  -GPSLatitude=31.5590 -GPSLatitudeRef=N -GPSLongitude=35.4732 -GPSLongitudeRef=W \
  -GPSAltitude=430 -GPSAltitudeRef#=1 \
  "$out/camera_mm.jpg"

# ImageMagick re-encoding a camera file keeps its EXIF block and rewrites
# the orientation.
convert "$out/camera_ii.jpg" -orient BottomRight -quality 90 "$out/magick_orient3.jpg"

cp "$tmp/base.jpg" "$out/no_exif.jpg"
convert "$tmp/base.jpg" -strip "$out/plain.png"
ls -l "$out"
