#!/usr/bin/env python3
"""Differential check of two builds of tavrin: random boards and option sets, every output compared.

Usage: scripts/differential.py OLD_TAVRIN NEW_TAVRIN [CASES] [SEED] [flags]

Each case makes a random input: an RS-274-D board with its aperture file
(random apertures and custom shapes, orders, negative and incremental
coordinates, scales that overflow in the middle, injected faults, files cut
off inside a frame) or an extended Gerber board (%FS, %MO, %AD apertures C, R,
O and P, flashes, zero-length and longer draws, arcs, regions, attributes,
plated and non-plated files, inch and millimetre, absolute and incremental,
joined sections, constructs the reader refuses, files cut off anywhere). It
then runs both programs with the same random options (always -C; drawn from
-MA/-MI, -S/-SX/-SY, -D<scale>, -MM/-MN, -DA/-DD/-DC, -O, -V, -E and sometimes
a run log -G<name>) in the same directory, made afresh for each program, and
compares:
  - the exit status and the signal that ended the run;
  - standard output and standard error (the elapsed time masked);
  - every file left in the case's directory, the run directory and TMP among
    them, by name, mode and bytes: the drill file, the drill map (-V), the
    Excellon copy (-E), the run log (its elapsed time and date masked), work
    files left behind, and the inputs;
  - the decoys TAVRIN.TM2 (beside the input) and tavrin.tmp (in the work
    files' directory) placed before the run: a build that deletes or changes
    one is a difference even when both builds do it.

Flags:
  --allow-cut-off   excuse the cases whose input ends inside an open frame
                    when NEW reports "Unexpected end of file" for them
  --allow-tm2       excuse the OLD build's deletion of the TAVRIN.TM2 decoy
                    (and only that): the old build deletes it on a failed sort
  --allow-located-overflow
                    excuse an overflow after scale that NEW reports at the
                    hit that made it while OLD reports another error or place
  --case=N          run case N alone (with its SEED), e.g. to reproduce it
  --keep=DIR        keep the inputs and both runs' directories of every
                    differing case (or of the --case) under DIR
  --jobs=N          processes (default: os.cpu_count())
  --show=N          differences printed in full (default 5)

Exit status 1 when any difference remains, else 0.
"""
import difflib
import multiprocessing
import os
import random
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60
DECOY_TM2 = b"another run's drill text\r\n"
DECOY_TMP = b"another run's hits\r\n"
OLD_DAY = 978350400  # 2001-01-01: a run log last written on another day

# ---------------------------------------------------------------- RS-274-D boards

WHEEL = list(range(10, 20)) + [70, 71] + list(range(20, 30)) + [72, 73] + list(range(30, 70)) + list(range(74, 256))


def aperture_file(rng, count, files):
    lines = [str(count)]
    missing = rng.random() < 0.1  # a custom aperture without its shape file
    for _ in range(count):
        r = rng.random()
        if r < 0.03:
            # A custom aperture: its size is what its shape file draws below the origin.
            name = rng.choice(["PAD", "pad", "RING"])
            lines.append(f"6 {name}")
            if not missing:
                lo = rng.randint(1, 60)
                files[name.upper() + ".CAP"] = f"X-{lo}Y-{lo + rng.randint(0, 9)}D02*X{lo}Y{lo}D01*M02*\r\n"
            continue
        if r < 0.05:
            lines.append(f"0 {rng.randint(0, 50)} {rng.randint(0, 50)}")  # undefined position
            continue
        shape = rng.choice([1, 1, 1, 2, 3])
        a = rng.randint(-5, 120)
        b = rng.randint(1, 120)
        lines.append(f"{shape} {a} {b}")
    if rng.random() < 0.03:
        # A line that breaks the format.
        at = rng.randrange(len(lines))
        lines[at] = rng.choice(["1 32", "9 1 1", "x", "1 40000 1", "300", "6 CON", "1 2 3 4", ""])
    return "\r\n".join(lines) + "\r\n"


