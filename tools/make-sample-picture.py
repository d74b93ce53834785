#!/usr/bin/python3
"""Makes docs/sample.png, the picture the README shows of the sample archive: the program
converts samples/SAMPLE.ALD as the quick start does, and its BMP files are put side by side.
It also prints the console lines of that run as a UTF-8 terminal shows them.

Usage: tools/make-sample-picture.py [PROGRAM [OUTPUT]]
  (default build/release/quorvex and docs/sample.png; needs Debian's python3-pil)
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

GAP = 8
BACKGROUND = (255, 255, 255)


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(repo, "build", "release", "quorvex"))
    output = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                             os.path.join(repo, "docs", "sample.png"))
    with tempfile.TemporaryDirectory() as work:
        # The quick start's layout: the run stands in out/ beside samples/.
        os.mkdir(os.path.join(work, "samples"))
        shutil.copy(os.path.join(repo, "samples", "SAMPLE.ALD"), os.path.join(work, "samples"))
        out = os.path.join(work, "out")
        os.mkdir(out)
        environment = dict(os.environ, LC_ALL="C.UTF-8", QUORVEX_CONSOLE="locale")
        run = subprocess.run([program, "../samples/SAMPLE.ALD"], cwd=out, env=environment,
                             stdout=subprocess.PIPE, check=False)
        sys.stdout.buffer.write(run.stdout)
        sys.stdout.flush()
        names = sorted(name for name in os.listdir(out) if name.upper().endswith(".BMP"))
        if len(names) != 4:
            sys.exit(f"make-sample-picture: expected 4 BMP files, the program wrote {names}")
        pictures = [Image.open(os.path.join(out, name)).convert("RGB") for name in names]
        width = sum(p.width for p in pictures) + GAP * (len(pictures) - 1)
        height = max(p.height for p in pictures)
        sheet = Image.new("RGB", (width, height), BACKGROUND)
        x = 0
        for picture in pictures:
            sheet.paste(picture, (x, 0))
            x += picture.width + GAP
        sheet.save(output, optimize=True)
    print(f"wrote {output} ({os.path.getsize(output)} bytes)", file=sys.stderr)


if __name__ == "__main__":
    main()
