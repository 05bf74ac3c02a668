#!/usr/bin/env python3
"""Writes the benchmark's picture twice: as a PNG for the driver's host and as
a one-page PDF (Letter, the picture stretched to the page) for Ghostscript.
The picture is 2550 x 3300 RGB: smooth gradients, discs and a little
deterministic noise, so that neither side can compress it to nothing."""
import struct
import sys
import zlib

W, H = 2550, 3300


def rows():
    seed = 12345
    for y in range(H):
        row = bytearray(W * 3)
        g = (y * 255) // H
        for x in range(W):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            n = (seed >> 16) & 15
            r = (x * 255) // W
            b = 255 - ((x + y) * 255) // (W + H)
            dx, dy = x - 1275, y - 1400
            if dx * dx + dy * dy < 700 * 700:
                r, g2, b = 250 - r // 3, 200 - g // 4, 60 + n
            else:
                g2 = g
            i = x * 3
            row[i] = min(255, r + n)
            row[i + 1] = min(255, g2 + n)
            row[i + 2] = min(255, b)
        yield bytes(row)


def main(png_path, pdf_path):
    raw = bytearray()
    flat = bytearray()
    for row in rows():
        raw.append(0)
        raw += row
        flat += row
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    with open(png_path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))
    data = zlib.compress(bytes(flat), 6)
    content = b"q 612 0 0 792 0 0 cm /Im Do Q"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        b"/Filter /FlateDecode /Length %d >>\nstream\n" % (W, H, len(data)) + data + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(pdf_path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
