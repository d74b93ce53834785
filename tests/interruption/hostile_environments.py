#!/usr/bin/env python3
"""Runs the real program with one worker and with sixteen in two folders set up alike, in
environments that a calm terminal never shows, and checks that both print the same bytes,
end with the same status and leave the same tree, and that neither dies of the
environment.

  hostile_environments.py PROGRAM SAMPLE.ALD ENVIRONMENT

ENVIRONMENT is one of:
  closed-descriptors  descriptors 0, 1, 2 closed (each, and all three): the outputs are
                      those of a calm run, no console byte lands in a file
  address-limit       RLIMIT_AS at three sizes, sixty 640 x 480 16-bit pictures
  file-size-limit     RLIMIT_FSIZE below the size of some outputs: those are reported
  open-files-limit    RLIMIT_NOFILE 8 and 16
  full-disk           a 3 MiB tmpfs each (root and a mount namespace; 77, a skip, without)
  neighbours          two programs at once in one folder, converting the same archive
  repeated-pointers   table pointers A, B, A to entries that give one output name, and
                      many pointers to one entry
  owners              replaced files keep mode, owner and group (root; 77 without)
  signals             SIGTERM and SIGHUP at random moments: the lines and the files agree
  memory-peak         peak RSS with sixteen workers against one worker's
"""

import argparse
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from output_safety import make_ald, read_ald  # noqa: E402

CREATE_FAILED = "ファイルの作成に失敗しました.".encode("cp932")
OUT_OF_MEMORY = "メモリが足りません.".encode("cp932")
SKIP = 77


def converted(output, prefix):
    """The names of the BMP files that the lines report as written."""
    pattern = rb"-> (" + prefix + rb"\w*\.BMP)\r?\n(?!" + re.escape(CREATE_FAILED) + rb")"
    return re.findall(pattern, output + b"\n")


def pms16(width, height, seed):
    """A 16-bit PMS file: every pixel a plain two-byte code, a different picture a seed."""
    header = bytearray(64)
    header[0:2] = b"PM"
    struct.pack_into("<HHH", header, 2, 1, 64, 16)
    struct.pack_into("<iiII", header, 24, width, height, 64, 0)
    # A pixel's first byte must stay below 0xF8 to be a plain pixel.
    span = 2 * (width + height)
    sequence = bytes(((i * 7 + seed) % 0xF8) if i % 2 == 0 else ((i * 3 + seed) & 0xFF)
                     for i in range(span))
    rows = b"".join(sequence[2 * y: 2 * y + 2 * width] for y in range(height))
    return bytes(header) + rows


def tree_of(directory):
    """Every file below the folder with its bytes, mode and owner."""
    tree = {}
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            status = os.lstat(path)
            relative = os.path.relpath(path, directory)
            content = os.readlink(path) if os.path.islink(path) else open(path, "rb").read()
            tree[relative] = (content, status.st_mode, status.st_uid, status.st_gid)
    return tree


class Run:
    def __init__(self, status, output, tree, peak_kib):
        self.status, self.output, self.tree, self.peak_kib = status, output, tree, peak_kib


def run_program(program, words, directory, workers, limits=(), closed=(), env=None):
    """Runs the program in `directory`; its status (negative: the signal that ended it),
    standard output, the folder's tree afterwards and its peak RSS in KiB."""
    environment = dict(env or os.environ, QUORVEX_JOBS=str(workers))

    def prepare():
        for kind, value in limits:
            resource.setrlimit(kind, (value, value))
        for descriptor in closed:
            os.close(descriptor)

    stdout = subprocess.DEVNULL if 1 in closed else subprocess.PIPE
    # The peak as GNU time sees it: a child of this process would count this process's own
    # peak from before its exec.
    peak_file = os.path.join(os.path.dirname(directory), os.path.basename(directory) + ".peak")
    # (Not with descriptors closed: time's own file would take their numbers.)
    timed = (["/usr/bin/time", "-f", "%M", "-o", peak_file]
             if os.path.exists("/usr/bin/time") and not closed else [])
    child = subprocess.Popen(timed + [program] + words, cwd=directory, env=environment,
                             stdout=stdout, stdin=subprocess.DEVNULL, preexec_fn=prepare)
    output = child.stdout.read() if child.stdout else b""
    child.wait()
    if child.stdout:
        child.stdout.close()
    peak = 0
    if timed:
        lines = open(peak_file).read().split()
        os.remove(peak_file)
        peak = int(lines[-1])
        # GNU time reports a death by a signal as its own status, and the signal in a line.
        signalled = re.search(r"terminated by signal (\d+)", " ".join(lines))
        status = -int(signalled.group(1)) if signalled else child.returncode
    else:
        status = child.returncode
    return Run(status, output, tree_of(directory), peak)


