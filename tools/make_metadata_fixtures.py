#!/usr/bin/env python3
"""Makes the camera-style photos the metadata tests read, into
tests/image/fixtures/meta/: EXIF blocks as Canon, Sony and phones write them
(maker notes, both byte orders, with and without thumbnail, GPS), XMP, IPTC,
comments, an ICC profile split over several APP2 segments, a PNG with eXIf
and iCCP, and hostile EXIF blocks (offsets past the end, a directory loop, a
thumbnail pointing past the end). exiftool writes everything it can; the maker
notes start as a bare TIFF block handed to exiftool, and the hostile files are
a valid file with a few bytes changed afterwards. The output is committed;
re-run this only to change the fixtures."""
import os
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "image", "fixtures", "meta")
os.makedirs(OUT, exist_ok=True)
TMP = tempfile.mkdtemp()


def run(*args):
    subprocess.run(args, check=True)


def exiftool(path, *tags):
    run("exiftool", "-q", "-q", "-overwrite_original", *tags, path)


def out(name):
    return os.path.join(OUT, name)


def tmp(name):
    return os.path.join(TMP, name)


# ---- pictures: 48 x 32 with a marked top-left corner, and a 16 x 12 thumbnail
run("convert", "-size", "48x32", "xc:#3060a0", "-fill", "#e02020", "-draw", "rectangle 0,0 11,7",
    "-strip", "-quality", "90", tmp("base.jpg"))
run("convert", "-size", "16x12", "xc:#c0c0c0", "-strip", "-quality", "80", tmp("thumb.jpg"))
run("convert", "-size", "48x32", "xc:#3060a0", "-fill", "#e02020", "-draw", "rectangle 0,0 11,7",
    "-strip", tmp("base.png"))


# ---- an RGB display profile; `padding` bytes of a private tag make it large
def icc_profile(description, padding=0):
    def xyz(x, y, z):
        return b"XYZ " + b"\0" * 4 + struct.pack(">iii", *(int(v * 65536) for v in (x, y, z)))

    desc = description.encode() + b"\0"
    tags = [
        (b"desc", b"desc" + b"\0" * 4 + struct.pack(">I", len(desc)) + desc + b"\0" * 12 + b"\0" * 67),
        (b"cprt", b"text" + b"\0" * 4 + b"No copyright\0"),
        (b"wtpt", xyz(0.9505, 1.0, 1.0891)),
        (b"rXYZ", xyz(0.6097, 0.3111, 0.0195)),
        (b"gXYZ", xyz(0.2052, 0.6257, 0.0609)),
        (b"bXYZ", xyz(0.1492, 0.0632, 0.7446)),
        (b"rTRC", b"curv" + b"\0" * 4 + struct.pack(">IH", 1, 563) + b"\0\0"),
    ]
    tags.append((b"gTRC", tags[-1][1]))
    tags.append((b"bTRC", tags[-1][1]))
    if padding:
        tags.append((b"zpad", b"data" + b"\0" * 4 + struct.pack(">I", 0) + bytes(padding)))
    table = b""
    data = b""
    offset = 128 + 4 + 12 * len(tags)
    for sig, body in tags:
        while len(body) % 4:
            body += b"\0"
        table += sig + struct.pack(">II", offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = struct.pack(">I", size) + b"none" + struct.pack(">I", 0x02100000) + b"mntrRGB XYZ "
    header += struct.pack(">6H", 2020, 1, 1, 0, 0, 0) + b"acsp" + b"APPL" + b"\0" * 4 + b"\0" * 8
    header += b"\0" * 8 + struct.pack(">I", 0) + struct.pack(">iii", 63190, 65536, 54061) + b"\0" * 4
    header += b"\0" * (128 - len(header))
    return header + struct.pack(">I", len(tags)) + table + data


open(tmp("small.icc"), "wb").write(icc_profile("Orvella Test RGB"))
open(tmp("big.icc"), "wb").write(icc_profile("Orvella Wide RGB", padding=70000))


# ---- bare TIFF blocks with a maker note, handed to exiftool as the EXIF block
def tiff_with_makernote(make, model, makernote_header, makernote_tag, makernote_text):
    """IFD0 (Make, Model, EXIF pointer), an EXIF IFD with only the maker note,
    and the maker note: an optional header, then an IFD whose one ASCII value
    lies after it, at an offset counted from the TIFF header (as Canon and
    Sony write theirs)."""
    def entry(tag, fmt, count, value):
        return struct.pack("<HHI", tag, fmt, count) + value

    make, model, text = make.encode() + b"\0", model.encode() + b"\0", makernote_text.encode() + b"\0"
    ifd0_end = 8 + 2 + 3 * 12 + 4
    make_at = ifd0_end
    model_at = make_at + len(make)
    exif_at = model_at + len(model) + ((model_at + len(model)) % 2)
    note_at = exif_at + 2 + 12 + 4
    note_ifd = note_at + len(makernote_header)
    text_at = note_ifd + 2 + 12 + 4
    note = makernote_header + struct.pack("<H", 1) + entry(makernote_tag, 2, len(text), struct.pack("<I", text_at))
    note += struct.pack("<I", 0) + text
    t = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 3)
    t += entry(0x010F, 2, len(make), struct.pack("<I", make_at))
    t += entry(0x0110, 2, len(model), struct.pack("<I", model_at))
    t += entry(0x8769, 4, 1, struct.pack("<I", exif_at)) + struct.pack("<I", 0)
    t += make + model + b"\0" * ((model_at + len(model)) % 2)
    assert len(t) == exif_at
    t += struct.pack("<H", 1) + entry(0x927C, 7, len(note), struct.pack("<I", note_at)) + struct.pack("<I", 0)
    return t + note


