#!/usr/bin/python3
"""Writes the seeds of one fuzz target beside the fixtures scripts/fuzz.sh copies.

    make_seeds.py TARGET OUTDIR

TARGET is the short name (xmp for xmp_fuzz). Every target gets inputs of the shape it reads,
small ones and ones of a real file's size (hundreds of kilobytes to a few megabytes: packets
with thousands of properties, blocks past the readers' budgets, long scans), made here rather
than committed. Targets of the file readers that have no recipe of their own get their largest
fixture grown to a real file's size by a tail of media data. Every byte is fixed here, so a
second run writes the same files.
"""
import hashlib
import io
import random
import struct
import sys
import zipfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FIXTURES = ROOT / "tests" / "fixtures"

KB = 1024
MB = 1024 * KB


def filler(size, seed=1):
    """Bytes that look like compressed media data: no structure, the same on every run."""
    return random.Random(seed).randbytes(size)


# ---- XMP ----

def properties(count, value=b"v", prefix=b"P"):
    return b"".join(b"<dc:%s%d>%s%d</dc:%s%d>" % (prefix, i, value, i, prefix, i) for i in range(count))


def xmp_document(body, attributes=b""):
    return (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" '
            b'xmlns:exif="http://ns.adobe.com/exif/1.0/" xmlns:xmpNote="http://ns.adobe.com/xmp/note/" '
            + attributes + b">" + body + b"</rdf:Description></rdf:RDF></x:xmpmeta>")


def xmp_packet(body, attributes=b""):
    return (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>\n' + xmp_document(body, attributes)
            + b'\n<?xpacket end="w"?>')


SMALL_XMP = xmp_packet(b"<dc:title>Title</dc:title><exif:DateTimeOriginal>2021-03-04T10:11:12</exif:DateTimeOriginal>"
                       b'<exif:Flash exif:Fired="True" exif:Mode="2"/>', b'exif:PixelXDimension="640"')
MANY_XMP = xmp_packet(properties(20000))                        # about 600 KB, thousands of values
LONG_XMP = xmp_packet(properties(3, b"x" * (700 * KB)))         # values longer than a value may be
WIDE_XMP = xmp_packet(b"<dc:title>" + "é".encode() * (600 * KB) + b"</dc:title>")


def md5hex(data):
    return hashlib.md5(data).hexdigest().upper().encode()


def extended_chunks(text, guid=None, piece=65000):
    """(guid, full length, offset, bytes) for every chunk of an extended XMP text."""
    guid = guid or md5hex(text)
    return [(guid, len(text), at, text[at:at + piece]) for at in range(0, len(text), piece)]


def seeds_xmp():
    ext = xmp_document(properties(3000, b"extended value "))
    chunks = extended_chunks(ext)
    # The target reads the input as a packet, and again as extended chunks split at "|".
    joined = b"|".join(g + struct.pack(">II", n, o) + d for g, n, o, d in chunks)
    bad = b"|".join(g + struct.pack(">II", n + 9, o) + d for g, n, o, d in chunks)
    return {"small.xmp": SMALL_XMP, "many.xmp": MANY_XMP, "long.xmp": LONG_XMP, "wide.xmp": WIDE_XMP,
            "utf16.xmp": b"\xff\xfe" + SMALL_XMP.decode().encode("utf-16-le"),
            "extended.xmp": joined, "extended_mismatch.xmp": bad}


# ---- TIFF and EXIF ----

def tiff(entries, big_endian=False):
    """A TIFF with one directory; entries are (tag, type, count, bytes), data placed after it."""
    e = ">" if big_endian else "<"
    head = (b"MM\0*" if big_endian else b"II*\0") + struct.pack(e + "I", 8)
    entries = sorted(entries)
    ifd_size = 2 + 12 * len(entries) + 4
    data_at = 8 + ifd_size
    ifd = struct.pack(e + "H", len(entries))
    data = b""
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            ifd += struct.pack(e + "HHI", tag, kind, count) + value.ljust(4, b"\0")
        else:
            if len(data) % 2:
                data += b"\0"
            ifd += struct.pack(e + "HHII", tag, kind, count, data_at + len(data))
            data += value
    return head + ifd + struct.pack(e + "I", 0) + data