class Checker:
    def __init__(self):
        self.failures = []

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAILED:", message)
        return condition

    def alike(self, what, one, many, compare_output=True):
        """One worker and sixteen: the same bytes, status and tree; no death by a signal."""
        self.expect(one.status >= 0 and many.status >= 0,
                    f"{what}: ended by a signal ({one.status}, {many.status})")
        self.expect(one.status == many.status, f"{what}: status {one.status} != {many.status}")
        if compare_output:
            self.expect(one.output == many.output, f"{what}: standard output differs:\n"
                        + first_difference(one.output, many.output))
        self.expect(one.tree.keys() == many.tree.keys(),
                    f"{what}: files differ: {sorted(one.tree.keys() ^ many.tree.keys())[:8]}")
        differing = [n for n in one.tree if n in many.tree and one.tree[n] != many.tree[n]]
        self.expect(not differing, f"{what}: contents, modes or owners differ: {differing[:8]}")


def first_difference(a, b):
    lines_a, lines_b = a.split(b"\n"), b.split(b"\n")
    for i, (x, y) in enumerate(zip(lines_a, lines_b)):
        if x != y:
            return f"  line {i}: {x!r}\n  line {i}: {y!r}"
    return f"  {len(lines_a)} lines against {len(lines_b)}"


def twice(program, words, setup, checker, what, **options):
    """Sets up two folders alike, runs one worker in the first and sixteen in the second."""
    runs = []
    for workers in (1, 16):
        directory = tempfile.mkdtemp(prefix="quorvex-hostile-")
        try:
            setup(directory)
            runs.append(run_program(program, words, directory, workers, **options))
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    checker.alike(what, runs[0], runs[1], compare_output=1 not in options.get("closed", ()))
    return runs


def sample_pictures(sample):
    return [(n, d) for n, d in read_ald(sample) if n.upper().endswith((".PMS", ".VSP"))]


def loose_and_archive(sample, count):
    """`count` loose pictures of every kind and an archive of them, for one folder."""
    pictures = sample_pictures(sample)

    def setup(directory):
        entries = []
        for i in range(count):
            name, data = pictures[i % len(pictures)]
            entry = f"P{i:04d}{name[-4:]}"
            open(os.path.join(directory, entry), "wb").write(data)
            entries.append((f"A{i:04d}{name[-4:]}", data))
        open(os.path.join(directory, "SET.ALD"), "wb").write(make_ald(entries))

    return setup


def closed_descriptors(args, checker):
    loose = loose_and_archive(args.sample, 200)
    # Larger pictures keep their temporary files open longer, where a console line could
    # land in one that took descriptor 1.
    larger = [(f"W{i:03d}.PMS", pms16(320, 240, i)) for i in range(300)]

    def setup(directory):
        loose(directory)
        for name, data in larger:
            open(os.path.join(directory, name), "wb").write(data)

    words = ["*.PMS", "*.VSP", "SET.ALD"]
    calm = twice(args.program, words, setup, checker, "calm")[0]
    for closed in ((0,), (1,), (2,), (0, 1, 2)):
        for attempt in range(4 if 1 in closed else 1):
            one, many = twice(args.program, words, setup, checker, f"closed {closed}", closed=closed)
            for run, workers in ((one, 1), (many, 16)):
                checker.expect(run.tree == calm.tree,
                               f"closed {closed}, {workers} workers: the files are not a calm run's")
            if 1 not in closed:
                checker.expect(one.output == calm.output,
                               f"closed {closed}: the lines are not a calm run's")


