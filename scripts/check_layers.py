#!/usr/bin/env python3
"""TAVRIN's layer check: no file includes one from a higher layer, and only the
host layer (with the test kit) includes POSIX or Linux headers.

Usage: scripts/check_layers.py [--root DIR]
Also no two units (thing.h with thing.cpp) include each other through a loop.
Exit status 0 when the tree keeps the rules, 1 with one line per offending
include (file:line: what is wrong, then the line itself), 2 on a bad tree.
"""

import argparse
import os
import re
import sys

# The layers, bottom first, one row each. A file may include files of its own
# row and of the rows below it; folders that share a row may not include each
# other in both directions. A new folder is added to the row it belongs to; a
# folder inside another is its own entry, and the longest folder that contains
# a file decides its row.
LAYERS = [
    ("text and numbers", ["textnum"]),
    ("host", ["host"]),
    ("DOS files", ["dosfile"]),
    ("screen and keyboard", ["screen"]),
    # Messages, the end of a run, run names and the progress bar the readers draw.
    ("run base", ["base"]),
    ("options", ["options"]),
    # The readers, the sorter, the writer, the path pass and the DRL line.
    ("conversion", ["convert"]),
    # What is made from the written drill file: its reader, the drill map, the Excellon copy.
    ("outputs", ["outputs"]),
    # The texts around a conversion: options block, tool table, warnings, travel, log, clock.
    ("report", ["report"]),
    ("run driver", ["control"]),
    ("tests", ["testkit", "fuzz"]),
]

# Folders whose files may include POSIX and Linux headers: every call to the
# operating system lives in the host layer; the test kit and the fuzzers set
# up processes, terminals and files of their own.
SYSTEM_FOLDERS = ["host", "testkit", "fuzz"]

# Tests and benchmarks are programs of their own on top of everything: they
# may include any layer to set up a run, and system headers to fork, open
# pseudo-terminals, set the time zone or limit a process.
TEST_FILE = re.compile(r"_(test|bench|fuzz)\.(cpp|cc)$")

# The POSIX and Linux headers, and the C and C++ headers whose calls are the
# operating system's (signals, the calendar clock). <chrono>, <thread> and
# <mutex> are the language's own and allowed everywhere.
SYSTEM_HEADER = re.compile(
    r"^(unistd|fcntl|termios|signal|csignal|dirent|time|ctime|pthread|pty|poll|pwd|grp"
    r"|dlfcn|spawn|sched|semaphore|utime|utmp|glob|fnmatch|wordexp|syslog|libgen"
    r"|termio|sgtty|langinfo|iconv|mqueue|aio|ftw|netdb|ifaddrs|err|error|paths"
    r"|malloc|execinfo|util|libutil|stropts|ucontext|elf|link|features)(\.h)?$"
    r"|^(sys|linux|asm|asm-generic|bits|netinet|arpa|net|gnu)/"
)

SOURCE_FILE = re.compile(r"\.(h|hpp|cpp|cc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SKIPPED_DIRS = re.compile(r"^(\..*|build.*|scripts|examples|docs)$")


def layer_of_folder():
    table = {}
    for rank, (name, folders) in enumerate(LAYERS):
        for folder in folders:
            table[folder] = (rank, name)
    return table


def folder_of(path, table):
    """The longest folder of the table that holds path, or None."""
    parts = path.split("/")[:-1]
    while parts:
        folder = "/".join(parts)
        if folder in table:
            return folder
        parts.pop()
    return None


def in_folders(folder, folders):
    return any(folder == f or folder.startswith(f + "/") for f in folders)


def source_files(root):
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if not SKIPPED_DIRS.match(d))
        for name in sorted(files):
            if SOURCE_FILE.search(name):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def check(root):
    """The offences of the tree under root, one text each."""
    table = layer_of_folder()
    offences = []
    # Program files only: who includes whom, by folder and by unit (a header
    # and its source are one unit, thing.h with thing.cpp).
    folder_edges = {}
    unit_edges = {}
    for path in source_files(root):
        folder = folder_of(path, table)
        if folder is None:
            offences.append(f"{path}: its folder is not in the layer table of scripts/check_layers.py")
            continue
        rank, name = table[folder]
        is_test = bool(TEST_FILE.search(path))
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            lines = source.read().splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, included = match.groups()
            where = f"{path}:{number}: "
            if kind == "<":
                if SYSTEM_HEADER.match(included) and not is_test and not in_folders(
                    folder, SYSTEM_FOLDERS
                ):
                    offences.append(
                        f"{where}system header <{included}> outside host/ (only host/ calls the"
                        f" operating system)\n    {line.strip()}"
                    )
                continue
            target = folder_of(included, table)
            if target is None:
                offences.append(
                    f'{where}"{included}" is not in a folder of the layer table\n    {line.strip()}'
                )
                continue
            target_rank, target_name = table[target]
            if is_test:
                continue
            if target_rank > rank:
                offences.append(
                    f"{where}upward include: {name} ({folder}/) includes {target_name}"
                    f" ({target}/)\n    {line.strip()}"
                )
            if target != folder:
                folder_edges.setdefault((folder, target), f"{path}:{number}")
            unit, target_unit = unit_of(path), unit_of(included)
            if unit != target_unit:
                unit_edges.setdefault(unit, {}).setdefault(target_unit, f"{path}:{number}")
    for (folder, target), where in sorted(folder_edges.items()):
        back = folder_edges.get((target, folder))
        if back is not None and table[folder][0] == table[target][0] and folder < target:
            offences.append(
                f"{where}: {folder}/ and {target}/ share the row {table[folder][1]} and include"
                f" each other (also {back})"
            )
    for members, loop in include_loops(unit_edges):
        steps = " -> ".join(f"{u} ({unit_edges[u][v]})" for u, v in zip(loop, loop[1:] + loop[:1]))
        offences.append(
            f"include loop among {', '.join(members)}:\n    {steps} -> {loop[0]}"
        )
    return offences


def unit_of(path):
    """A file's unit: its path without the extension, so thing.h and thing.cpp are one."""
    return os.path.splitext(path)[0]


def include_loops(edges):
    """Every set of units that reach each other through includes, with one loop through it."""
    index, low, stack, on_stack, loops = {}, {}, [], set(), []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for target in sorted(edges.get(unit, {})):
            if target not in index:
                visit(target)
                low[unit] = min(low[unit], low[target])
            elif target in on_stack:
                low[unit] = min(low[unit], index[target])
        if low[unit] == index[unit]:
            members = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                members.append(member)
                if member == unit:
                    break
            if len(members) > 1:
                loops.append((sorted(members), loop_through(sorted(members), edges)))

    for unit in sorted(edges):
        if unit not in index:
            visit(unit)
    return loops


def loop_through(members, edges):
    """One cycle among members that starts at the first: a shortest way back to it."""
    inside = set(members)
    start = members[0]
    paths = {start: [start]}
    queue = [start]
    while queue:
        unit = queue.pop(0)
        for target in sorted(edges.get(unit, {})):
            if target == start:
                return paths[unit]
            if target in inside and target not in paths:
                paths[target] = paths[unit] + [target]
                queue.append(target)
    return members


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=default_root, help="the source tree (default: this one)")
    root = parser.parse_args().root
    if not os.path.isdir(root):
        print(f"{root}: not a directory", file=sys.stderr)
        return 2
    offences = check(root)
    for offence in offences:
        print(offence)
    sys.stdout.flush()
    if offences:
        print(f"{len(offences)} include(s) break the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
