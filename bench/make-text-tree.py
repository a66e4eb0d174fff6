#!/usr/bin/env python3
"""Writes a tree of ordinary text files (source code, prose, configuration,
logs) of about the given size, with a few planted findings, for timing the
scanner against grep. Usage: make-text-tree.py <folder> <megabytes>"""
import os
import random
import sys

root, megabytes = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = ("the server build deploy user request value config cache module import return function class "
         "table index query result error warning update client handler option default stream buffer line "
         "folder file path name data time date close open read write start stop check test run note").split()

def sentence():
    return " ".join(rng.choice(words) for _ in range(rng.randint(6, 16))).capitalize() + "."

def code_line():
    w = rng.choice
    return rng.choice([
        f"    {w(words)}_{w(words)} = {w(words)}.{w(words)}({w(words)}, {rng.randint(0, 999)})",
        f"def {w(words)}_{w(words)}(self, {w(words)}, {w(words)}=None):",
        f"    if ({w(words)} == null) return {w(words)};",
        f"import {w(words)}.{w(words)} as {w(words)}",
        f"const {w(words)}{w(words).capitalize()} = require('{w(words)}-{w(words)}');",
        f"    for (int i = 0; i < {w(words)}.size(); ++i) {{ {w(words)}[i] += {rng.randint(1, 9)}; }}",
        f"// {sentence()}",
        f"    return {{\"{w(words)}\": {rng.randint(0, 99999)}, \"{w(words)}\": \"{w(words)}\"}}",
    ])

def config_line():
    w = rng.choice
    return rng.choice([
        f"{w(words)}_{w(words)}: {w(words)}",
        f"{w(words).upper()}_{w(words).upper()}={rng.randint(0, 65535)}",
        f"  {w(words)}: \"{w(words)}-{w(words)}\"",
        f"url: https://{w(words)}.example.com/{w(words)}/{w(words)}",
        f"[{w(words)}]",
    ])

def log_line():
    return (f"2026-0{rng.randint(1, 9)}-1{rng.randint(0, 9)} 12:{rng.randint(10, 59)}:0{rng.randint(0, 9)} "
            f"INFO {rng.choice(words)}: {sentence()} id={rng.randint(10000, 99999)} mail ops@example.com")

kinds = [("py", code_line), ("js", code_line), ("md", sentence), ("yaml", config_line), ("log", log_line), ("txt", sentence)]
pool = {ext: [make() for _ in range(5000)] for ext, make in kinds}
planted = ["password: Tr0ub4dor&3x", "export API_TOKEN=abcd1234efgh", "db: postgres://app:S3cr3tPw@db.example.com/app"]

target = megabytes * 1_000_000
written = 0
n = 0
while written < target:
    ext, _ = kinds[n % len(kinds)]
    folder = os.path.join(root, f"project{n % 40:02d}", f"part{(n // 40) % 25:02d}")
    os.makedirs(folder, exist_ok=True)
    lines = pool[ext]
    size = rng.choice([2_000, 8_000, 30_000, 120_000, 400_000])
    out = []
    length = 0
    while length < size:
        start = rng.randrange(len(lines) - 50)
        chunk = "\n".join(lines[start:start + 50]) + "\n"
        out.append(chunk)
        length += len(chunk)
    if n % 97 == 0:
        out.insert(len(out) // 2, planted[n % len(planted)] + "\n")
    data = "".join(out).encode()
    with open(os.path.join(folder, f"file{n:05d}.{ext}"), "wb") as f:
        f.write(data)
    written += len(data)
    n += 1
print(f"{n} files, {written / 1e6:.0f} MB in {root}")
