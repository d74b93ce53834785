#!/usr/bin/python3
"""The Windows console path under Wine: the cross-built program runs on a pseudo-terminal,
where Wine gives it a console (GetConsoleMode succeeds), so its texts and names must go
out through WriteConsoleW. Wine shows that console on the terminal in the locale's
character set, UTF-8 here, with cursor sequences of its own that are dropped before the
lines are compared.

A second run lists an archive named in Japanese on the command line, whose entries have
a Japanese name and a name that would retitle the window: the typed path is shown as
typed, the entry converted, and the control characters escaped.

Usage: wine_console_check.py WINE PROGRAM.exe SAMPLE.ALD
Ends with 0 when the lines are as a person should read them, 1 otherwise, 77 when Wine
cannot start on a terminal here.
"""
import os
import pty
import re
import shutil
import struct
import sys
import tempfile

EXPECTED = """ALD -> BMPファイルコンバータ for AliceSoft (PMS/VSP)
                                Version 1.00 By Wexo
Listing of archive : SAMPLE.ALD
    Name       Size
------------ --------
CG01.PMS        10702
CG02.PMS        13618
CG03.VSP         8748
CG04.VSP          475
------------ --------
         4 files
     33543 bytes
NOTE.TXTはALDファイルではありません.
"""

NAMES_EXPECTED = """ALD -> BMPファイルコンバータ for AliceSoft (PMS/VSP)
                                Version 1.00 By Wexo
Listing of archive : ゲーム.ALD
    Name       Size
------------ --------
絵01.PMS            3
\\x1B]0;X\\x07.PMS          2
------------ --------
         2 files
         5 bytes
"""


def names_archive():
    """Two entries, 絵01.PMS and ESC ] 0 ; X BEL .PMS, each header and data in 256 bytes."""
    archive = bytearray(256)
    archive[0:3] = (1).to_bytes(3, "little")
    for k, (name, size) in enumerate(((b"\x8a\x4701.PMS", 3), (b"\x1b]0;X\x07.PMS", 2)), 1):
        archive[3 * k:3 * k + 3] = (len(archive) // 256).to_bytes(3, "little")
        header = bytearray(32)
        header[4:8] = struct.pack("<i", size)
        header[16:16 + len(name)] = name
        archive += header + bytes(224)
    archive[9:12] = (len(archive) // 256).to_bytes(3, "little")
    return bytes(archive)


# Standard error goes to a file, not to the console: the program's own words, CR LF ended
# by the C runtime's text mode.
EXPECTED_ERRORS = b"quorvex: NOTE.TXT: not an archive or a picture (.ALD, .PMS, .VSP)\r\n"


# Wine's console writes control sequences (cursor on and off, titles) between the lines.
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\r")


def shown_on_terminal(wine, program, work, words):
    """What the program shows on a terminal, Wine's own sequences dropped (None when Wine
    did not run it), what it wrote there and what it wrote on standard error."""
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith("LC_") and k not in ("LANG", "QUORVEX_CONSOLE")}
    environment.update(LC_ALL="C.UTF-8", WINEDEBUG="-all")
    environment.pop("DISPLAY", None)
    errors_path = os.path.join(work, "errors")
    child, terminal = pty.fork()
    if child == 0:
        os.chdir(work)
        errors = os.open(errors_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.dup2(errors, 2)
        os.close(errors)
        os.execve(wine, [wine, program] + words, environment)
    output = b""
    while True:
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    _, status = os.waitpid(child, 0)
    with open(errors_path, "rb") as told:
        errors = told.read()
    os.remove(errors_path)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) == 127:
        return None, output, errors
    return CONTROL.sub(b"", output), output, errors


def main():
    wine, program, sample = (os.path.abspath(a) if i else a for i, a in enumerate(sys.argv[1:4]))
    failed = False
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(sample, os.path.join(work, "SAMPLE.ALD"))
        with open(os.path.join(work, "NOTE.TXT"), "wb") as note:
            note.write(b"note")
        with open(os.path.join(work, "ゲーム.ALD"), "wb") as archive:
            archive.write(names_archive())
        for words, expected, expected_errors in (
                (["/L", "SAMPLE.ALD", "NOTE.TXT"], EXPECTED, EXPECTED_ERRORS),
                (["/A", "/L", "ゲーム.ALD"], NAMES_EXPECTED, b"")):
            shown, output, errors = shown_on_terminal(wine, program, work, words)
            if shown is None:
                print("wine did not run the program on a terminal", file=sys.stderr)
                return 77
            if shown != expected.encode("utf-8") or errors != expected_errors:
                print(words, "expected:", expected.encode("utf-8"), "\nshown:   ", shown,
                      "\nraw:     ", output, "\nerrors:  ", errors, file=sys.stderr)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
