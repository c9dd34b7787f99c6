#!/usr/bin/env python3
"""Writes the seeds of thumbnail_wire_fuzz into tests/fixtures/thumbwire/: streams of the messages
between the program and a thumbnail worker, as each side reads them. The first byte says which side
reads (odd: the program reads a worker's answers), the next two the box the program asked for (in
steps of 9 pixels). Idempotent: a file is rewritten only when its bytes differ.

    fuzz/make_thumbnail_wire_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "fixtures", "thumbwire")


def message(kind, body):
    return struct.pack("<IB", len(body) + 1, kind) + body


def text(value):
    return struct.pack("<I", len(value)) + value


def start(memory, cpu):
    return message(1, struct.pack("<qq", memory, cpu))


def draw(width, height, offset, length, hooks, fmt):
    return message(2, struct.pack("<iiqqB", width, height, offset, length, hooks) + text(fmt))


def picture(width, height, alpha, pixels=None):
    if pixels is None:
        pixels = bytes((i * 37) & 255 for i in range(width * height * 4))
    return message(20, struct.pack("<iiB", width, height, alpha) + pixels)


def failed(code, why):
    return message(21, bytes([code]) + text(why))


def ready(filtered):
    return message(22, bytes([filtered]))


BOX = bytes([16, 11])  # 145 x 100
SEEDS = {
    "worker_picture.thumbwire": b"\x01" + BOX + ready(1) + picture(12, 8, 0),
    "worker_alpha.thumbwire": b"\x01" + BOX + picture(5, 5, 1),
    "worker_failed.thumbwire": b"\x01" + BOX + ready(0) + failed(1, b"") + failed(2, b"no file came with the request"),
    "worker_too_wide.thumbwire": b"\x01" + bytes([1, 1]) + picture(20, 2, 0),
    "worker_short.thumbwire": b"\x01" + BOX + picture(4, 4, 0, b"\x00" * 60),
    "worker_unknown.thumbwire": b"\x01" + BOX + message(2, b"\x00" * 8),
    "program_start_draw.thumbwire": b"\x00" + BOX + start(512 << 20, 300) + draw(150, 100, 0, 0, 0, b""),
    "program_preview.thumbwire": b"\x00" + BOX + draw(256, 256, 4096, 65536, 0, b"tiff") + draw(128, 128, 0, 0, 1, b"png"),
    "program_bad.thumbwire": b"\x00" + BOX + draw(0, 5000, -1, 9, 2, b"x" * 40) + start(-1, 0),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in sorted(SEEDS.items()):
        path = os.path.join(OUT, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)
        print("seeds: wrote", os.path.relpath(path, os.path.join(HERE, "..")))


if __name__ == "__main__":
    main()
