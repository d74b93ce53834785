#!/usr/bin/env bash
# Checks that no source or header of a room includes a header of a room it does not use:
# the rooms and what each uses are the quorvex_room(... USES ...) lines of src/CMakeLists.txt,
# and a room may include its own headers and those of the rooms it uses, directly or
# through them. The build refuses such an include where a source file compiles it; this
# check refuses it in a header that no source includes as well. Fails with each offending
# line.
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 - <<'PY'
import pathlib, re, sys

cmake = pathlib.Path("src/CMakeLists.txt").read_text()
rooms = {}
for call in re.finditer(r"^quorvex_room\((.*?)\)", cmake, re.S | re.M):
    words = call.group(1).split()
    uses = words[words.index("USES") + 1:] if "USES" in words else []
    rooms[words[0]] = set(uses)

def reachable(room):
    seen, todo = set(), [room]
    while todo:
        for used in rooms[todo.pop()]:
            if used not in seen:
                seen.add(used)
                todo.append(used)
    return seen

failures = []
for room in sorted(rooms):
    unknown = rooms[room] - rooms.keys()
    if unknown:
        failures.append(f"src/CMakeLists.txt: {room} uses no room {sorted(unknown)}")
for room in sorted(rooms):
    if room in reachable(room):
        failures.append(f"src/CMakeLists.txt: {room} uses itself through others")
directories = {p.name for p in pathlib.Path("src").iterdir() if p.is_dir()}
for directory in sorted(directories - rooms.keys()):
    failures.append(f"src/{directory}: a folder that is no room of src/CMakeLists.txt")
for room in sorted(rooms):
    allowed = reachable(room) | {room}
    for path in sorted(pathlib.Path("src", room).rglob("*")):
        if path.suffix not in (".h", ".cpp", ".def"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            include = re.match(r'\s*#\s*include\s*"([^"/]+)/', line)
            if include and include.group(1) not in allowed:
                failures.append(f"{path}:{number}: {room} may not include {include.group(1)}/: {line.strip()}")
            elif re.match(r'\s*#\s*include\s*"[^"/]*"', line):
                failures.append(f"{path}:{number}: an include without its room: {line.strip()}")
for failure in failures:
    print(failure)
if failures:
    sys.exit(1)
arrows = sum(len(uses) for uses in rooms.values())
print(f"layers: {len(rooms)} rooms, {arrows} arrows, no include runs back up")
PY