def rs274d_board(rng, dcodes, incremental):
    out = []
    hits = rng.choice([0, 1, 2, 3, 10, 50, 300, 3000])
    big = rng.random() < 0.3
    for _ in range(hits):
        r = rng.random()
        if r < 0.25:
            out.append(f"G54D{rng.choice(dcodes)}*")
        lim = 32767 if big else 3000
        if incremental:
            lim = 50
        x = rng.randint(-lim if rng.random() < 0.4 else 0, lim)
        y = rng.randint(-lim if rng.random() < 0.4 else 0, lim)
        kind = rng.random()
        if kind < 0.7:
            out.append(f"X{x}Y{y}D03*")
        elif kind < 0.8:
            out.append(f"X{x}D03*")
        elif kind < 0.85:
            out.append("D03*")
        elif kind < 0.9:
            out.append(f"X{x}Y{y}D02*")
        elif kind < 0.95:
            out.append(f"X{x}Y{y}D01*")
        else:
            out.append(f"Y{y}*")
        if rng.random() < 0.3:
            out.append("\r\n")
    text = "G54D%d*\r\n" % dcodes[0] + "".join(out) + "M02*\r\n"
    # Injected faults: a stray symbol, a long number, blanks and Ctrl-Z inside numbers.
    f = rng.random()
    if f < 0.05 and len(text) > 10:
        at = rng.randrange(len(text))
        text = text[:at] + rng.choice(["%", ".", "x", "G01", "D5", "X99999", "X99999999999", "Y-2147483648",
                                       "D-1", "D1-", "D003", "M2", "G54D256", "X-", "X1-2"]) + text[at:]
    elif f < 0.1:
        text = text.replace("D03", "D0 3", 3).replace("X1", "X\x1a1", 2)
    elif f < 0.15:
        text = text[: rng.randrange(len(text) + 1)]  # cut off anywhere
    return text


# ---------------------------------------------------------------- extended Gerber boards

# Blocks the extended reader refuses, each with the input error it stands for.
REFUSED = [
    "%LPC*%", "%SRX2Y2I1J1*%", "G55*", "M00*", "D05*", "D07*", "%ADD05C,0.1*%", "%IPNEG*%",
    "%ASAYBX*%", "%OFA0.5B0*%", "%SFA2B1*%", "%SFA1B-1*%", "%MIA1B0*%", "%LNTOP*%", "%MOFT*%",
    "%FSLAX27Y27*%", "%FSLAX24*%", "%ADD12C*%", "%ADD12R,1X-2*%", "%ADD12P,1X2*%", "X1.5D03*",
    "x1D03*", "XD03*", "G36*X1D03*", "%MOIN%", "X1" + "Y" * 5000 + "*", "X12345678901D03*",
    "D9*", "D300*", "D199*", "G54D256*", "X--1D03*", "D10D03*", "%AMBOX*21,1,1,1,0,0,0*%%ADD99BOX*%D99*X1D03*",
]


def size_text(rng, value):
    text = f"{value:.{rng.choice([3, 4, 4, 6])}f}"
    if text.startswith("0.") and rng.random() < 0.1:
        text = text[1:]
    return text


class Format:
    def __init__(self, rng):
        i = rng.choice([2, 2, 2, 3, 4, 1, 5, 6])
        d = rng.choice([4, 4, 5, 6, 6, 3, 2, 1])
        self.integers, self.decimals = i, d
        self.trailing = rng.random() < 0.15
        self.incremental = rng.random() < 0.15
        self.millimetre = rng.random() < 0.5
        self.limit = 10 ** (i + d) - 1
        self.plus = rng.random() < 0.05  # some writers sign positive numbers too

    def fs(self, rng):
        axis = f"{self.integers}{self.decimals}"
        yaxis = axis if rng.random() < 0.95 else f"{self.integers}{max(1, self.decimals - 1)}"
        return f"%FS{'T' if self.trailing else 'L'}{'I' if self.incremental else 'A'}X{axis}Y{yaxis}*%"

    def units(self, steps):
        # steps of 0.0001 inch into the file's units of 10^-decimals inch or millimetre.
        if self.millimetre:
            return round(steps * 254 * 10 ** self.decimals / 100000)
        return round(steps * 10 ** self.decimals / 10000)

    def number(self, rng, value, clamp=True):
        if clamp:
            value = max(-self.limit, min(self.limit, value))
        sign = "-" if value < 0 else ("+" if self.plus and rng.random() < 0.3 else "")
        magnitude = abs(value)
        if self.trailing:
            digits = str(magnitude).rjust(self.integers + self.decimals, "0").rstrip("0") or "0"
        else:
            digits = str(magnitude)
            if rng.random() < 0.05:
                digits = digits.rjust(self.integers + self.decimals, "0")
        return sign + digits