def short(v, e="<"):
    return struct.pack(e + "H", v)


def ascii_entry(tag, text):
    value = text + b"\0"
    return (tag, 2, len(value), value)


def iptc(datasets):
    return b"".join(b"\x1c" + bytes([r, d]) + struct.pack(">H", len(v)) + v for r, d, v in datasets)


IPTC_MANY = iptc([(2, 25, b"keyword %d" % i) for i in range(12000)] + [(2, 120, b"caption " * 4000)])


def tiff_with_blocks(xmp=SMALL_XMP, iptc_block=b"", extra=()):
    entries = [(256, 3, 1, short(640)), (257, 3, 1, short(480)), ascii_entry(271, b"Zelvan"),
               ascii_entry(272, b"Test Camera"), ascii_entry(306, b"2021:03:04 10:11:12"),
               (700, 7, len(xmp), xmp)]
    if iptc_block:
        entries.append((33723, 7, len(iptc_block), iptc_block))
    entries.extend(extra)
    return tiff(entries)


def seeds_tiff():
    many_entries = [ascii_entry(0x8000 + i, b"value %d" % i) for i in range(3000)]
    # The TIFF target reads each input four times (TIFF, ORF, RW2, RAF): a packet of a few
    # thousand properties keeps an input within the fuzzer's time-out under the sanitizers.
    return {"small.tif": tiff_with_blocks(), "many_xmp.tif": tiff_with_blocks(xmp_packet(properties(5000))),
            "long_xmp.tif": tiff_with_blocks(LONG_XMP, IPTC_MANY),
            "many_entries.tif": tiff_with_blocks(extra=many_entries),
            "big_endian.tif": tiff([(256, 3, 1, short(640, ">")), ascii_entry(271, b"Zelvan")], True),
            "pixels.tif": tiff_with_blocks() + filler(2 * MB)}


# ---- JPEG ----

def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def exif_segment(tiff_bytes):
    return segment(0xE1, b"Exif\0\0" + tiff_bytes)


def xmp_segment(packet):
    return segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + packet)


def extended_segments(chunks):
    return b"".join(segment(0xE1, b"http://ns.adobe.com/xmp/extension/\0" + g + struct.pack(">II", n, o) + d)
                    for g, n, o, d in chunks)


def jpeg(segments, image=b"\x12\x34\x56"):
    frame = segment(0xC0, bytes([8]) + struct.pack(">HH", 480, 640) + bytes([3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]))
    scan = segment(0xDA, bytes([3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0]))
    return b"\xff\xd8" + b"".join(segments) + frame + scan + image + b"\xff\xd9"


def seeds_jpeg():
    small_tiff = tiff([ascii_entry(271, b"Zelvan"), ascii_entry(306, b"2021:03:04 10:11:12")])
    ext = xmp_document(properties(4000, b"extended value "))
    guid = md5hex(ext)
    main = xmp_packet(b"<dc:title>Main</dc:title>", b'xmpNote:HasExtendedXMP="' + guid + b'"')
    other = md5hex(b"another extension")
    wrong_main = xmp_packet(b"<dc:title>Main</dc:title>", b'xmpNote:HasExtendedXMP="' + other + b'"')
    # Parts that claim a whole of 200 MB: checked before anything is gathered.
    huge = [(other, 200 * MB, i * 65000, filler(65000, i)) for i in range(30)]
    app13 = segment(0xED, b"Photoshop 3.0\0" + b"8BIM\x04\x04\0\0" + struct.pack(">I", 4000) + IPTC_MANY[:4000])
    return {"small.jpg": jpeg([segment(0xE0, b"JFIF\0\1\2\1\0\x48\0\x48\0\0"), exif_segment(small_tiff),
                               xmp_segment(SMALL_XMP), app13]),
            "extended.jpg": jpeg([xmp_segment(main), extended_segments(extended_chunks(ext))], filler(300 * KB)),
            "extended_mismatch.jpg": jpeg([xmp_segment(wrong_main), extended_segments(extended_chunks(ext))]),
            "extended_huge.jpg": jpeg([xmp_segment(wrong_main), extended_segments(huge)]),
            "photo.jpg": jpeg([exif_segment(tiff_with_blocks()), xmp_segment(SMALL_XMP)], filler(3 * MB))}


