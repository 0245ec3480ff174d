#!/usr/bin/env python3
"""Reference paths for the drilling path benchmark, from an outside solver.

Draws the benchmark's nine boards (random, parts in rows, grid; 2,000, 20,000
and 200,000 holes) with the same numbers as testkit/path_boards.cpp,
hands each to the LKH-3 solver as a closed tour, and opens the tour at the
start (dropping the longer of its two edges there) to get a path from the
start, as the drilling machine runs it. Prints the lines of
convert/testdata/path_reference.txt.

Usage: scripts/path_reference.py LKH_PROGRAM [--holes=2000,20000] [--layouts=0,1,2] [--trials=N]

The solver makes min(holes, N) trials (N is 2000 unless given) of one run.

The solver is not part of the project: it is built once by hand from its own
sources, and only the lengths it found are kept.
"""

import math
import os
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 100000, 80000
MASK = (1 << 64) - 1
NAMES = {0: "random", 1: "parts in rows", 2: "grid"}


class BoardRandom:
    """splitmix64, reduced by the remainder, as the benchmark's BoardRandom."""

    def __init__(self, seed):
        self.state = seed & MASK

    def below(self, bound):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return (z ^ (z >> 31)) % bound


def make_board(layout, holes):
    stops = [(0, 0)]
    rnd = BoardRandom(layout * 1000003 + holes)
    if layout == 0:
        for _ in range(holes):
            x = rnd.below(WIDTH + 1)
            y = rnd.below(HEIGHT + 1)
            stops.append((x, y))
    elif layout == 1:
        width = int(2000 * math.sqrt(holes))
        parts = []
        cx, cy = 0, 0
        pads = 0
        while pads < holes:
            per_row = 4 + rnd.below(17)
            if cx + per_row * 1000 > width:
                cx, cy = 0, cy + 6000
            parts.append((cx, cy, per_row))
            cx += per_row * 1000 + 2000
            pads += 2 * per_row
        for i in range(len(parts), 1, -1):
            j = rnd.below(i)
            parts[i - 1], parts[j] = parts[j], parts[i - 1]
        for (px, py, per_row) in parts:
            for i in range(per_row):
                stops.append((px + i * 1000, py))
            for i in range(per_row - 1, -1, -1):
                stops.append((px + i * 1000, py + 3000))
        stops = stops[: holes + 1]
    else:
        side = math.ceil(math.sqrt(holes))
        for i in range(holes):
            stops.append(((i % side) * 500, (i // side) * 500))
    return stops


def board_print(stops):
    total = 0
    for i, (x, y) in enumerate(stops):
        point = (x * 1000003 + y) & MASK
        total = (total + point * (i + 1)) & MASK
    return total


def open_path_length(stops, tour):
    """The closed tour opened at stop 0, on its shorter side."""
    n = len(tour)
    at = tour.index(0)
    order = tour[at:] + tour[:at]

    def d(a, b):
        return math.hypot(stops[a][0] - stops[b][0], stops[a][1] - stops[b][1])

    closed = sum(d(order[i], order[(i + 1) % n]) for i in range(n))
    return closed - max(d(order[0], order[1]), d(order[-1], order[0]))


def solve(lkh, stops, work, trials):
    n = len(stops)
    problem = os.path.join(work, "board.tsp")
    with open(problem, "w") as f:
        f.write(f"NAME : board\nTYPE : TSP\nDIMENSION : {n}\nEDGE_WEIGHT_TYPE : EUC_2D\n")
        f.write("NODE_COORD_SECTION\n")
        # Coordinates times 100: the solver rounds distances to whole units.
        for i, (x, y) in enumerate(stops):
            f.write(f"{i + 1} {x * 100} {y * 100}\n")
        f.write("EOF\n")
    params = os.path.join(work, "board.par")
    tour_file = os.path.join(work, "board.tour")
    with open(params, "w") as f:
        f.write(f"PROBLEM_FILE = {problem}\nOUTPUT_TOUR_FILE = {tour_file}\n")
        f.write("CANDIDATE_SET_TYPE = POPMUSIC\nRUNS = 1\nSEED = 1\n")
        f.write(f"MAX_TRIALS = {min(n, trials)}\n")
        f.write(f"INITIAL_PERIOD = {min(n // 2, 1000)}\n")
        f.write("PRECISION = 1\nTRACE_LEVEL = 0\n")
    subprocess.run([lkh, params], check=True, stdout=subprocess.DEVNULL)
    tour = []
    with open(tour_file) as f:
        inside = False
        for line in f:
            line = line.strip()
            if line == "TOUR_SECTION":
                inside = True
            elif inside:
                v = int(line)
                if v == -1:
                    break
                tour.append(v - 1)
    assert sorted(tour) == list(range(n)), "the solver's tour visits every stop once"
    return tour


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    lkh = sys.argv[1]
    holes_list = [2000, 20000, 200000]
    layouts = [0, 1, 2]
    trials = 2000
    for arg in sys.argv[2:]:
        if arg.startswith("--holes="):
            holes_list = [int(v) for v in arg[8:].split(",")]
        elif arg.startswith("--layouts="):
            layouts = [int(v) for v in arg[10:].split(",")]
        elif arg.startswith("--trials="):
            trials = int(arg[9:])
    with tempfile.TemporaryDirectory() as work:
        for layout in layouts:
            for holes in holes_list:
                stops = make_board(layout, holes)
                tour = solve(lkh, stops, work, trials)
                length = open_path_length(stops, tour)
                print(f"{layout} {holes} {board_print(stops)} {length:.1f} {min(holes + 1, trials)}", flush=True)


if __name__ == "__main__":
    main()
