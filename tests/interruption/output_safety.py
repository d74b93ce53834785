#!/usr/bin/env python3
"""Runs the real program where outputs can be torn and checks that none ever is.

  output_safety.py PROGRAM SAMPLE.ALD kills [--kills N] [--seed S]
      Starts conversions and extractions of an archive in folders that already hold old
      versions of half the outputs, and kills each at a random moment with SIGKILL or
      SIGINT. Every file under a final name must then be its old version or the whole new
      one (byte for byte what an uninterrupted run writes; a BMP file's size field equal
      to its length); after SIGINT no temporary file may be left and the program must end
      by the signal; after SIGKILL only the temporary files of the writes in flight may be.

  output_safety.py PROGRAM SAMPLE.ALD disk-full
      Converts more than fits into a 3 MiB tmpfs (mounted in a mount namespace of its own,
      so root is needed; ends with 77, a skip, where mounting is refused): the files that
      fit are whole, the others are reported, nothing partial is left, and a file that was
      there before is still whole.
"""

import argparse
import errno
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

CREATE_FAILED = "ファイルの作成に失敗しました.".encode("cp932")
SKIP = 77


def read_ald(path):
    """The entries of an archive as (name, data)."""
    data = open(path, "rb").read()
    u24 = lambda at: data[at] | data[at + 1] << 8 | data[at + 2] << 16
    table = u24(0) * 256
    offsets = [u24(at) * 256 for at in range(3, table, 3)]
    entries = []
    for start, end in zip(offsets, offsets[1:]):
        if start == 0 or end <= start:
            break
        size = struct.unpack_from("<i", data, start + 4)[0]
        name = data[start + 16 : start + 32].split(b"\0")[0].decode("latin-1")
        entries.append((name, data[start + 32 : start + 32 + size]))
    return entries


