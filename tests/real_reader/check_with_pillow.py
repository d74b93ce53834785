#!/usr/bin/python3
"""An independent reader must agree with the program.

Writes image files of every kind with the case writer, converts them with the real
program in a scratch directory, opens each BMP file with Pillow and compares every pixel
with the image the file was made from. The case writer's manifest (described in
write_cases.cpp) says what to run and how to compare.

Usage: check_with_pillow.py PROGRAM CASE_WRITER
Exit status: 0 when every case agrees, 1 when one does not, 77 when Pillow is missing.
"""

import os
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    print("SKIPPED: this Python (%s) has no Pillow; install python3-pil" % sys.executable)
    sys.exit(77)


def widen(value, bits):
    """A component of `bits` bits widened to 8 by repeating its top bits below it."""
    return (value << (8 - bits)) | (value >> (2 * bits - 8))


def rgb565(dump, count):
    return struct.unpack("<%dH" % count, dump[: 2 * count])


def expected_pixels(compare, dump, count):
    """The (R, G, B) of each pixel, and the indices for indexed images."""
    if compare == "indexed":
        indices = dump[:count]
        palette = dump[count:]
        colours = [tuple(palette[3 * i : 3 * i + 3]) for i in range(len(palette) // 3)]
        return [colours[i] for i in indices], indices
    values = rgb565(dump, count)
    if compare == "rgb565-widened":
        return [(widen(v >> 11, 5), widen(v >> 5 & 0x3F, 6), widen(v & 0x1F, 5)) for v in values], None
    if compare == "rgb565-kept":
        # The file keeps the 16-bit values; a reader scales them up in its own way, so the
        # comparison maps its components back to 5 and 6 bits.
        return [(v >> 11, v >> 5 & 0x3F, v & 0x1F) for v in values], None
    raise ValueError("unknown comparison " + compare)


def check_case(directory, case):
    compare, _, _, bmp_name, width, height, dump_name = case
    width, height = int(width), int(height)
    count = width * height
    path = os.path.join(directory, bmp_name)
    if not os.path.exists(path):
        return "no file " + bmp_name
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 54 or struct.unpack_from("<I", data, 2)[0] != len(data):
        return "the file size field does not match the file's %d bytes" % len(data)
    with open(os.path.join(directory, dump_name), "rb") as f:
        dump = f.read()
    expected, indices = expected_pixels(compare, dump, count)

    with Image.open(path) as image:
        image.load()
        if image.size != (width, height):
            return "size %r, expected %r" % (image.size, (width, height))
        if indices is not None and image.mode == "P":
            got = list(image.getdata())
            if got != list(indices):
                first = next(i for i in range(count) if got[i] != indices[i])
                return "index at (%d, %d) is %d, expected %d" % (
                    first % width, first // width, got[first], indices[first])
        got = list(image.convert("RGB").getdata())
    if compare == "rgb565-kept":
        got = [(round(r * 31 / 255), round(g * 63 / 255), round(b * 31 / 255)) for r, g, b in got]
    for i in range(count):
        if got[i] != expected[i]:
            return "pixel at (%d, %d) is %r, expected %r" % (i % width, i // width, got[i], expected[i])
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, case_writer = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="quorvex-pillow-") as directory:
        subprocess.run([case_writer, directory], check=True)
        with open(os.path.join(directory, "manifest.txt")) as f:
            cases = [line.split() for line in f if line.strip()]

        # One run of the program for each option, over all the inputs that share it.
        by_option = {}
        for case in cases:
            inputs = by_option.setdefault(case[1], [])
            if case[2] not in inputs:
                inputs.append(case[2])
        for option, inputs in by_option.items():
            arguments = ([] if option == "-" else [option]) + inputs
            run = subprocess.run([program] + arguments, cwd=directory, capture_output=True)
            if run.returncode != 0 or run.stderr:  # every case converts
                print("the program ended with %d for %s" % (run.returncode, " ".join(arguments)))
                print(run.stdout.decode("cp932", "replace"))
                print(run.stderr.decode("utf-8", "replace"))
                return 1

        failures = 0
        for case in cases:
            problem = check_case(directory, case)
            if problem:
                failures += 1
                print("FAILED %s (%s %s, %sx%s): %s" % (case[2], case[0], case[1], case[4], case[5], problem))
        kinds = sorted({case[0] for case in cases})
        print("%d of %d cases agree with Pillow %s (%s)" % (
            len(cases) - failures, len(cases), Image.__version__, ", ".join(kinds)))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