def address_limit(args, checker):
    pictures = [(f"B{i:02d}.PMS", pms16(640, 480, i)) for i in range(60)]

    def setup(directory):
        for name, data in pictures:
            open(os.path.join(directory, name), "wb").write(data)

    for megabytes in (100, 160, 300):
        one, many = twice(args.program, ["*.PMS"], setup, checker, f"RLIMIT_AS {megabytes} MB",
                          limits=[(resource.RLIMIT_AS, megabytes << 20)])
        print(f"RLIMIT_AS {megabytes} MB: {len(converted(one.output, b'B'))} of 60 converted with"
              f" one worker, {len(converted(many.output, b'B'))} with sixteen;"
              f" {one.output.count(OUT_OF_MEMORY)} and {many.output.count(OUT_OF_MEMORY)} memory texts")


def file_size_limit(args, checker):
    pictures = [(f"C{i:02d}.PMS", pms16(320 + 64 * (i % 6), 240, i)) for i in range(24)]

    def setup(directory):
        for name, data in pictures:
            open(os.path.join(directory, name), "wb").write(data)

    one, many = twice(args.program, ["*.PMS"], setup, checker, "RLIMIT_FSIZE 400 KB",
                      limits=[(resource.RLIMIT_FSIZE, 400 * 1024)])
    checker.expect(one.output.count(CREATE_FAILED) > 0, "RLIMIT_FSIZE: no file was too large")
    checker.expect(len(converted(one.output, b"C")) > 0,
                   "RLIMIT_FSIZE: the smaller files were not written")


def open_files_limit(args, checker):
    setup = loose_and_archive(args.sample, 200)
    words = ["*.PMS", "*.VSP", "SET.ALD", "/E", "SET.ALD"]
    calm = twice(args.program, words, setup, checker, "calm")[0]
    for limit in (8, 16):
        one, many = twice(args.program, words, setup, checker, f"RLIMIT_NOFILE {limit}",
                          limits=[(resource.RLIMIT_NOFILE, limit)])
        checker.expect(one.output == calm.output and one.tree == calm.tree,
                       f"RLIMIT_NOFILE {limit}: one worker does not do what a calm run does")


def full_disk(args, checker):
    if os.environ.get("QUORVEX_HOSTILE_INSIDE") != "1":
        if shutil.which("unshare") is None or subprocess.run(
                ["unshare", "-m", "true"], stderr=subprocess.DEVNULL, check=False).returncode != 0:
            print("skipped: no mount namespace here (not root?)")
            return SKIP
        env = dict(os.environ, QUORVEX_HOSTILE_INSIDE="1")
        return subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                               __file__, args.program, args.sample, "full-disk"],
                              env=env, check=False).returncode
    # Pictures of 230 KB a BMP file: a dozen fill the disk, while sixteen workers hold up to
    # 32 temporary files of later pictures.
    archive = make_ald([(f"F{i:04d}.PMS", pms16(320, 240, i)) for i in range(40)])
    runs = []
    for workers in (1, 16):
        scratch = tempfile.mkdtemp(prefix="quorvex-hostile-")
        small = os.path.join(scratch, "small")
        os.mkdir(small)
        try:
            open(os.path.join(scratch, "FULL.ALD"), "wb").write(archive)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", small],
                              stderr=subprocess.DEVNULL, check=False).returncode != 0:
                print("skipped: mounting a tmpfs is refused here")
                return SKIP
            try:
                runs.append(run_program(args.program, [os.path.join("..", "FULL.ALD")], small, workers))
            finally:
                subprocess.run(["umount", small], check=False)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    checker.alike("full tmpfs", runs[0], runs[1])
    checker.expect(runs[0].output.count(CREATE_FAILED) > 0, "full tmpfs: the disk never filled")
    return 0