def apertures(rng, fmt):
    count = rng.choice([1, 1, 2, 3, 5, 10, 30, 120])  # beyond 99 drills: no Excellon copy
    start = rng.choice([10, 10, 10, 11, 20, 240])
    codes = [min(255, start + n) for n in range(count)]
    codes = sorted(set(codes))
    inch = 1 / 25.4 if fmt.millimetre else 1.0
    lines = []
    for code in codes:
        if rng.random() < 0.5:
            drill = rng.choice([0.008, 0.012, 0.0315, 0.032, 0.035, 0.04, 0.05, 0.0625, 0.125, 0.25]) / inch
        else:
            drill = rng.uniform(0.005, 0.3) / inch
        r = rng.random()
        if r < 0.75:
            body = f"C,{size_text(rng, drill)}"
        elif r < 0.8:
            body = f"C,{size_text(rng, drill)}X{size_text(rng, drill / 2)}"
        elif r < 0.86:
            body = f"R,{size_text(rng, drill)}X{size_text(rng, drill * rng.uniform(0.5, 2))}"
        elif r < 0.92:
            body = f"O,{size_text(rng, drill)}X{size_text(rng, drill * rng.uniform(0.5, 2))}"
        elif r < 0.97:
            body = f"P,{size_text(rng, drill)}X{rng.randint(3, 12)}" + ("X45" if rng.random() < 0.3 else "")
        else:
            body = "C,0"  # no size: drilled all the same, with a warning
        lines.append(f"%ADD{code}{body}*%")
    return codes, lines


