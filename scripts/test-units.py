#!/usr/bin/env python3
"""Groups each test program's sources into units of a few files compiled together, so that no two
files of a unit define a file-local name alike (which would fail to compile, or worse, let a call
find the other file's helper). Reads the names from the objects of a build made one file to a unit
(cmake -DREMUXEL_TEST_UNITY=OFF) and from the sources' own type and constant declarations, and
writes cmake/TestUnits.cmake. Run on a build made with units, it groups the sources compiled on
their own there (those added since the listing was made) and keeps the units already listed.

    scripts/test-units.py BUILD_DIR [UNIT_SIZE]
"""
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1]
size = int(sys.argv[2]) if len(sys.argv) > 2 else 4

# File-scope declarations only (the tests do not indent a namespace's contents).
declared = re.compile(r"^(?:struct|class|enum(?:\s+class)?|union)\s+([A-Za-z_]\w*)|"
                      r"^using\s+([A-Za-z_]\w*)\s*=|"
                      r"^(?:static\s+)?(?:inline\s+)?(?:constexpr|const)\s+[\w:<>,\s\*&]+?\s([A-Za-z_]\w*)\s*(?:\[\s*\w*\s*\])?\s*[=\{]"
                      r"|^(?!return|else|if|for|while|switch)[A-Za-z_][\w:<>,\*& ]*?[\s\*&]([A-Za-z_]\w*)\s*\([^;]*$",
                      re.M)
# Sources that clash with others in ways the names above do not show (a helper of a shared
# header's namespace, a name brought in by a using-declaration).
alone = {"ComponentRegistry_test", "AudioFrontEnds_test", "ContainerFrontEnds_test", "ESUnits_test",
         "MPEG2CutSource_test", "rtppacket_test", "MPEG2Engine_test", "TSStream_test"}


def header_names(folder):
    """Names the test headers of a folder declare, by the namespace that holds them."""
    by_namespace = {}
    for f in os.listdir(folder):
        if f.endswith(".h"):
            text = open(os.path.join(folder, f), encoding="utf-8", errors="replace").read()
            found = {next(g for g in m.groups() if g) for m in declared.finditer(text)}
            for ns in re.findall(r"^namespace\s+(\w+)", text, re.M):
                by_namespace.setdefault(ns, set()).update(found)
    return by_namespace


def local_names(obj, src):
    """The names a source defines itself, and those a using-directive brings into its scope from a
    test header of its folder. Two sources that both import a header's names do not clash on them:
    the unit includes the header once."""
    own, imported = set(), set()
    headers = header_names(os.path.dirname(src))
    text = open(src, encoding="utf-8", errors="replace").read()
    for ns in re.findall(r"^using\s+namespace\s+(\w+)\s*;", text, re.M):
        imported |= headers.get(ns, set())
    out = subprocess.run(["nm", "-C", "--defined-only", obj], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.search(r"\(anonymous namespace\)::([A-Za-z_]\w*)", line)
        # Overloads of these are told apart by their parameter types.
        if m and m.group(1) not in ("PrintTo", "operator"):
            own.add(m.group(1))
    for m in declared.finditer(text):
        own.add(next(g for g in m.groups() if g))
    own.discard("main")
    return own, imported


def clash(a, b):
    """Whether two sources (or a unit and a source), as (own, imported) names, cannot share a unit."""
    return bool(a[0] & (b[0] | b[1]) or a[1] & b[0])


programs = {}
for dirpath, _, files in os.walk(build):
    if not dirpath.endswith("/tests") or "CMakeFiles" not in dirpath:
        continue
    program = os.path.basename(os.path.dirname(dirpath))[:-len(".dir")]
    rel = os.path.relpath(os.path.dirname(os.path.dirname(os.path.dirname(dirpath))), build)
    for f in sorted(files):
        if not f.endswith("_test.cpp.o"):
            continue
        src = os.path.join(root, rel, "tests", f[:-2])
        if os.path.exists(src):
            programs.setdefault(program, []).append((f[:-len(".cpp.o")], local_names(os.path.join(dirpath, f), src)))

# The units listed now: kept for the sources that the build compiled in them (no object of their own).
listed = {}
units_file = os.path.join(root, "cmake", "TestUnits.cmake")
if os.path.exists(units_file):
    for m in re.finditer(r"^set\(REMUXEL_TEST_UNIT_(\w+)_\d+ ([^)]*)\)", open(units_file).read(), re.M):
        listed.setdefault(m.group(1), []).append(m.group(2).split())

lines = ["# Made by scripts/test-units.py: which test sources are compiled together (see",
         "# cmake/RemuxelTests.cmake). A source not listed is compiled on its own.", ""]
for program in sorted(set(programs) | set(listed)):
    alone_here = {name for name, _ in programs.get(program, [])}
    units = [[None, files] for files in listed.get(program, []) if not alone_here & set(files)]
    for name, names in programs.get(program, []):
        if name in alone:
            continue
        for unit in units:
            if unit[0] is not None and len(unit[1]) < size and not clash(unit[0], names):
                unit[0] = (unit[0][0] | names[0], unit[0][1] | names[1])
                unit[1].append(name)
                break
        else:
            units.append([names, [name]])
    for i, unit in enumerate(units):
        if len(unit[1]) > 1:
            lines.append("set(REMUXEL_TEST_UNIT_%s_%d %s)" % (program, i, " ".join(unit[1])))
open(os.path.join(root, "cmake", "TestUnits.cmake"), "w").write("\n".join(lines) + "\n")