REQUIRED = ["-XResolution=72", "-YResolution=72", "-ResolutionUnit=inches", "-YCbCrPositioning=Centered",
            "-ExifVersion=0232", "-ComponentsConfiguration#=1 2 3 0", "-FlashpixVersion=0100",
            "-ColorSpace=sRGB", "-ExifImageWidth=48", "-ExifImageHeight=32"]
GPS_SOUTH = ["-GPSVersionID=2.3.0.0", "-GPSLatitude=33.8568", "-GPSLatitudeRef=S", "-GPSLongitude=151.2153",
             "-GPSLongitudeRef=E", "-GPSAltitude=58", "-GPSAltitudeRef#=0", "-GPSDateStamp=2021:06:01",
             "-GPSTimeStamp=10:20:30"]
PEOPLE = ["-Artist=Jo Photographer", "-Copyright=Jo Photographer 2021", "-IPTC:By-line=Jo Photographer",
          "-IPTC:City=Sydney", "-IPTC:ObjectName=Harbour", "-XMP-dc:Creator=Jo Photographer",
          "-XMP-photoshop:City=Sydney", "-XMP-photoshop:Country=Australia", "-XMP-tiff:Orientation#=6",
          "-XMP-exif:ExifImageWidth=48", "-XMP-exif:ExifImageHeight=32", "-XMP-exif:GPSLatitude=33.8568 S",
          "-XMP-exif:GPSLongitude=151.2153 E"]

# Canon-like: little-endian, Canon maker note, thumbnail, GPS, IPTC, XMP, a comment.
open(tmp("canon.tif"), "wb").write(tiff_with_makernote("Canon", "Canon EOS 5D Mark IV", b"", 0x0006,
                                                        "Canon EOS 5D Mark IV JPEG"))
run("cp", tmp("base.jpg"), out("canon.jpg"))
exiftool(out("canon.jpg"), "-EXIF<=" + tmp("canon.tif"))
exiftool(out("canon.jpg"), *REQUIRED, "-Orientation#=6", "-Software=Firmware Version 1.2.0",
         "-ModifyDate=2021:06:01 10:20:30", "-DateTimeOriginal=2021:06:01 10:20:30",
         "-CreateDate=2021:06:01 10:20:30", "-ExposureTime=0.008", "-FNumber=4", "-ISO=200",
         "-FocalLength=35", "-LensModel=EF24-70mm f/2.8L II USM", "-LensSerialNumber=0000123456",
         *GPS_SOUTH, *PEOPLE, "-Comment=taken at the harbour", "-ThumbnailImage<=" + tmp("thumb.jpg"))

# Sony-like: little-endian, Sony maker note with its header, lens fields, no thumbnail, an ICC profile.
open(tmp("sony.tif"), "wb").write(tiff_with_makernote("SONY", "ILCE-7M3", b"SONY DSC \0\0\0", 0xB020,
                                                       "Standard"))
run("cp", tmp("base.jpg"), out("sony.jpg"))
exiftool(out("sony.jpg"), "-EXIF<=" + tmp("sony.tif"))
exiftool(out("sony.jpg"), *REQUIRED, "-Orientation#=8", "-DateTimeOriginal=2022:03:04 05:06:07",
         "-LensMake=Sony", "-LensModel=FE 24-105mm F4 G OSS", "-LensInfo=24 105 4 4",
         "-ICC_Profile<=" + tmp("small.icc"))

# Phone-like: little-endian, no maker note, thumbnail, GPS, XMP with GPS.
run("cp", tmp("base.jpg"), out("phone.jpg"))
exiftool(out("phone.jpg"), "-ExifByteOrder#=II", *REQUIRED, "-Make=Orvella", "-Model=Phone X1",
         "-Orientation#=6", "-Software=Phone X1 1.0", "-DateTimeOriginal=2021:06:01 10:20:30", *GPS_SOUTH,
         "-XMP-tiff:Orientation#=6", "-XMP-exif:ExifImageWidth=48", "-XMP-exif:ExifImageHeight=32",
         "-XMP-exif:GPSLatitude=33.8568 S", "-XMP-exif:GPSLongitude=151.2153 E", "-XMP-exif:GPSAltitude=58",
         "-ThumbnailImage<=" + tmp("thumb.jpg"))