def extended_section(rng, fmt, codes, aperture_lines, hits, last):
    head = []
    if rng.random() < 0.5:
        head.append("G04 #@! TF.GenerationSoftware,Random,Board,1*")
    if rng.random() < 0.3:
        head.append("%TF.GenerationSoftware,Random,Board,1.0*%")
    plated = rng.random()
    if plated < 0.4:
        head.append("%TF.FileFunction,Plated,1,2,PTH,Drill*%")
    elif plated < 0.65:
        head.append("%TF.FileFunction,NonPlated,1,2,NPTH,Drill*%")
    unit = "%MOMM*%" if fmt.millimetre else "%MOIN*%"
    fault = rng.random()
    if fault < 0.02:
        head += [unit] + aperture_lines + [fmt.fs(rng)]  # apertures before the format
    elif fault < 0.04:
        head += [fmt.fs(rng)] + aperture_lines + [unit]  # apertures before any unit
    elif fault < 0.05:
        head += [unit] + aperture_lines  # no format at all
    elif rng.random() < 0.1:
        # Several parameters in one block, each its own frame.
        head.append("%" + "".join(p.strip("%") for p in [fmt.fs(rng), unit] + aperture_lines) + "%")
    else:
        head += [fmt.fs(rng), unit]
        if rng.random() < 0.3:
            head += ["%LPD*%", "G01*", "G04 APERTURE LIST*"]
        if rng.random() < 0.1:
            head.append("%INBOARD*%%IPPOS*%%ASAXBY*%%OFA0B0*%%SFA1B1*%%MIA0B0*%")
        for line in aperture_lines:
            if rng.random() < 0.2:
                head.append(rng.choice(["%TA.AperFunction,ViaDrill*%", "%TA.AperFunction,ComponentDrill*%"]))
            head.append(line)
        free = [c for c in range(10, 256) if c not in codes]
        if rng.random() < 0.1 and free:
            # A macro defined and never flashed; its body spans frames and lines.
            head.append(f"%AMTHERMAL*\n7,0,0,0.1,0.08,0.01,0*\n1,1,0.02,0,0*%\n%ADD{free[-1]}THERMAL,1X2*%")
        if rng.random() < 0.05:
            head.append("%ADD300C,0.1*%")  # defined, never selected
        if rng.random() < 0.3:
            head.append("%TD*%")
    body = []
    incremental = fmt.incremental
    cx = cy = 0  # the current point in file units while absolute
    flashing = False
    big = rng.random() < 0.1

    def coordinate(axis):
        nonlocal cx, cy
        if incremental:
            steps = rng.randint(-300, 300)
        else:
            lim = 400000 if big else 40000
            steps = rng.randint(-lim if rng.random() < 0.3 else 0, lim)
        value = fmt.units(steps)
        if not incremental:
            if axis == "X":
                cx = value
            else:
                cy = value
        return axis + fmt.number(rng, value)

    def xy():
        r = rng.random()
        if r < 0.8:
            return coordinate("X") + coordinate("Y")
        return coordinate("X") if r < 0.9 else coordinate("Y")

    if rng.random() < 0.95:
        body.append(f"D{codes[0]}*" if rng.random() < 0.7 else f"G54D{codes[0]}*")
    for _ in range(hits):
        if rng.random() < 0.2:
            body.append(("G54" if rng.random() < 0.3 else "") + f"D{rng.choice(codes)}*")
        k = rng.random()
        if k < 0.55:
            body.append(xy() + "D03*")
            flashing = True
        elif k < 0.6:
            body.append("D03*")
            flashing = True
        elif k < 0.65 and flashing:
            body.append(xy() + "*")  # the modal D03
        elif k < 0.7:
            body.append(xy() + "D02*")
            flashing = False
        elif k < 0.76:
            body.append(("G01*" if rng.random() < 0.5 else "") + xy() + "D01*")
            flashing = False
        elif k < 0.83:
            # A draw of zero length: a hole.
            if rng.random() < 0.3:
                body.append("D01*")
            elif incremental:
                body.append("X0Y0D01*")
            else:
                body.append(f"X{fmt.number(rng, cx)}Y{fmt.number(rng, cy)}D01*")
            flashing = False
        elif k < 0.87:
            arc = rng.choice(["G02*", "G03*", "G02", "G03"])
            quadrant = rng.choice(["", "G74*", "G75*"])
            i = fmt.number(rng, fmt.units(rng.randint(-200, 200)))
            j = fmt.number(rng, fmt.units(rng.randint(-200, 200)))
            body.append(quadrant + arc + xy() + f"I{i}J{j}D01*G01*")
            flashing = False
        elif k < 0.89:
            body.append("G36*" + xy() + "D02*" + xy() + "D01*" + xy() + "D01*D01*G37*")
            flashing = False
        elif k < 0.9:
            incremental = not incremental
            body.append("G91*" if incremental else "G90*")
        elif k < 0.9005:
            body.append(rng.choice(["G70*", "G71*"]))  # the other unit from here on
        elif k < 0.97:
            body.append(rng.choice(["G04 hole 50% plated*", "%TO.C,R1*%", "%TD*%", "%LPD*%", "G04*",
                                    "%TA.AperFunction,ViaDrill*%", "G4 note*"]))
        else:
            body.append(xy() + "D03*")
            flashing = True
    if rng.random() < 0.1:
        body.append(rng.choice(REFUSED))
        if rng.random() < 0.7:
            at = rng.randrange(len(body))
            body.insert(at, body.pop())
    blocks = head + body
    if last or rng.random() < 0.9:
        blocks.append("M02*")
    return blocks


