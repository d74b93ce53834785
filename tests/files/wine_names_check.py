#!/usr/bin/python3
"""The Windows program's file names under Wine: entries of Japanese names, extracted and
converted, must become files whose names are the characters, not the Shift_JIS bytes read
in whatever ANSI code page Wine's locale gives; and a path typed in Japanese must open.
Wine keeps UTF-16 names on the Unix side in UTF-8, so the names are checked there, as
bytes.

Usage: wine_names_check.py WINE PROGRAM.exe LOCALE...
Ends with 0 when every name is right under every locale, 1 otherwise, 77 when Wine does
not start here or none of the locales is built. Under a locale that the C library does not
have, Wine takes names for ASCII and no Japanese name can reach the disk; such a locale is
skipped with a note (Debian builds one with: localedef -i en_US -f UTF-8 en_US.UTF-8).
"""
import os
import struct
import subprocess
import sys
import tempfile


def ald(entries):
    """An archive: the pointer table, then each entry's 32-byte header and data, padded to
    256 bytes, and a last table value past the last entry."""
    table_size = (3 * (len(entries) + 2) + 255) // 256 * 256
    archive = bytearray(table_size)
    archive[0:3] = (table_size // 256).to_bytes(3, "little")
    for k, (name, data) in enumerate(entries, 1):
        archive[3 * k:3 * k + 3] = (len(archive) // 256).to_bytes(3, "little")
        header = bytearray(32)
        header[0] = 32
        header[4:8] = struct.pack("<i", len(data))
        header[16:16 + len(name)] = name
        archive += header + data
        archive += bytes(-len(archive) % 256)
    end = 3 * (len(entries) + 1)
    archive[end:end + 3] = (len(archive) // 256).to_bytes(3, "little")
    return bytes(archive)


def tiny_pms():
    """A 1 x 1 8-bit PMS: the 40-byte header, the palette at 40, the stream at 808."""
    pms = bytearray(40 + 768 + 1)
    pms[0:3] = b"PM\x01"
    pms[6] = 8
    pms[24] = 1
    pms[28] = 1
    pms[32:34] = (808).to_bytes(2, "little")
    pms[36] = 40
    pms[808] = 5
    return bytes(pms)


# Stored names and the names their files must have on disk.
NAMES = [
    ("絵01", "\x8a\x4701".encode("latin-1")),
    ("表示", b"\x95\x5c\x8e\xa6"),  # the second byte of 表 is 0x5C, no folder
    ("ソ能", b"\x83\x5c\x94\x5c"),
    ("ｶﾞﾒﾝ", b"\xb6\xde\xd2\xdd"),
    ("CG\ufffd", b"CG\x81"),  # a byte that is no character: U+FFFD in its place
]
ARCHIVE = "ゲーム.ALD"  # typed on the command line, in Japanese


def run(wine, program, work, locale, words, names=None):
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith("LC_") and k not in ("LANG", "QUORVEX_NAMES")}
    environment.update(LC_ALL=locale, WINEDEBUG="-all")
    if names:
        environment["QUORVEX_NAMES"] = names
    return subprocess.run([wine, program] + words, cwd=work, env=environment,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def check(wine, program, locale):
    failures = []
    with tempfile.TemporaryDirectory() as work:
        entries = [(stored + b".PMS", tiny_pms()) for _, stored in NAMES]
        with open(os.path.join(work, ARCHIVE), "wb") as archive:
            archive.write(ald(entries))
        for words, extension in ((["/E", ARCHIVE], ".PMS"), ([ARCHIVE], ".BMP")):
            done = run(wine, program, work, locale, words)
            if done.returncode == 127 or b"Extract" not in done.stdout and extension == ".PMS":
                return None if done.returncode == 127 else [f"{words}: {done.stdout!r}"]
            on_disk = set(os.listdir(work))
            for shown, _ in NAMES:
                if shown + extension not in on_disk:
                    failures.append(f"{locale}, {words}: no {shown + extension!r} in {sorted(on_disk)}")
            warned = done.stderr.count(b": warning: ")
            if warned != 1:
                failures.append(f"{locale}, {words}: {warned} warnings: {done.stderr!r}")
            if len(on_disk) != 1 + len(NAMES) * (2 if extension == ".BMP" else 1):
                failures.append(f"{locale}, {words}: files {sorted(on_disk)}")
        # The name buffers hold 259 UTF-16 units: 250 Japanese characters are a path, 260
        # are too long, though their UTF-8 bytes are three times as many.
        too_long = "パス名が長すぎます".encode("cp932")
        for length, refused in ((250, False), (260, True)):
            done = run(wine, program, work, locale, ["あ" * (length - 4) + ".ALD"])
            if (too_long in done.stdout) != refused:
                failures.append(f"{locale}: a path of {length} characters: {done.stdout!r}")
    return failures


def built_locales():
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return {name.lower().replace("-", "") for name in listed}


def main():
    wine, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    built = built_locales()
    locales = [name for name in sys.argv[3:] if name.lower().replace("-", "") in built]
    for name in sorted(set(sys.argv[3:]) - set(locales)):
        print(f"locale {name} is not built here: skipped", file=sys.stderr)
    if not locales:
        return 77
    for locale in locales:
        found = check(wine, program, locale)
        if found is None:
            print("wine did not run the program", file=sys.stderr)
            return 77
        failures += found
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