def neighbours(args, checker):
    """Two programs convert the same archive into one folder at once: neither reports a
    failure, and the folder ends as after one of them alone."""
    pictures = sample_pictures(args.sample)
    archive = make_ald([(f"N{i:04d}{n[-4:]}", d) for i, (n, d) in
                        enumerate(pictures[i % len(pictures)] for i in range(1000))])
    trees = []
    for workers in (1, 16, 1, 16, 1, 16):
        directory = tempfile.mkdtemp(prefix="quorvex-hostile-")
        try:
            for side in ("A", "B"):
                open(os.path.join(directory, f"{side}.ALD"), "wb").write(archive)
            environment = dict(os.environ, QUORVEX_JOBS=str(workers))
            children = [subprocess.Popen([args.program, f"{side}.ALD"], cwd=directory,
                                         env=environment, stdout=subprocess.PIPE)
                        for side in ("A", "B")]
            outputs = [child.communicate()[0] for child in children]
            for child, output in zip(children, outputs):
                checker.expect(child.returncode == 0, f"neighbours, {workers} workers: status {child.returncode}")
                checker.expect(CREATE_FAILED not in output,
                               f"neighbours, {workers} workers: a failure reported:\n"
                               + "\n".join(l.decode("cp932", "replace") for l in output.split(b"\n")
                                           if CREATE_FAILED in l)[:400])
            tree = tree_of(directory)
            checker.expect(not [n for n in tree if n.startswith(".quorvex-")],
                           f"neighbours, {workers} workers: temporaries left")
            trees.append(tree)
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    checker.expect(all(tree == trees[0] for tree in trees), "neighbours: the folders differ")


def repeated_pointers(args, checker):
    """Pointers to A.PMS, then A.VSP, then A.PMS again: A.BMP ends as A.PMS gives it. And
    forty pointers to an entry that is found broken late give forty reports."""
    pictures = dict(sample_pictures(args.sample))
    pms = next(d for n, d in pictures.items() if n.upper().endswith(".PMS"))
    vsp = next(d for n, d in pictures.items() if n.upper().endswith(".VSP"))
    base = make_ald([("A.PMS", pms), ("A.VSP", vsp), ("BROKEN.PMS", pms[:len(pms) - 40])])
    u24 = lambda at: base[at] | base[at + 1] << 8 | base[at + 2] << 16
    table = u24(0) * 256
    a, b, broken, end = (u24(3 * k) for k in (1, 2, 3, 4))
    pointers = [a, b, a, b, a] + [broken] * 40 + [a]
    if 3 * (len(pointers) + 2) > table:
        raise SystemExit("the test's table is too small")
    archive = bytearray(base)
    for k, value in enumerate(pointers + [end], start=1):
        archive[3 * k: 3 * k + 3] = value.to_bytes(3, "little")

    def setup(directory):
        open(os.path.join(directory, "REPEAT.ALD"), "wb").write(archive)
        open(os.path.join(directory, "ONLY.ALD"), "wb").write(make_ald([("A.PMS", pms)]))

    for mode in ([], ["/E"]):
        one, many = twice(args.program, mode + ["REPEAT.ALD"], setup, checker, f"pointers {mode}")
        reference = twice(args.program, mode + ["ONLY.ALD"], setup, checker, "one pointer")[0]
        output_name = "A.PMS" if mode else "A.BMP"
        checker.expect(one.tree.get(output_name) == reference.tree.get(output_name),
                       f"pointers {mode}: {output_name} is not what the last pointer gives")
        broken_lines = one.output.count(b"BROKEN")
        checker.expect(broken_lines == 40, f"pointers {mode}: {broken_lines} lines of the broken entry")


def owners(args, checker):
    """Replaced files keep their mode, owner and group; new files get 0666 less the umask."""
    if os.geteuid() != 0:
        print("skipped: giving files to other owners needs root")
        return SKIP
    pictures = sample_pictures(args.sample)
    entries = [(f"O{i:03d}{n[-4:]}", d) for i, (n, d) in enumerate(pictures[i % 4] for i in range(64))]

    def setup(directory):
        open(os.path.join(directory, "OWN.ALD"), "wb").write(make_ald(entries))
        for i in range(0, 64, 2):
            path = os.path.join(directory, f"O{i:03d}.BMP")
            open(path, "wb").write(b"old")
            os.chown(path, 1000 + i, 2000 + i)
            os.chmod(path, 0o640 if i % 4 == 0 else 0o604)

    old_mask = os.umask(0o027)
    try:
        one, _ = twice(args.program, ["OWN.ALD"], setup, checker, "owners and modes")
    finally:
        os.umask(old_mask)
    for i in range(64):
        content, mode, uid, gid = one.tree[f"O{i:03d}.BMP"]
        if i % 2 == 0:
            expected = (0o640 if i % 4 == 0 else 0o604, 1000 + i, 2000 + i)
        else:
            expected = (0o640, 0, 0)
        checker.expect(content != b"old" and (mode & 0o7777, uid, gid) == expected,
                       f"O{i:03d}.BMP: mode {mode & 0o7777:o}, owner {uid}:{gid}, not"
                       f" {expected[0]:o}, {expected[1]}:{expected[2]}")


