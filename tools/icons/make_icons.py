#!/usr/bin/env python3
"""Draws the program's icon (a dark folder with a rainbow prism in front of it) and writes it as
raw 32x32 RGBA pixels and as a PNG. Run by hand when the picture changes; the outputs are committed."""
import colorsys
import struct
import sys
import zlib

SIZE = 32
SUB = 4  # supersampling per axis for soft edges


def inside_folder(x, y):
    # Back tab and body of the folder, rounded corners.
    if 4 <= x <= 14 and 6 <= y <= 9:
        return "tab"
    if 3 <= x <= 29 and 8 <= y <= 26:
        cx = min(max(x, 5), 27)
        cy = min(max(y, 10), 24)
        return "body" if (x - cx) ** 2 + (y - cy) ** 2 <= 4 else None
    return None


def inside_prism(x, y):
    # Triangle with apex (18, 11), base from (9, 29) to (27, 29).
    ax, ay, bx, by, cx, cy = 18, 11, 8.5, 29, 27.5, 29
    d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
    l1 = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d
    l2 = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d
    return l1 >= 0 and l2 >= 0 and 1 - l1 - l2 >= 0


def pixel(px, py):
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SUB):
        for sx in range(SUB):
            x = px + (sx + 0.5) / SUB
            y = py + (sy + 0.5) / SUB
            if inside_prism(x, y):
                r, g, b = colorsys.hsv_to_rgb(((x - 9) / 18.0) * 0.8, 0.85, 1.0)
                c = (r * 255, g * 255, b * 255)
            else:
                part = inside_folder(x, y)
                if part == "tab":
                    c = (52, 58, 72)
                elif part == "body":
                    c = (34, 38, 48)
                else:
                    continue
            acc[0] += c[0]
            acc[1] += c[1]
            acc[2] += c[2]
            acc[3] += 1
    n = SUB * SUB
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
            round(255 * acc[3] / n))


def png(rgba):
    raw = b"".join(b"\x00" + rgba[y * SIZE * 4:(y + 1) * SIZE * 4] for y in range(SIZE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    rgba = bytes(v for y in range(SIZE) for x in range(SIZE) for v in pixel(x, y))
    assert len(rgba) == SIZE * SIZE * 4
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(out + "/icon-32.rgba", "wb") as f:
        f.write(rgba)
    with open(out + "/icon-32.png", "wb") as f:
        f.write(png(rgba))


if __name__ == "__main__":
    main()
