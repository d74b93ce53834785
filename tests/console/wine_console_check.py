#!/usr/bin/python3
"""The Windows console path under Wine: the cross-built program runs on a pseudo-terminal,
where Wine gives it a console (GetConsoleMode succeeds), so its texts and names must go
out through WriteConsoleW. Wine shows that console on the terminal in the locale's
character set, UTF-8 here, with cursor sequences of its own that are dropped before the
lines are compared.

Usage: wine_console_check.py WINE PROGRAM.exe SAMPLE.ALD
Ends with 0 when the lines are as a person should read them, 1 otherwise, 77 when Wine
cannot start on a terminal here.
"""
import os
import pty
import re
import shutil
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

# Standard error goes to a file, not to the console: the program's own words, CR LF ended
# by the C runtime's text mode.
EXPECTED_ERRORS = b"quorvex: NOTE.TXT: not an archive or a picture (.ALD, .PMS, .VSP)\r\n"

# Wine's console writes control sequences (cursor on and off, titles) between the lines.
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\r")


def main():
    wine, program, sample = (os.path.abspath(a) if i else a for i, a in enumerate(sys.argv[1:4]))
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(sample, os.path.join(work, "SAMPLE.ALD"))
        with open(os.path.join(work, "NOTE.TXT"), "wb") as note:
            note.write(b"note")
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
            os.execve(wine, [wine, program, "/L", "SAMPLE.ALD", "NOTE.TXT"], environment)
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
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) == 127:
        print("wine did not run the program on a terminal", file=sys.stderr)
        return 77
    shown = CONTROL.sub(b"", output)
    if shown != EXPECTED.encode("utf-8") or errors != EXPECTED_ERRORS:
        print("expected:", EXPECTED.encode("utf-8"), "\nshown:   ", shown, "\nraw:     ", output,
              "\nerrors:  ", errors, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