# Big-endian, as older cameras write it: thumbnail, ImageWidth/ImageLength in
# IFD0, no Software (the saved file gains one), a comment.
run("cp", tmp("base.jpg"), out("compact_mm.jpg"))
exiftool(out("compact_mm.jpg"), "-ExifByteOrder#=MM", *REQUIRED, "-Make=Orvella Optics", "-Model=Compact 7",
         "-Orientation#=3", "-IFD0:ImageWidth=48", "-IFD0:ImageHeight=32", "-DateTimeOriginal=2019:12:24 18:00:00",
         "-GPSLatitude=31.559", "-GPSLatitudeRef=N", "-GPSLongitude=35.4732", "-GPSLongitudeRef=W",
         "-Comment=old camera", "-ThumbnailImage<=" + tmp("thumb.jpg"))

# An ICC profile larger than one segment holds: split over two APP2 segments.
run("cp", tmp("base.jpg"), out("icc_split.jpg"))
exiftool(out("icc_split.jpg"), "-ExifByteOrder#=II", *REQUIRED, "-Make=Orvella", "-Orientation#=1",
         "-ICC_Profile<=" + tmp("big.icc"))

# A PNG with eXIf (turned), iCCP, gAMA, text and XMP.
run("cp", tmp("base.png"), out("turned.png"))
exiftool(out("turned.png"), "-Orientation#=6", "-Make=Orvella", "-Artist=Jo Photographer",
         "-GPSLatitude=33.8568", "-GPSLatitudeRef=S", "-PNG:Title=harbour", "-PNG:Gamma=2.2",
         "-XMP-tiff:Orientation#=6", "-XMP-photoshop:City=Sydney", "-ICC_Profile<=" + tmp("small.icc"))


# ---- hostile files: a valid camera file with a few bytes of its EXIF changed
def exif_segment(data):
    """(start of the TIFF header, byte order) of the first EXIF APP1."""
    at = data.index(b"Exif\0\0") + 6
    return at, "<" if data[at:at + 2] == b"II" else ">"


def ifd_entries(data, tiff, order, ifd):
    n = struct.unpack_from(order + "H", data, tiff + ifd)[0]
    return [(tiff + ifd + 2 + 12 * k, struct.unpack_from(order + "HHII", data, tiff + ifd + 2 + 12 * k))
            for k in range(n)], tiff + ifd + 2 + 12 * n


def hostile(name, change):
    data = bytearray(open(out("phone.jpg"), "rb").read())
    tiff, order = exif_segment(data)
    change(data, tiff, order)
    open(out(name), "wb").write(data)


def entry_of(data, tiff, order, tag, ifd=None):
    ifd = struct.unpack_from(order + "I", data, tiff + 4)[0] if ifd is None else ifd
    entries, link = ifd_entries(data, tiff, order, ifd)
    for at, (t, f, c, v) in entries:
        if t == tag:
            return at, v
    raise KeyError(tag)


def exif_past_end(data, tiff, order):
    at, _ = entry_of(data, tiff, order, 0x8769)
    struct.pack_into(order + "I", data, at + 8, 0x7FFFFFF0)


def loop(data, tiff, order):
    # IFD1 links back to IFD0, and the GPS pointer names IFD0 too.
    ifd0 = struct.unpack_from(order + "I", data, tiff + 4)[0]
    _, link = ifd_entries(data, tiff, order, ifd0)
    ifd1 = struct.unpack_from(order + "I", data, link)[0]
    _, link1 = ifd_entries(data, tiff, order, ifd1)
    struct.pack_into(order + "I", data, link1, ifd0)
    at, _ = entry_of(data, tiff, order, 0x8825)
    struct.pack_into(order + "I", data, at + 8, ifd0)


def thumb_past_end(data, tiff, order):
    ifd0 = struct.unpack_from(order + "I", data, tiff + 4)[0]
    _, link = ifd_entries(data, tiff, order, ifd0)
    ifd1 = struct.unpack_from(order + "I", data, link)[0]
    at, _ = entry_of(data, tiff, order, 0x0201, ifd1)
    struct.pack_into(order + "I", data, at + 8, 0xFFFFFF00)


def header_past_end(data, tiff, order):
    struct.pack_into(order + "I", data, tiff + 4, 0x00FFFFFF)


hostile("hostile_exif_past_end.jpg", exif_past_end)
hostile("hostile_loop.jpg", loop)
hostile("hostile_thumb_past_end.jpg", thumb_past_end)
hostile("hostile_ifd0_past_end.jpg", header_past_end)

run("rm", "-rf", TMP)
for name in sorted(os.listdir(OUT)):
    print(f"{os.path.getsize(out(name)):8d}  {name}")