def extended_board(rng):
    sections = rng.choice([1, 1, 1, 1, 1, 1, 2, 3])
    hits = rng.choice([0, 1, 2, 3, 10, 50, 300, 3000])
    fmt = Format(rng)
    codes, aperture_lines = apertures(rng, fmt)
    text = ""
    for n in range(sections):
        if n > 0:
            if rng.random() < 0.15:
                fmt = Format(rng)  # another unit and format: its apertures may clash with the first
                codes, aperture_lines = apertures(rng, fmt)
            text += rng.choice(["", "\x1a", "\x1a\r\n"])
        blocks = extended_section(rng, fmt, codes, aperture_lines, hits // sections, n == sections - 1)
        end = rng.choice(["\r\n", "\n", "", "\n"])
        for block in blocks:
            if rng.random() < 0.01 and len(block) > 2:
                at = rng.randrange(1, len(block))
                block = block[:at] + rng.choice([" ", "\r\n", "\n"]) + block[at:]
            text += block + (end if rng.random() < 0.9 else rng.choice(["\r\n", ""]))
    f = rng.random()
    if f < 0.08:
        text = text[: rng.randrange(len(text) + 1)]  # cut off anywhere
    elif f < 0.09:
        text = " " * 64000 + text  # the "%" lies behind the first block: read as RS-274-D
    return text


# ---------------------------------------------------------------- options

def option_word(rng, word):
    if rng.random() < 0.1:
        word = word.lower()
    if rng.random() < 0.05:
        word = word[1:]  # the leading "-" may be left out
    return word


def options(rng, kind, incremental, gap_name):
    opts = []
    if kind == "rs274d" and rng.random() < 0.98:
        opts.append("-A" + gap_name)
    elif kind == "extended" and rng.random() < 0.2:
        opts.append("-AHOLES")  # ignored for extended input
    r = rng.random()
    if r < 0.7:
        opts.append(rng.choice(["-DA", "-DD", "-DC"]))
    if incremental and rng.random() < 0.9:
        opts.append("-MI")
    elif rng.random() < 0.2:
        opts.append(rng.choice(["-MA", "-MI"]))
    r = rng.random()
    if r < 0.3:
        opts.append("-MM")
    elif r < 0.4:
        opts.append("-MN")
    s = rng.random()
    if s < 0.2:
        opts.append("-S" + rng.choice(["10", "2.5", "30.5", "0.1", "40", "1.0000001", "1", "0.03937"]))
    elif s < 0.35:
        opts.append("-SX" + rng.choice(["2", "0.5", "33", "1"]))
        opts.append("-SY" + rng.choice(["3", "31", "1"]))
    if rng.random() < 0.4:
        opts.append("-D" + rng.choice(["0.025", "2", "0.0123456", "1", "25.4", "0.001", "1000"]))
    for letter in "OVE":
        r = rng.random()
        if r < 0.35:
            opts.append("-" + letter)
        elif r < 0.42:
            opts.append("-" + letter + "N")
    if rng.random() < 0.03:
        # Rejected words: the usage screen and exit status 2.
        opts.append(rng.choice(["-Q", "-D0,025", "-SXq", "-ONX", "-?x", "-MX", "-VV", "-S-3", "-SY-1", "-D-0.5"]))
    opts = [option_word(rng, o) for o in opts]
    rng.shuffle(opts)
    if len(opts) >= 2 and rng.random() < 0.1:
        opts[0:2] = [opts[0] + "/" + opts[1]]  # "-MA/-S10" is two options
    return opts


# ---------------------------------------------------------------- one case

def make_case(seed, case):
    """The inputs, command line and environment of one case: the same for every run of it."""
    rng = random.Random(f"{seed}/{case}")
    setup = {"case": case, "files": {}, "old_mtime": set()}
    files = setup["files"]
    kind = "extended" if rng.random() < 0.5 else "rs274d"
    setup["kind"] = kind
    subdir = "sub/" if rng.random() < 0.1 else ""
    base = rng.choice(["BOARD", "board", "Board"])
    ext = rng.choice([".GBR", ".gbr", ".Gbr"])
    name_arg = subdir + rng.choice([base, base.upper(), base.lower(), base + ext])
    if rng.random() < 0.01:
        name_arg = subdir + "NOPE"
    incremental = False
    gap_name = rng.choice(["HOLES", "holes.gap", "HOLES.GAP"])
    if kind == "rs274d":
        count = rng.choice([1, 2, 3, 10, 40, 246])
        capfiles = {}
        gap = aperture_file(rng, count, capfiles)
        incremental = rng.random() < 0.15
        gerber = rs274d_board(rng, WHEEL[:count], incremental)
        files["run/" + rng.choice(["HOLES.GAP", "holes.gap"])] = gap
        for cap, text in capfiles.items():
            files["run/" + cap] = text
    else:
        gerber = extended_board(rng)
    files["run/" + subdir + base + ext] = gerber
    # The work files' directory: TMP, or the current directory without it.
    t = rng.random()
    setup["tmp"] = "tmp" if t < 0.7 else ("run" if t < 0.85 else None)
    workdir = setup["tmp"] or "run"
    setup["decoys"] = {}
    if rng.random() < 0.9:
        setup["decoys"]["run/" + subdir + "TAVRIN.TM2"] = DECOY_TM2
    if rng.random() < 0.9:
        setup["decoys"][workdir + "/tavrin.tmp"] = DECOY_TMP
    # Older outputs beside the input, some read-only.
    setup["readonly"] = set()
    for e in (".DRL", ".SVG", ".XNC"):
        if rng.random() < 0.05:
            path = "run/" + subdir + base + (e if ext.isupper() else e.lower())
            files[path] = "an older run's output\r\n"
            if rng.random() < 0.3:
                setup["readonly"].add(path)
    opts = options(rng, kind, incremental, gap_name)
    if rng.random() < 0.3:
        # Mostly a log that can be written; rarely one in no directory or on the drill file's name.
        names = ["run.log", "RUN.LOG", "tavrin.log", "LOG", "..\\run.log"] * 4 + ["missing/run.log", base + ".DRL"]
        log = rng.choice(names)
        opts.insert(rng.randrange(len(opts) + 1), "-G" + log)
        if rng.random() < 0.3 and not log.startswith(("missing", base)):
            path = os.path.normpath("run/" + log.replace("..\\", "../"))
            files[path] = "\r\nan older run's log\r\n"
            if rng.random() < 0.5:
                setup["old_mtime"].add(path)
    setup["argv"] = [name_arg] + opts + ["-C"] if rng.random() < 0.5 else [name_arg, "-C"] + opts
    return setup


WITHIN = re.compile(rb"within [0-9][0-9a-z ]*")
DATE = re.compile(rb"(?m)^( *)[0-9]{2}\.[0-9]{2}\.[0-9]{2}(?=\r?$)")
OUTPUT_EXT = (".drl", ".svg", ".xnc", ".gbr", ".gap", ".cap")


def mask_screen(text):
    return WITHIN.sub(b"within T", text)


def mask_file(path, data):
    # The run log holds the elapsed time and the day; the other files hold neither.
    if path.lower().endswith(OUTPUT_EXT):
        return data
    return DATE.sub(rb"\1DD.MM.YY", WITHIN.sub(b"within T", data))


def place(setup, case_dir):
    for d in ("run", "tmp"):
        os.makedirs(os.path.join(case_dir, d), exist_ok=True)
    for path, text in list(setup["files"].items()) + list(setup["decoys"].items()):
        full = os.path.join(case_dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("latin-1"))
    for path in setup["old_mtime"]:
        os.utime(os.path.join(case_dir, path), (OLD_DAY, OLD_DAY))
    for path in setup["readonly"]:
        os.chmod(os.path.join(case_dir, path), 0o444)


def snapshot(case_dir):
    """Every file and directory under the case's directory: path -> (mode, bytes)."""
    found = {}
    for root, dirs, names in os.walk(case_dir):
        for d in dirs:
            rel = os.path.relpath(os.path.join(root, d), case_dir)
            found[rel + "/"] = ("dir", b"")
        for n in names:
            full = os.path.join(root, n)
            rel = os.path.relpath(full, case_dir)
            st = os.lstat(full)
            if stat.S_ISREG(st.st_mode):
                with open(full, "rb") as f:
                    data = f.read()
                found[rel] = (oct(stat.S_IMODE(st.st_mode)), mask_file(rel, data))
            else:
                found[rel] = (oct(st.st_mode), b"")
    return found


def run(program, setup, case_dir):
    if os.path.exists(case_dir):
        shutil.rmtree(case_dir)
    place(setup, case_dir)
    env = {k: v for k, v in os.environ.items() if k not in ("TMP", "TEMP", "TMPDIR", "MAKEFLAGS", "MFLAGS")}
    env["LC_ALL"] = "C"
    if setup["tmp"]:
        env["TMP"] = os.path.join(case_dir, setup["tmp"])
    try:
        p = subprocess.run([program] + setup["argv"], cwd=os.path.join(case_dir, "run"), env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
        status, sig = (p.returncode, None) if p.returncode >= 0 else (None, -p.returncode)
        out, err = p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        status, sig = "timeout", None
        out, err = e.stdout or b"", e.stderr or b""
    except OSError as e:
        status, sig = f"not started ({e.strerror})", None
        out, err = b"", b""
    return {"status": status, "signal": sig, "stdout": mask_screen(out), "stderr": mask_screen(err),
            "files": snapshot(case_dir)}


def short_diff(a, b, encoding, limit=14):
    # The screen is UTF-8 under LC_ALL=C; the files are code page 866 text.
    if isinstance(a, tuple):
        if a[0] != b[0]:
            return [f"    mode {a[0]} / {b[0]}"]
        a, b = a[1], b[1]
    la = a.decode(encoding, "backslashreplace").splitlines()
    lb = b.decode(encoding, "backslashreplace").splitlines()
    lines = list(difflib.unified_diff(la, lb, "old", "new", n=1, lineterm=""))
    if not lines:
        lines = [f"    (same lines, bytes differ: {len(a)} / {len(b)} bytes)"]
    out = ["    " + line[:160] for line in lines[:limit]]
    if len(lines) > limit:
        out.append(f"    ... {len(lines) - limit} more lines")
    return out


def decoy_faults(setup, result, name):
    faults = []
    for path, text in setup["decoys"].items():
        got = result["files"].get(path)
        if got is None:
            faults.append(f"  {name} build deleted the decoy {path}")
        elif got[1] != text:
            faults.append(f"  {name} build changed the decoy {path}")
    return faults


ANY_ERROR = re.compile(rb"Error at [^(\r\n]*\([^)\r\n]*\)")
LOCATED = re.compile(rb"Error at [^(\r\n]*\(Number overflow after scale\)")


def without_errors(result):
    return {"status": result["status"], "signal": result["signal"],
            "stdout": ANY_ERROR.sub(b"", result["stdout"]), "stderr": ANY_ERROR.sub(b"", result["stderr"]),
            "files": {p: (m, ANY_ERROR.sub(b"", d)) for p, (m, d) in result["files"].items()}}


def compare(setup, old, new, flags):
    """('same'|'cut-off'|'located'|'differ', [lines]) for one case's two runs."""
    excused_tm2 = False
    if flags["allow_tm2"]:
        for path, text in setup["decoys"].items():
            if path.endswith("TAVRIN.TM2") and path not in old["files"]:
                old["files"][path] = ("0o644", text)
                excused_tm2 = True
    faults = decoy_faults(setup, old, "old") + decoy_faults(setup, new, "new")
    fields = [k for k in ("status", "signal", "stdout", "stderr") if old[k] != new[k]]
    paths = sorted(set(old["files"]) | set(new["files"]))
    changed = [p for p in paths if old["files"].get(p) != new["files"].get(p)]
    if not fields and not changed and not faults:
        return ("same-tm2" if excused_tm2 else "same"), []
    if not faults and flags["allow_cut_off"] and b"Unexpected end of file" in new["stdout"] + new["stderr"]:
        return "cut-off", []
    if (not faults and flags["allow_located"] and old["status"] == new["status"] == 1
            and LOCATED.search(new["stdout"]) and without_errors(old) == without_errors(new)):
        return "located", []
    lines = list(faults)
    for k in ("status", "signal"):
        if k in fields:
            lines.append(f"  {k}: old {old[k]}, new {new[k]}")
    for k in ("stdout", "stderr"):
        if k in fields:
            lines.append(f"  {k}:")
            lines += short_diff(old[k], new[k], "utf-8")
    for p in changed:
        a, b = old["files"].get(p), new["files"].get(p)
        if a is None or b is None:
            lines.append(f"  file {p}: {'only new' if a is None else 'only old'} has it"
                         f" ({len((a or b)[1])} bytes)")
        else:
            lines.append(f"  file {p}:")
            lines += short_diff(a, b, "cp866")
    return "differ", lines


CONFIG = {}


def init_worker(config):
    CONFIG.update(config)


def keep_run(c, setup, case, name, result, case_dir):
    """The case's directory as the build left it, its screen, its inputs and how to run it by hand."""
    kept = os.path.join(c["keep"], f"c{case}")
    shutil.copytree(case_dir, os.path.join(kept, name), symlinks=True)
    for stream in ("stdout", "stderr"):
        with open(os.path.join(kept, f"{name}.{stream}"), "wb") as f:
            f.write(result[stream])
    if os.path.exists(os.path.join(kept, "input")):
        return
    place(setup, os.path.join(kept, "input"))
    unset = "-u TEMP -u TMPDIR" + ("" if setup["tmp"] else " -u TMP")
    tmp = f" TMP=$(cd ../{setup['tmp']} && pwd)" if setup["tmp"] else ""
    with open(os.path.join(kept, "command"), "w") as f:
        f.write(f"rm -rf again && cp -a input again && cd again/run && env {unset} LC_ALL=C{tmp} TAVRIN "
                f"{' '.join(shlex.quote(a) for a in setup['argv'])}\n")


def check_case(case):
    c = CONFIG
    setup = make_case(c["seed"], case)
    case_dir = os.path.join(c["base"], f"c{case}")
    results = []
    for name, program in (("old", c["old"]), ("new", c["new"])):
        results.append(run(program, setup, case_dir))
        if c["keep_all"]:
            keep_run(c, setup, case, name, results[-1], case_dir)
    verdict, lines = compare(setup, results[0], results[1], c["flags"])
    if verdict == "differ" and c["keep"] and not c["keep_all"]:
        # Run both again into the kept directory: the inputs and what each build left.
        for name, program in (("old", c["old"]), ("new", c["new"])):
            keep_run(c, setup, case, name, run(program, setup, case_dir), case_dir)
    shutil.rmtree(case_dir, ignore_errors=True)
    old = results[0]
    outcome = f"signal {old['signal']}" if old["signal"] else f"exit {old['status']}"
    return case, setup["kind"], setup["argv"], setup["tmp"], verdict, lines, outcome


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    named = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "") for a in sys.argv[1:] if a.startswith("--"))
    known = {"allow-cut-off", "allow-tm2", "allow-located-overflow", "case", "keep", "jobs", "show"}
    if len(args) < 2 or set(named) - known:
        print(__doc__, file=sys.stderr)
        return 2
    old, new = os.path.abspath(args[0]), os.path.abspath(args[1])
    cases = int(args[2]) if len(args) > 2 else 2000
    seed = int(args[3]) if len(args) > 3 else 1
    flags = {"allow_cut_off": "allow-cut-off" in named, "allow_tm2": "allow-tm2" in named,
             "allow_located": "allow-located-overflow" in named}
    numbers = [int(named["case"])] if "case" in named else list(range(cases))
    keep = os.path.abspath(named["keep"]) if named.get("keep") else None
    show = int(named.get("show", 5))
    jobs = int(named.get("jobs", os.cpu_count() or 1))
    started = time.monotonic()
    base = tempfile.mkdtemp(prefix="tvdiff")
    config = {"old": old, "new": new, "seed": seed, "base": base, "flags": flags, "keep": keep,
              "keep_all": keep is not None and "case" in named}
    try:
        with multiprocessing.get_context("fork").Pool(jobs, init_worker, (config,)) as pool:
            results = sorted(pool.imap_unordered(check_case, numbers, chunksize=4))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    counts = {}
    outcomes = {}
    shown = 0
    me = os.path.relpath(sys.argv[0])
    for case, kind, argv, tmp, verdict, lines, outcome in results:
        counts[verdict] = counts.get(verdict, 0) + 1
        outcomes.setdefault(kind, {})
        outcomes[kind][outcome] = outcomes[kind].get(outcome, 0) + 1
        if verdict != "differ":
            continue
        shown += 1
        if shown > show:
            continue
        where = f"TMP={tmp}/" if tmp else "TMP unset"
        print(f"case {case} (seed {seed}, {kind} input, {where}): tavrin {' '.join(argv)}", file=sys.stderr)
        print(f"  again: {me} {old} {new} {cases} {seed} --case={case} --keep=DIR", file=sys.stderr)
        for line in lines[:60]:
            print(line, file=sys.stderr)
    elapsed = time.monotonic() - started
    for kind in sorted(outcomes):
        spread = ", ".join(f"{k}: {v}" for k, v in sorted(outcomes[kind].items()))
        print(f"  {kind}: {sum(outcomes[kind].values())} cases, old build {spread}")
    differences = counts.get("differ", 0)
    print(f"{len(numbers)} cases, {differences} differences, {counts.get('located', 0)} overflows located at "
          f"their hit, {counts.get('cut-off', 0)} excused cut-off files, {counts.get('same-tm2', 0)} excused "
          f"TM2 deletions ({elapsed:.0f} s, {jobs} processes)")
    if keep:
        print(f"kept in {keep}")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