# ---- SVG ----

def svg(body, title=b"Drawing"):
    return (b'<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480"><title>' + title + b"</title><metadata>"
            b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description xmlns:dc="d">'
            + body + b"</rdf:Description></rdf:RDF></metadata></svg>")


def seeds_svg():
    # The crafted drawing: 260 KB that would hold megabytes as values (long names, attributes).
    crafted = svg(b"".join(b'<dc:N%d a="%s"/>' % (i, b"w" * 60) for i in range(3500)))
    return {"small.svg": svg(b"<dc:creator>Ann</dc:creator>"), "many.svg": svg(properties(8000)),
            "crafted.svg": crafted, "long.svg": svg(b"", b"t" * (1500 * KB)),
            "paths.svg": svg(b"") + b"<!--" + b"M 1 2 L 3 4 " * (200 * KB) + b"-->"}


# ---- ZIP documents ----

def zipped(entries, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (2021, 3, 4, 10, 11, 12))
            info.compress_type = method
            z.writestr(info, data)
    return out.getvalue()


def seeds_zipdoc():
    meta = lambda n: (b'<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                      b'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:dc="d"><office:meta>'
                      b"<dc:title>Plan</dc:title>" + b"".join(b'<meta:user-defined meta:name="F%d">v%d</meta:user-defined>'
                                                             % (i, i) for i in range(n)) + b"</office:meta></office:document-meta>")
    core = (b'<cp:coreProperties xmlns:cp="c" xmlns:dc="d"><dc:title>Report</dc:title>' + properties(3000)
            + b"</cp:coreProperties>")
    app = b'<Properties xmlns="e"><Pages>3</Pages><Company>' + b"c" * (300 * KB) + b"</Company></Properties>"
    opf = (b'<package xmlns="http://www.idpf.org/2007/opf" xmlns:dc="d"><metadata><dc:title>Book</dc:title>'
           + properties(3000) + b"</metadata></package>")
    container = (b'<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                 b'<rootfile full-path="OEBPS/content.opf"/></rootfiles></container>')
    return {"small.odt": zipped([("mimetype", b"application/vnd.oasis.opendocument.text"), ("meta.xml", meta(3))]),
            "fields.odt": zipped([("mimetype", b"application/vnd.oasis.opendocument.text"), ("meta.xml", meta(3000))]),
            "stored.odt": zipped([("meta.xml", meta(3000)), ("content.xml", filler(1 * MB))], zipfile.ZIP_STORED),
            "large.docx": zipped([("docProps/core.xml", core), ("docProps/app.xml", app),
                                  ("word/media/image1.jpg", filler(1 * MB))]),
            "book.epub": zipped([("mimetype", b"application/epub+zip"), ("META-INF/container.xml", container),
                                 ("OEBPS/content.opf", opf)])}


# ---- PDF ----

def pdf(objects, trailer, tail=b""):
    out = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    out += tail
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return out + b"trailer\n<< /Size %d " % (len(objects) + 1) + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref


def stream_object(data, extra=b"", deflate=False):
    if deflate:
        data = zlib.compress(data, 9)
        extra += b" /Filter /FlateDecode"
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def seeds_pdf():
    text = b"BT /F1 12 Tf 72 712 Td " + b"".join(b"(Line %d of the page) Tj T* " % i for i in range(20000)) + b"ET"
    objects = [b"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               stream_object(text, deflate=True),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               stream_object(MANY_XMP, b" /Type /Metadata /Subtype /XML"),
               b"<< /Title (Plan) /Author (Ann) /CreationDate (D:20210304101112Z) /Keywords <FEFF004B0057> >>"]
    small = pdf(objects[:5] + [stream_object(SMALL_XMP, b" /Type /Metadata /Subtype /XML"), objects[6]],
                b"/Root 1 0 R /Info 7 0 R")
    big = pdf(objects, b"/Root 1 0 R /Info 7 0 R", b"%" + filler(2 * MB).replace(b"endobj", b"endobx") + b"\n")
    many = pdf([b"<< /N %d /Next %d 0 R >>" % (i, i + 2) for i in range(30000)], b"/Info 1 0 R")
    return {"small.pdf": small, "large.pdf": big, "many_objects.pdf": many}


# ---- PNG ----

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(chunks):
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 640, 480, 8, 2, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + ihdr + b"".join(chunks) + png_chunk(b"IEND", b"")


def itxt_xmp(packet, compressed=False):
    data = zlib.compress(packet, 9) if compressed else packet
    return png_chunk(b"iTXt", b"XML:com.adobe.xmp\0" + bytes([1 if compressed else 0, 0]) + b"\0\0" + data)


def seeds_png():
    exif = tiff([ascii_entry(271, b"Zelvan")])
    return {"small.png": png([itxt_xmp(SMALL_XMP), png_chunk(b"eXIf", exif)]),
            "many.png": png([itxt_xmp(MANY_XMP, True), png_chunk(b"IDAT", filler(1 * MB))]),
            "long.png": png([itxt_xmp(LONG_XMP)]),
            "blanks.png": png([itxt_xmp(b" " * (8 * MB), True)])}


# ---- GIF ----

def seeds_gif():
    def gif(packet, image=b""):
        head = b"GIF89a" + struct.pack("<HHBBB", 640, 480, 0, 0, 0)
        # The XMP application extension: the packet as sub-blocks in place, then the magic trailer.
        ext = b"\x21\xff\x0bXMP DataXMP" + packet + bytes(range(0xFF, -1, -1)) + b"\0"
        img = b"\x2c" + struct.pack("<HHHHB", 0, 0, 640, 480, 0) + b"\x08" + image + b"\0"
        return head + ext + img + b"\x3b"
    blocks = b"".join(b"\xff" + filler(255, i) for i in range(4000))
    return {"small.gif": gif(SMALL_XMP), "many.gif": gif(MANY_XMP, blocks)}


# ---- RIFF (WebP, WAV, AVI) ----

def riff_chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def seeds_riff():
    vp8x = riff_chunk(b"VP8X", bytes([0x0C, 0, 0, 0]) + (639).to_bytes(3, "little") + (479).to_bytes(3, "little"))
    exif = tiff([ascii_entry(271, b"Zelvan")])
    webp = lambda xmp, image: b"RIFF" + struct.pack("<I", 4 + len(vp8x + image + xmp)) + b"WEBP" + vp8x + image + xmp
    info = riff_chunk(b"LIST", b"INFO" + riff_chunk(b"INAM", b"Song\0") + riff_chunk(b"IART", b"Ann\0")
                      + b"".join(riff_chunk(b"ICMT", b"c" * 1000) for _ in range(300)))
    fmt = riff_chunk(b"fmt ", struct.pack("<HHIIHH", 1, 2, 44100, 176400, 4, 16))
    wav_body = b"WAVE" + fmt + info + riff_chunk(b"data", filler(2 * MB))
    return {"small.webp": webp(riff_chunk(b"XMP ", SMALL_XMP) + riff_chunk(b"EXIF", exif), b""),
            "many.webp": webp(riff_chunk(b"XMP ", MANY_XMP), riff_chunk(b"VP8L", filler(500 * KB))),
            "song.wav": b"RIFF" + struct.pack("<I", len(wav_body)) + wav_body}


# ---- QuickTime / MP4 ----

def box(kind, data):
    return struct.pack(">I", 8 + len(data)) + kind + data


def seeds_qtff():
    xmp_uuid = bytes.fromhex("BE7ACFCB97A942E89C71999491E3AFAC")
    ilst = box(b"ilst", b"".join(box(name, box(b"data", struct.pack(">II", 1, 0) + value))
                                 for name, value in [(b"\xa9nam", b"Title"), (b"\xa9ART", b"Ann"),
                                                     (b"\xa9day", b"2021-03-04T10:11:12Z"),
                                                     (b"\xa9cmt", b"c" * (300 * KB))]))
    meta = box(b"meta", b"\0\0\0\0" + box(b"hdlr", b"\0" * 8 + b"mdirappl" + b"\0" * 13) + ilst)
    mvhd = box(b"mvhd", b"\0" * 12 + struct.pack(">II", 1000, 60000) + b"\0" * 80)
    moov = box(b"moov", mvhd + box(b"udta", meta))
    ftyp = box(b"ftyp", b"isom\0\0\0\1isommp42")
    return {"small.mp4": ftyp + moov + box(b"uuid", xmp_uuid + SMALL_XMP),
            "large.mp4": ftyp + box(b"uuid", xmp_uuid + MANY_XMP) + moov + box(b"mdat", filler(3 * MB))}


# ---- Photoshop ----

def seeds_psd():
    def resource(number, data):
        return b"8BIM" + struct.pack(">H", number) + b"\0\0" + struct.pack(">I", len(data)) + data + b"\0" * (len(data) % 2)
    def psd(resources, image=b""):
        head = b"8BPS" + struct.pack(">H", 1) + b"\0" * 6 + struct.pack(">HIIHH", 3, 480, 640, 8, 3)
        return head + struct.pack(">I", 0) + struct.pack(">I", len(resources)) + resources + struct.pack(">I", 0) + image
    exif = tiff([ascii_entry(271, b"Zelvan")])
    return {"small.psd": psd(resource(0x0424, SMALL_XMP) + resource(0x0404, iptc([(2, 5, b"Title")]))
                             + resource(0x0422, exif)),
            "large.psd": psd(resource(0x0424, MANY_XMP) + resource(0x0404, IPTC_MANY), b"\0\0" + filler(2 * MB))}


# ---- JPEG 2000 ----

def seeds_jp2():
    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", 480, 640, 3, 7, 7, 0, 0))
    head = box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ") + box(b"jp2h", ihdr)
    xmp_uuid = bytes.fromhex("BE7ACFCB97A942E89C71999491E3AFAC")
    return {"small.jp2": head + box(b"uuid", xmp_uuid + SMALL_XMP),
            "large.jp2": head + box(b"uuid", xmp_uuid + MANY_XMP) + box(b"xml ", svg(properties(5000)))
            + box(b"jp2c", filler(2 * MB))}


# ---- IPTC ----

def seeds_iptc():
    return {"small.iptc": iptc([(1, 90, b"\x1b%G"), (2, 5, b"Title"), (2, 25, b"one"), (2, 25, b"two")]),
            "many.iptc": IPTC_MANY,
            "extended.iptc": b"\x1c\x02\x78\x80\x04" + struct.pack(">I", 600 * KB) + b"x" * (600 * KB)}


# ---- ID3 and MP3 ----

def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v23(frames):
    body = b"".join(kind + struct.pack(">I", len(data)) + b"\0\0" + data for kind, data in frames)
    return b"ID3\3\0\0" + synchsafe(len(body)) + body


def mpeg_frames(count):
    frame = b"\xff\xfb\x90\x64" + filler(413, 7)  # MPEG-1 layer III, 128 kbit/s, 44.1 kHz
    return frame * count


def seeds_mp3():
    frames = [(b"TIT2", b"\0Title"), (b"TPE1", b"\0Ann"), (b"TYER", b"\x002021")]
    frames += [(b"TXXX", b"\0field %d\0value %d" % (i, i)) for i in range(3000)]
    frames += [(b"APIC", b"\0image/jpeg\0\3\0" + filler(800 * KB)), (b"COMM", b"\0eng\0" + b"c" * (300 * KB))]
    return {"small.mp3": id3v23(frames[:3]) + mpeg_frames(20), "large.mp3": id3v23(frames) + mpeg_frames(3000)}


# ---- FLAC ----

def seeds_flac():
    info = struct.pack(">HHII", 4096, 4096, 0, 0) + bytes([0x0A, 0xC4, 0x42, 0xF0, 0, 0x10, 0, 0]) + b"\0" * 16
    comments = [b"TITLE=Song", b"ARTIST=Ann"] + [b"FIELD%d=value %d" % (i, i) for i in range(5000)]
    vorbis = struct.pack("<I", 6) + b"Zelvan" + struct.pack("<I", len(comments))
    vorbis += b"".join(struct.pack("<I", len(c)) + c for c in comments)
    picture = struct.pack(">I", 3) + struct.pack(">I", 10) + b"image/jpeg" + struct.pack(">I", 0)
    picture += struct.pack(">IIIII", 640, 480, 24, 0, 900 * KB) + filler(900 * KB)
    block = lambda kind, data, last=False: bytes([kind | (0x80 if last else 0)]) + len(data).to_bytes(3, "big") + data
    return {"small.flac": b"fLaC" + block(0, info) + block(4, vorbis[:200], True),
            "large.flac": b"fLaC" + block(0, info) + block(4, vorbis) + block(6, picture, True) + filler(1 * MB)}


# ---- Mail ----

def seeds_eml():
    headers = b"From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: =?utf-8?B?UGxhbg==?=\r\n"
    headers += b"Date: Thu, 04 Mar 2021 10:11:12 +0000\r\n"
    many = headers + b"".join(b"X-Field-%d: value %d\r\n" % (i, i) for i in range(20000))
    attachment = zlib.compress(filler(1 * MB), 0)
    import base64
    body = (b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
            b"Hello\r\n--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            + base64.encodebytes(attachment) + b"\r\n--b--\r\n")
    return {"small.eml": headers + b"\r\nHello\r\n", "many.eml": many + b"\r\nHello\r\n", "large.eml": headers + body}


# ---- The targets that read no file ----

def seeds_exiftool_args():
    block = lambda d, f, n: b"-Directory=%s\n-FileName=%s\n" % (d, f) + b"".join(
        b"-Tag%d=value %d\n" % (i, i) for i in range(n))
    out = (block(b"/p", b"a.jpg", 5) + b"{ready1}\n" + block(b"/q", b"a.jpg", 3) + block(b"/p", b"a.b.jpg", 2)
           + b"-Directory=/p\n-FileName=tail.jpg\n-Make=Canon\n")
    lists = b"Supported file extensions:\n  JPG TIF PNG\nWritable tags:\n  Artist Make Model\n"
    large = block(b"/p", b"a.jpg", 30000) + b"-Comment=" + b"c" * (500 * KB) + b"\n"
    return {"blocks.args": b"\x07" + out, "lists.args": b"\x01" + lists, "large.args": b"\x3f" + large}


def seeds_geo_answer():
    place = (b'{"city":"Paris","state":"Ile-de-France","state_short":"IDF","country":"France",'
             b'"country_short":"FR"}')
    many = b"[" + b",".join([place] * 7) + b"]"
    large = b"[" + b",".join([b'{"error":"' + b"e" * (100 * KB) + b'"}'] * 3 + [place] * 4) + b"]"
    return {"one.json": b"\x01[" + place + b"]", "many.json": b"\x07" + many, "error.json": b"\x02[{\"error\":\"none\"},"
            + place + b"]", "large.json": b"\x07" + large}


def seeds_ini_utf16():
    text = "[Zelvan Studio]\r\nver=40000\r\nReplaceChar=_\r\n[Sección]\r\nclé=valeur ü\r\n"
    large = "".join("[S%d]\r\n" % s + "".join("K%d=value %d\r\n" % (k, k) for k in range(100)) for s in range(300))
    return {"utf16.none": b"\xff\xfe" + text.encode("utf-16-le"), "utf8.none": b"\xef\xbb\xbf" + text.encode(),
            "large.none": b"\xff\xfe" + large.encode("utf-16-le")}


def seeds_old_settings():
    settings = (b"[Zelvan Studio]\r\nver=30500\r\nReplaceChar=-\r\nShowGrid=1\r\nWordSeparator=\" -_\"\r\n"
                b"FileListLimit=50000\r\nMenuPosition=top\r\nMenuSizing=normal\r\n")
    patterns = b"\xff\xfe" + "*.jpg\r\n*.png\r\nIMG_*\r\n".encode("utf-16-le")
    split = lambda a, b: bytes([min(255, len(a) * 256 // (len(a) + len(b) + 1))]) + a + b
    many = b"\xef\xbb\xbf" + b"".join(b"pattern %d*\r\n" % i for i in range(40000))
    return {"settings.old_settings": split(settings, patterns), "many.old_settings": split(settings, many)}


def wire(kind, payload):
    return struct.pack("<IB", len(payload) + 1, kind) + payload


def text(value):
    return struct.pack("<I", len(value)) + value


def seeds_script_host():
    log = lambda index, line: wire(20, struct.pack("<i", index) + text(line))
    set_ = lambda index, name, value: wire(22, struct.pack("<i", index) + text(name) + text(value))
    call = lambda what, index, t: wire(23, bytes([what]) + struct.pack("<i", index) + text(t) + struct.pack("<qqd", 0, 0, 0))
    run = (wire(26, b"\2") + log(0, b"hello") + set_(0, b"newname", b"renamed.jpg") + set_(1, b"newpath", b"/tmp/x/")
           + call(1, 0, b"[Name]") + call(3, 0, b"Artist") + call(7, 0, b"yyyy") + wire(28, struct.pack("<q", 1))
           + wire(21, struct.pack("<q", 3)) + wire(24, b"\0\0" + text(b"") + text(b"")))
    many = b"".join(log(i % 2, b"line %d" % i) for i in range(20000)) + set_(0, b"newname", b"n" * (60 * KB))
    return {"run.script_host": run, "many.script_host": many}


def seeds_uca_xml():
    action = lambda i: (b"<action><icon>x</icon><name>Action %d</name><unique-id>%d-1</unique-id><command>cmd %%f</command>"
                        b"<patterns>*</patterns><directories/><audio-files/></action>" % (i, i))
    head = b'<?xml version="1.0" encoding="UTF-8"?>\n'
    return {"few.xml": head + b"<actions>" + action(1) + action(2) + b"</actions>\n",
            "empty.xml": head + b"<actions/>\n",
            "many.xml": head + b"<actions>\n<!-- kept -->\n" + b"".join(action(i) for i in range(5000)) + b"</actions>\n"}


def seeds_update_reply():
    return {"update.none": b"[UPDATE][20260101] Version 4.1 is out",
            "plain.none": b"No update", "long.none": b"[UPDATE][20260101]" + b"news " * (100 * KB)}


def seeds_undo_file():
    head = b'{"type":"undo","datetime":"2024-03-07 09:05:00","program":"Zelvan Studio 4.26","version":4260000,'
    journal = head + b'"undotype":"folders","batchmode":"Move","journal":1}\n'
    pairs = b",".join(b'{"oldfilename":"/a/f%d","newfilename":"/b/g%d"%s}' % (i, i, b',"unconfirmed":true' if i % 3 == 0 else b"")
                      for i in range(40))
    pretty = b"".join(b'\n    {\n      "oldfilename": "/home/x/\\u00e9t\\u00e9 %d",\n      "newfilename": "/home/y/%d"\n    },' % (i, i)
                      for i in range(20))[:-1]
    # The reader takes an undo file in pieces of 256 KB: seeds of a large batch span several, with
    # names, escapes, records and line breaks lying across the seams between them. Each stays
    # within a few pieces: the target reads an input three times over, and under the sanitizers a
    # megabyte of pairs takes about the fuzzer's whole time-out.
    piece = 256 * KB
    many = b",".join(b'{"oldfilename":"/home/x/photos/%06d \\u00e9t\\u00e9.jpg","newfilename":"/home/y/%06d.jpg"%s}'
                     % (i, i, b',"unconfirmed":true' if i % 7 == 0 else b"") for i in range(6000))
    long_names = b",".join(b'{"oldfilename":"/a/%s%d","newfilename":"/b/%s%d"}' % (b"o" * (3000 + i), i, b"n" * (5000 - i), i)
                           for i in range(80))
    big_journal = journal + b"".join(
        b'{"record":"begin","n":%d,"oldfilename":"/a/%s%d","newfilename":"/b/%d"}\n{"record":"end","n":%d,"succeeded":%s}\n'
        % (i, b"f" * (i % 500), i, i, i, b"true" if i % 5 else b"false") for i in range(1500))
    return {"saved.json": head + b'"undotype":"files","batchmode":"Rename","files":[' + pairs + b"]}",
            "many.json": head + b'"undotype":"files","batchmode":"Rename","files":[' + many + b"]}",
            "long_names.json": b"\xef\xbb\xbf" + head + b'"undotype":"folders","batchmode":"Move","files":[' + long_names
                               + b'],"createdfolders":["/b"]}',
            "large_journal.json": big_journal,
            # A pair cut off right at the end of the first piece.
            "cut_at_seam.json": (head + b'"undotype":"files","batchmode":"Rename","files":[' + many)[:piece + 40],
            "pretty.json": b"\xef\xbb\xbf{\n  \"undotype\": \"folders\",\n  \"batchmode\": \"Copy\",\n  \"files\": [" + pretty +
                           b'\n  ],\n  "createdfolders": ["/b"]\n}',
            "twice.json": b'{"files":[{"oldfilename":"/a","newfilename":"/b"}],"undotype":"files",'
                          b'"files":[{"newfilename":"/d","x":{"y":[1,"}"]},"oldfilename":"/c"}]}',
            "journal.json": journal + b"".join(b'{"record":"begin","n":%d,"oldfilename":"/a/%d","newfilename":"/b/%d"}\n' % (i, i, i)
                                               for i in range(6))
                            + b'{"record":"end","n":0,"succeeded":true}\n{"record":"end","n":2,"succeeded":false}\n'
                            + b'{"record":"end","n":1,"succeeded":true,"createdfolders":["/b"]}\r\n{"record":"begin","n":6,"old'}


def seeds_project_file():
    method = b'{"methodname":"newname","active":true,"mask":"<Name>_%d"}'
    many = b",".join(method % i for i in range(1500))
    script = b'{"methodname":"script","active":false,"script":"' + b"log(\\u00e9\\ud83d\\ude00);\\n" * 40 + b'"}'
    long_script = b'{"methodname":"script","active":false,"script":"' + b"x" * (600 * KB) + b'"}'
    head = b'{"type":"project","program":"Zelvan Studio 4.26","version":4260000,"batchmode":"Rename",'
    return {"small.zelv": head + b'"methods":[' + (method % 1) + b"," + script + b'],"notes":"n"}',
            "many.zelv": head + b'"methods":[' + many + b"]}",
            "long.zelv": head + b'"methods":[' + (method % 1) + b"," + long_script + b'],"' + b"k" * 700 + b'":1}',
            "ini.zelv": b"[header]\n[methods]\nmethodname:\"newname\";mask:\"x\";\n"}


RECIPES = {name[len("seeds_"):]: f for name, f in globals().items() if name.startswith("seeds_")}
RECIPES.update({"exif": seeds_tiff, "id3": seeds_mp3, "pdftext": seeds_pdf})


# ---- Any other reader: its largest fixture at a real file's size ----

def corpus_extensions(target):
    source = ROOT / "fuzz" / (target + "_fuzz.cpp")
    for line in source.read_text().splitlines():
        if line.startswith("// fuzz-corpus:"):
            return line[len("// fuzz-corpus:"):].split()
    return [target]


def grown_fixtures(target):
    extensions = {"." + e.lstrip(".").lower() for e in corpus_extensions(target)}
    found = sorted((p for p in FIXTURES.rglob("*") if p.is_file() and p.suffix.lower() in extensions),
                   key=lambda p: (-p.stat().st_size, str(p)))
    if not found:
        return {}
    base = found[0].read_bytes()
    return {"grown" + found[0].suffix.lower(): base + filler(2 * MB, len(base))}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    target, out = sys.argv[1].removesuffix("_fuzz"), Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    seeds = RECIPES[target]() if target in RECIPES else grown_fixtures(target)
    for name, data in seeds.items():
        path = out / ("seed_" + name)
        if not path.exists() or path.read_bytes() != data:
            path.write_bytes(data)


if __name__ == "__main__":
    main()