def signals(args, checker):
    """SIGTERM or SIGHUP at a random moment: every BMP file in place has its success line,
    every success line names a file in place, no temporary is left, and the program ends
    by the signal."""
    setup = loose_and_archive(args.sample, 600)
    rng = random.Random(int(os.environ.get("QUORVEX_SIGNAL_SEED", "11")))
    # How long a whole run takes, to spread the signals over it.
    probe = tempfile.mkdtemp(prefix="quorvex-hostile-")
    setup(probe)
    started = time.monotonic()
    subprocess.run([args.program, "SET.ALD"], cwd=probe, stdout=subprocess.DEVNULL, check=False)
    length = time.monotonic() - started
    shutil.rmtree(probe, ignore_errors=True)
    for attempt in range(int(os.environ.get("QUORVEX_SIGNAL_RUNS", "24"))):
        workers = 16 if attempt % 2 == 0 else 1
        kind = signal.SIGTERM if attempt % 4 < 2 else signal.SIGHUP
        directory = tempfile.mkdtemp(prefix="quorvex-hostile-")
        try:
            setup(directory)
            child = subprocess.Popen([args.program, "SET.ALD"], cwd=directory,
                                     env=dict(os.environ, QUORVEX_JOBS=str(workers)),
                                     stdout=subprocess.PIPE)
            time.sleep(rng.uniform(0, length * 1.1))
            child.send_signal(kind)
            output = child.communicate()[0]
            names = set(name.decode() for name in converted(output, b"A"))
            present = set(n for n in os.listdir(directory) if n.endswith(".BMP"))
            what = f"{kind.name} run {attempt}, {workers} workers"
            checker.expect(names == present, f"{what}: lines {len(names)} against files "
                           f"{len(present)}: {sorted(names ^ present)[:6]}")
            checker.expect(not [n for n in os.listdir(directory) if n.startswith(".quorvex-")],
                           f"{what}: temporaries left")
            checker.expect(child.returncode in (-kind, 0), f"{what}: status {child.returncode}")
        finally:
            shutil.rmtree(directory, ignore_errors=True)


def memory_peak(args, checker):
    pictures = [(f"M{i:02d}.PMS", pms16(3000, 2000, i)) for i in range(12)]

    def setup(directory):
        for name, data in pictures:
            open(os.path.join(directory, name), "wb").write(data)

    one, many = twice(args.program, ["*.PMS"], setup, checker, "twelve 3000 x 2000 pictures")
    bound = 1.25 * one.peak_kib + 16 * 1024
    print(f"peak RSS: {one.peak_kib / 1024:.1f} MiB with one worker, {many.peak_kib / 1024:.1f} MiB"
          f" with sixteen; bound {bound / 1024:.1f} MiB")
    checker.expect(many.peak_kib <= bound, "the sixteen workers' peak passes the bound")


ENVIRONMENTS = {
    "closed-descriptors": closed_descriptors,
    "address-limit": address_limit,
    "file-size-limit": file_size_limit,
    "open-files-limit": open_files_limit,
    "full-disk": full_disk,
    "neighbours": neighbours,
    "repeated-pointers": repeated_pointers,
    "owners": owners,
    "signals": signals,
    "memory-peak": memory_peak,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("sample")
    parser.add_argument("environment", choices=sorted(ENVIRONMENTS))
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.sample = os.path.abspath(args.sample)
    checker = Checker()
    status = ENVIRONMENTS[args.environment](args, checker)
    if status:
        return status  # a skip, or what the run in a namespace of its own found
    if checker.failures:
        print(f"{len(checker.failures)} broken promises in {args.environment}")
        return 1
    print(f"{args.environment}: one worker and sixteen alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