def make_ald(entries):
    table = (3 * (len(entries) + 2) + 255) // 256 * 256
    out = bytearray(table)
    put = lambda at, value: out.__setitem__(slice(at, at + 3), (value // 256).to_bytes(3, "little"))
    put(0, table)
    for k, (name, data) in enumerate(entries):
        put(3 * (k + 1), len(out))
        header = bytearray(32)
        header[0] = 32
        header[4:8] = struct.pack("<i", len(data))
        header[16 : 16 + len(name)] = name.encode("latin-1")[:16]
        out += header + data
        out += bytes(-len(out) % 256)
    put(3 * (len(entries) + 1), len(out))
    return bytes(out)


def workload(sample, directory, images, big_entries):
    """WORK.ALD in `directory`: the sample's pictures again and again, and a few large
    entries that are no pictures, so that some writes take a while."""
    pictures = [(n, d) for n, d in read_ald(sample) if n.upper().endswith((".PMS", ".VSP"))]
    entries = []
    for i in range(images):
        name, data = pictures[i % len(pictures)]
        entries.append((f"IMG{i:04d}{name[-4:]}", data))
    rng = random.Random(7)
    for i in range(big_entries):
        entries.append((f"BIG{i}.DAT", rng.randbytes(1 << 20)))
    path = os.path.join(directory, "WORK.ALD")
    open(path, "wb").write(make_ald(entries))
    return path


def files_in(directory):
    return {name: open(os.path.join(directory, name), "rb").read() for name in os.listdir(directory)}


def reference(program, archive, words, scratch):
    """What an uninterrupted run writes: its files and console output, and its time."""
    directory = tempfile.mkdtemp(dir=scratch)
    os.link(archive, os.path.join(directory, "WORK.ALD"))
    started = time.monotonic()
    run = subprocess.run([program] + words, cwd=directory, stdout=subprocess.PIPE, check=False)
    elapsed = time.monotonic() - started
    outputs = files_in(directory)
    del outputs["WORK.ALD"]
    shutil.rmtree(directory)
    return outputs, run.stdout, elapsed


def old_version(name, new):
    """An old file of the same name that differs from the new one: half its length, so
    that a torn new file can never pass for it."""
    return bytes(b ^ 0xA5 for b in new[: max(1, len(new) // 2)])


def bmp_is_whole(data):
    return len(data) >= 6 and data[:2] == b"BM" and struct.unpack_from("<I", data, 2)[0] == len(data)


def kills(args):
    rng = random.Random(args.seed)
    scratch = tempfile.mkdtemp(prefix="quorvex-kills-")
    try:
        archive = workload(args.sample, scratch, images=160, big_entries=6)
        modes = {
            "convert": ["WORK.ALD"],
            "extract": ["/E", "/A", "WORK.ALD"],
        }
        refs = {mode: reference(args.program, archive, words, scratch) for mode, words in modes.items()}
        # The writes in flight, and so the temporary files that a SIGKILL may leave: one on
        # one worker; with more, two a worker (one being written, one waiting to be renamed).
        environment = dict(os.environ)
        environment.setdefault("QUORVEX_JOBS", "1")
        jobs = int(environment["QUORVEX_JOBS"])
        tally = {"runs": 0, "SIGKILL": 0, "SIGINT": 0, "finished first": 0, "partial files": 0,
                 "old files lost": 0, "temporary files after SIGINT": 0,
                 "temporary files after SIGKILL": 0, "most temporary files after one SIGKILL": 0,
                 "SIGINT runs not ended by the signal": 0, "files checked": 0}
        for run in range(args.kills):
            mode = rng.choice(sorted(modes))
            words = modes[mode]
            outputs, _, elapsed = refs[mode]
            directory = tempfile.mkdtemp(dir=scratch)
            os.link(archive, os.path.join(directory, "WORK.ALD"))
            names = sorted(outputs)
            before = {}
            for name in rng.sample(names, len(names) // 2):
                before[name] = old_version(name, outputs[name])
                open(os.path.join(directory, name), "wb").write(before[name])
            which = rng.choice([signal.SIGKILL, signal.SIGINT])
            child = subprocess.Popen([args.program] + words, cwd=directory,
                                     stdout=subprocess.DEVNULL, env=environment)
            time.sleep(rng.uniform(0, elapsed * 1.1))
            status = child.poll()
            if status is None:
                child.send_signal(which)
            status = child.wait()
            tally["runs"] += 1
            tally[which.name] += 1
            finished = status >= 0
            if finished:
                tally["finished first"] += 1
            elif which == signal.SIGINT and status != -signal.SIGINT:
                tally["SIGINT runs not ended by the signal"] += 1
            temporaries = 0
            for name, data in files_in(directory).items():
                if name == "WORK.ALD":
                    continue
                if name.startswith(".quorvex-"):
                    temporaries += 1
                    continue
                tally["files checked"] += 1
                whole_new = data == outputs.get(name)
                if name.upper().endswith(".BMP") and whole_new and not bmp_is_whole(data):
                    whole_new = False
                if not whole_new and data != before.get(name):
                    tally["partial files"] += 1
                    print(f"run {run}: {name} is torn ({len(data)} bytes)", file=sys.stderr)
            for name in before:
                if not os.path.exists(os.path.join(directory, name)):
                    tally["old files lost"] += 1
            if which == signal.SIGINT:
                tally["temporary files after SIGINT"] += temporaries
            else:
                tally["temporary files after SIGKILL"] += temporaries
                tally["most temporary files after one SIGKILL"] = max(
                    tally["most temporary files after one SIGKILL"], temporaries)
            shutil.rmtree(directory)
        for key, value in tally.items():
            print(f"{key}: {value}")
        bad = (tally["partial files"] or tally["old files lost"] or tally["temporary files after SIGINT"]
               or tally["SIGINT runs not ended by the signal"]
               or tally["most temporary files after one SIGKILL"] > (1 if jobs == 1 else 2 * jobs)
               or tally["finished first"] == tally["runs"])
        return 1 if bad else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def disk_full(args):
    if os.environ.get("QUORVEX_DISK_FULL_INSIDE") != "1":
        if shutil.which("unshare") is None:
            print("skipped: no unshare to make a mount namespace")
            return SKIP
        env = dict(os.environ, QUORVEX_DISK_FULL_INSIDE="1")
        command = ["unshare", "-m", "--propagation", "private", sys.executable, __file__,
                   args.program, args.sample, "disk-full"]
        probe = subprocess.run(["unshare", "-m", "true"], stderr=subprocess.DEVNULL, check=False)
        if probe.returncode != 0:
            print("skipped: a mount namespace is refused here (not root?)")
            return SKIP
        return subprocess.run(command, env=env, check=False).returncode

    scratch = tempfile.mkdtemp(prefix="quorvex-disk-full-")
    mount_point = os.path.join(scratch, "small")
    os.mkdir(mount_point)
    try:
        archive = workload(args.sample, scratch, images=200, big_entries=0)
        outputs, clean_console, _ = reference(args.program, archive, ["WORK.ALD"], scratch)
        total = sum(len(data) for data in outputs.values())
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", mount_point],
                          stderr=subprocess.DEVNULL, check=False).returncode != 0:
            print("skipped: mounting a tmpfs is refused here")
            return SKIP
        try:
            # A file that was there before, late in the run, where the disk is full.
            names = sorted(outputs)
            kept = names[-3]
            old = bytes(range(256)) * 100
            open(os.path.join(mount_point, kept), "wb").write(old)
            run = subprocess.run([args.program, os.path.join("..", "WORK.ALD")], cwd=mount_point,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
            after = files_in(mount_point)
        finally:
            subprocess.run(["umount", mount_point], check=False)
        failures = run.stdout.count(CREATE_FAILED)
        whole = [n for n, d in after.items() if outputs.get(n) == d]
        torn = [n for n, d in after.items()
                if outputs.get(n) != d and not (n == kept and d == old)]
        temporaries = [n for n in after if n.startswith(".quorvex-")]
        missing = [n for n in outputs if n not in after or (n == kept and after[n] == old)]
        print(f"{total} bytes of BMP files into a 3 MiB tmpfs: {len(whole)} written whole, "
              f"{failures} reported as not created, {len(torn)} torn, "
              f"{len(temporaries)} temporary files left; the file there before: "
              f"{'old' if after.get(kept) == old else 'new' if after.get(kept) == outputs[kept] else 'LOST'}")
        # The console is the clean run's, with the failure text after each file that did
        # not fit.
        expected = clean_console.replace(b"WORK.ALD", os.path.join("..", "WORK.ALD").encode(), 1)
        # Standard error tells each of them, with the system's reason.
        reasons = run.stderr.decode("utf-8", "replace").splitlines()
        told = all(re.fullmatch(r"quorvex: [^:]+\.BMP: cannot (create|write): " +
                                re.escape(os.strerror(errno.ENOSPC)), line) for line in reasons)
        ok = (not torn and not temporaries and failures == len(missing) and failures > 0
              and told and len(reasons) == failures
              and len(whole) > 0 and after.get(kept) in (old, outputs[kept])
              and run.stdout.replace(CREATE_FAILED + b"\n", b"") == expected
              and run.returncode == 2)
        if not ok:
            print(run.stdout.decode("cp932", "replace"), file=sys.stderr)
            print(run.stderr.decode("utf-8", "replace"), file=sys.stderr)
        return 0 if ok else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("sample")
    parser.add_argument("what", choices=["kills", "disk-full"])
    parser.add_argument("--kills", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    return kills(args) if args.what == "kills" else disk_full(args)


if __name__ == "__main__":
    sys.exit(main())
