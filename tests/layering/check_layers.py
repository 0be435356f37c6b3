#!/usr/bin/env python3
"""Dependencies point down only: host -> app -> core/docs. Fails on an include that points up or sideways."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]) / "src"
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
problems = []

for path in sorted(root.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    layer = path.relative_to(root).parts[0]
    own_subsystem = path.relative_to(root).parts[1] if layer == "core" and len(path.relative_to(root).parts) > 2 else None
    for target in include.findall(path.read_text(encoding="utf-8", errors="replace")):
        top = target.split("/")[0]
        # A relative path would walk around the per-layer include roots that the build gives each target.
        if ".." in target.split("/"):
            problems.append(f"{path}: include {target} by its layer path (core/..., app/...), not a relative one")
        if layer == "core" and top in ("app", "host", "docs"):
            problems.append(f"{path}: core must not include {target}")
        if layer == "docs" and top in ("app", "host"):
            problems.append(f"{path}: docs must not include {target}")
        if layer == "app" and top == "host":
            problems.append(f"{path}: app must not include {target}")
        # Outside a subsystem only its public header counts, so subsystems can change their inside freely.
        parts = target.split("/")
        if top == "core" and len(parts) == 3 and parts[1] != own_subsystem and layer != "core":
            if parts[2] != parts[1] + ".h" and parts[1] != "util":
                problems.append(f"{path}: include the public header core/{parts[1]}/{parts[1]}.h, not {target}")

for line in problems:
    print(line)
sys.exit(1 if problems else 0)
