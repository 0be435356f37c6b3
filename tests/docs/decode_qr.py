#!/usr/bin/python3
"""Rasterises every page of a PDF with pdftoppm and prints each QR code ZXing-cpp finds, one JSON string per line."""
import glob
import json
import os
import subprocess
import sys
import tempfile

import numpy
import zxingcpp


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    return numpy.frombuffer(data, dtype=numpy.uint8, count=width * height, offset=pos).reshape(height, width)


def main():
    pdf, dpi = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "300"
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["pdftoppm", "-r", dpi, "-gray", pdf, os.path.join(tmp, "p")], check=True)
        for page in sorted(glob.glob(os.path.join(tmp, "p*.pgm"))):
            image = read_pgm(page)
            for result in zxingcpp.read_barcodes(image, formats=zxingcpp.BarcodeFormat.QRCode):
                print(json.dumps(result.text))


main()
