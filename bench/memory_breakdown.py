#!/usr/bin/env python3
"""Where the heap of a built and planned laptop network goes, by the code that allocated it.

    python3 bench/memory_breakdown.py [--chains 10000] [--bench build/bench/laptop_bench]
                                      [--depth 2] [--smallest 0.5] [--keep FILE]

Runs the C++ laptop bench under valgrind's massif (one size, in its child process), takes the
snapshot at the heap's peak and prints the bytes per chain of each allocation site: the first
frame of the project's own code above the allocator, the slab, the shared-pointer and container
machinery. With --depth 2 each site also lists the callers it was reached from. Sites below
--smallest bytes per chain are summed into one line. The peak of this network is its end state
(planning only adds), so the figures are what a chain holds once built and planned.

Needs valgrind and the bench built (cmake -DSUPPLY_BUILD_BENCH=ON, RelWithDebInfo for names).
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Frames of the project's own code, by file name; a site is the first of them above the
# allocator that is not one of these helpers, which only pass an allocation through.
PROJECT_FILES = {path.name for folder in ("src", "bench") for path in (ROOT / folder).rglob("*")
                 if path.suffix in (".h", ".cpp")}
PASS_THROUGH_FILES = {"slab.h", "locked.h", "plan_records.h", "dated_changes.h", "flat_map.h",
                      "cold_optional.h"}


class Node:
    __slots__ = ("size", "frame", "children")

    def __init__(self, size, frame):
        self.size = size
        self.frame = frame
        self.children = []


def parse_tree(lines, start):
    """The heap tree whose first line is lines[start]; returns (node, next line)."""
    match = re.match(r"\s*n(\d+): (\d+) (.*)", lines[start])
    node = Node(int(match.group(2)), match.group(3))
    position = start + 1
    for _ in range(int(match.group(1))):
        child, position = parse_tree(lines, position)
        node.children.append(child)
    return node, position


def function_of(frame):
    """'0x1234: name (file.cpp:12)' -> 'name (file.cpp:12)', templates shortened."""
    frame = re.sub(r"^0x[0-9A-Fa-f]+: ", "", frame)
    frame = re.sub(r" \[clone [^\]]*\]", "", frame)
    for _ in range(4):
        frame = re.sub(r"<[^<>]*>", "<>", frame)
    frame = re.sub(r"\((?:[^()]|\([^()]*\))*\) (\([^()]*:\d+\))$", r"\1", frame)
    return frame


def passes_through(frame):
    match = re.search(r"\(([^():]+):\d+\)$", frame)
    name = match.group(1) if match else ""
    return name not in PROJECT_FILES or name in PASS_THROUGH_FILES


def site_of(node):
    """Follows single-caller chains through pass-through frames; returns the site node."""
    while passes_through(node.frame) and len(node.children) == 1:
        node = node.children[0]
    return node


def gather(root):
    """Site name -> [bytes, {caller name -> bytes}]."""
    sites = {}
    for child in root.children:
        if "below massif's threshold" in child.frame:
            sites.setdefault("(sites below massif's threshold)", [0, {}])[0] += child.size
            continue
        site = site_of(child)
        name = function_of(site.frame)
        entry = sites.setdefault(name, [0, {}])
        entry[0] += child.size
        for caller in site.children:
            caller_site = site_of(caller) if caller.children else caller
            caller_name = function_of(caller_site.frame)
            entry[1][caller_name] = entry[1].get(caller_name, 0) + caller.size
    return sites


def peak_snapshot(path):
    lines = pathlib.Path(path).read_text().split("\n")
    heap = extra = None
    for index, line in enumerate(lines):
        if line.startswith("mem_heap_B="):
            heap = int(line.split("=")[1])
        elif line.startswith("mem_heap_extra_B="):
            extra = int(line.split("=")[1])
        elif line == "heap_tree=peak":
            tree, _ = parse_tree(lines, index + 1)
            return heap, extra, tree
    sys.exit(f"no peak snapshot in {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--chains", type=int, default=10000)
    parser.add_argument("--bench", default=str(ROOT / "build" / "bench" / "laptop_bench"))
    parser.add_argument("--depth", type=int, default=1, choices=(1, 2))
    parser.add_argument("--smallest", type=float, default=0.5,
                        help="bytes per chain under which sites are summed into one line")
    parser.add_argument("--keep", help="also copy the massif output of the child here")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        out = pathlib.Path(folder) / "massif.%p"
        subprocess.run(["valgrind", "--tool=massif", "--depth=40", "--threshold=0.01",
                        f"--massif-out-file={out}", options.bench, str(options.chains)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The bench runs the size in a forked child: its file is the larger one.
        files = sorted(pathlib.Path(folder).glob("massif.*"), key=lambda p: p.stat().st_size)
        heap, extra, tree = peak_snapshot(files[-1])
        if options.keep:
            pathlib.Path(options.keep).write_bytes(files[-1].read_bytes())

    chains = options.chains
    print(f"heap at peak: {heap / chains:8.1f} B/chain asked for, {extra / chains:6.1f} B/chain "
          f"of allocator headers and rounding ({(heap + extra) / 2**20:.1f} MiB for {chains} "
          "chains)")
    rest = 0
    for name, (size, callers) in sorted(gather(tree).items(), key=lambda item: -item[1][0]):
        if size / chains < options.smallest:
            rest += size
            continue
        print(f"{size / chains:8.1f}  {100 * size / heap:5.1f} %  {name}")
        if options.depth == 2:
            for caller, caller_size in sorted(callers.items(), key=lambda item: -item[1]):
                if caller_size / chains >= options.smallest:
                    print(f"{'':18}{caller_size / chains:8.1f}  {caller}")
    print(f"{rest / chains:8.1f}  {100 * rest / heap:5.1f} %  (smaller sites)")


if __name__ == "__main__":
    main()
