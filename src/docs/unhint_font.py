#!/usr/bin/env python3
"""Writes a copy of a TrueType font without its hinting: usage unhint_font.py IN.ttf OUT.ttf

The documents are laid out and drawn without hinting (unhinted metrics, outlines as designed), yet the PDF writer
copies a face's hinting programs (fpgm, prep, cvt) into every embedded subset and keeps each glyph's
instructions: for the faces used here that is a third to a half of every font program in a PDF. This drops the
programs and tables that only serve hinting, empties each glyph's instructions and writes a valid font again
(long loca, fresh checksums). Outlines, metrics and the layout tables stay as they are.
"""
import struct
import sys

HINTING_TABLES = {b"fpgm", b"prep", b"cvt ", b"hdmx", b"LTSH", b"VDMX"}


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def strip_glyph(glyph):
    if len(glyph) < 10:
        return glyph
    contours = struct.unpack(">h", glyph[:2])[0]
    if contours >= 0:
        at = 10 + 2 * contours
        length = struct.unpack(">H", glyph[at:at + 2])[0]
        return glyph[:at] + b"\0\0" + glyph[at + 2 + length:]
    # Composite: walk the components, clear "instructions follow" and cut what follows them.
    out = bytearray(glyph)
    at = 10
    while True:
        flags, _ = struct.unpack(">HH", glyph[at:at + 4])
        struct.pack_into(">H", out, at, flags & ~0x0100)
        at += 4 + (4 if flags & 0x0001 else 2)
        if flags & 0x0008:
            at += 2
        elif flags & 0x0040:
            at += 4
        elif flags & 0x0080:
            at += 8
        if not flags & 0x0020:
            break
    return bytes(out[:at])


def main():
    source, target = sys.argv[1], sys.argv[2]
    data = open(source, "rb").read()
    version, count = struct.unpack(">IH", data[:6])
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = data[offset:offset + length]

    if b"glyf" in tables and b"loca" in tables:
        head = bytearray(tables[b"head"])
        long_loca = struct.unpack(">h", head[50:52])[0] == 1
        glyphs = struct.unpack(">H", tables[b"maxp"][4:6])[0]
        loca = tables[b"loca"]
        if long_loca:
            offsets = struct.unpack(">%dI" % (glyphs + 1), loca[:4 * (glyphs + 1)])
        else:
            offsets = [2 * o for o in struct.unpack(">%dH" % (glyphs + 1), loca[:2 * (glyphs + 1)])]
        glyf = bytearray()
        new_offsets = []
        for i in range(glyphs):
            new_offsets.append(len(glyf))
            glyph = strip_glyph(tables[b"glyf"][offsets[i]:offsets[i + 1]])
            glyf += glyph + b"\0" * (-len(glyph) % 4)
        new_offsets.append(len(glyf))
        tables[b"glyf"] = bytes(glyf)
        tables[b"loca"] = struct.pack(">%dI" % len(new_offsets), *new_offsets)
        struct.pack_into(">h", head, 50, 1)
        tables[b"head"] = bytes(head)
        maxp = bytearray(tables[b"maxp"])
        if len(maxp) >= 32:
            # maxZones 1; twilight points, storage, function and instruction definitions, stack, instructions 0.
            struct.pack_into(">HHHHHHH", maxp, 14, 1, 0, 0, 0, 0, 0, 0)
        tables[b"maxp"] = bytes(maxp)

    for tag in HINTING_TABLES:
        tables.pop(tag, None)

    head = bytearray(tables[b"head"])
    struct.pack_into(">I", head, 8, 0)
    tables[b"head"] = bytes(head)
    tags = sorted(tables)
    count = len(tags)
    power = 1
    while power * 2 <= count:
        power *= 2
    entry_selector = power.bit_length() - 1
    out = bytearray(struct.pack(">IHHHH", version, count, power * 16, entry_selector, count * 16 - power * 16))
    offset = 12 + 16 * count
    body = bytearray()
    head_at = 0
    for tag in tags:
        table = tables[tag]
        if tag == b"head":
            head_at = offset + len(body)
        out += struct.pack(">4sIII", tag, checksum(table), offset + len(body), len(table))
        body += table + b"\0" * (-len(table) % 4)
    out += body
    struct.pack_into(">I", out, head_at + 8, (0xB1B0AFBA - checksum(bytes(out))) & 0xFFFFFFFF)
    open(target, "wb").write(out)


main()
