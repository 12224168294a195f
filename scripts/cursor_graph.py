#!/usr/bin/env python3
"""Lists the file-level include and call graph of the cursor's sources and reports every circle.

Include edges come from the sources' #include lines; call edges from the built objects: file A
calls file B when A's object refers to a function that B's object defines (strong text symbols
only, so inline functions and template copies, which every user carries, make no edge). Read it
from an optimised build without sanitizers, such as CI's normal build: unoptimised objects keep
inline functions whole, with every branch a constant argument would have removed (a read-lock
guard built to take nothing still names the refreshing entries), and the sanitizers add references
of their own (type information), so such a build shows edges the source does not make.

    scripts/cursor_graph.py [--build build] [--quiet] [extra source files ...]

The files are those of engine/core/cursor/ and engine/core/filters/cursor_filters.cpp (the
cursor's filter list), plus any given. Exit status 1 when a circle is found.
"""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FILES = ["engine/core/filters/cursor_filters.cpp", "engine/core/filters/filter.h"]


def sources(extra):
    folder = "engine/core/cursor"
    names = sorted(os.listdir(os.path.join(ROOT, folder)))
    files = [f"{folder}/{n}" for n in names if n.endswith((".cpp", ".h"))]
    return files + [f for f in DEFAULT_FILES + extra if f not in files]


def include_graph(files):
    edges = {f: set() for f in files}
    pattern = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    for f in files:
        with open(os.path.join(ROOT, f), encoding="latin-1") as text:
            for line in text:
                m = pattern.match(line)
                if m and m.group(1) in edges and m.group(1) != f:
                    edges[f].add(m.group(1))
    return edges


def object_of(build, source):
    for lib in sorted(os.listdir(os.path.join(build, "CMakeFiles"))):
        path = os.path.join(build, "CMakeFiles", lib, source + ".o")
        if os.path.exists(path):
            return path
    return None


def symbols(obj):
    out = subprocess.run(["nm", obj], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "U":
            undefined.add(parts[1])
        elif len(parts) == 3 and parts[1] in "TDB":
            defined.add(parts[2])
    return defined, undefined


def call_graph(build, files):
    defs, uses = {}, {}
    for f in files:
        if not f.endswith(".cpp"):
            continue
        obj = object_of(build, f)
        if obj is None:
            sys.exit(f"no object for {f} under {build}: build the engine first")
        defs[f], uses[f] = symbols(obj)
    owner = {}
    for f, names in defs.items():
        for n in names:
            owner[n] = f
    edges = {f: {} for f in defs}
    for f, names in uses.items():
        for n in names:
            g = owner.get(n)
            if g and g != f:
                edges[f].setdefault(g, []).append(n)
    return edges


def circles(edges):
    """Strongly connected components of more than one file (Tarjan)."""
    index, low, stack, on, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                result.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in edges:
        if v not in index:
            visit(v)
    return result


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return out.splitlines()


def short(f):
    return f.replace("engine/core/", "")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--quiet", action="store_true", help="print only the circles")
    p.add_argument("extra", nargs="*")
    args = p.parse_args()
    files = sources(args.extra)
    includes = include_graph(files)
    calls = call_graph(args.build, files)
    if not args.quiet:
        print("includes:")
        for f in files:
            if includes[f]:
                print(f"  {short(f)} -> {', '.join(short(g) for g in sorted(includes[f]))}")
        print("calls:")
        for f in sorted(calls):
            if calls[f]:
                print(f"  {short(f)} -> {', '.join(short(g) for g in sorted(calls[f]))}")
    found = False
    for kind, edges in (("include", {f: set(e) for f, e in includes.items()}), ("call", calls)):
        for part in circles(edges):
            found = True
            print(f"{kind} circle: {' <-> '.join(short(f) for f in part)}")
            if kind == "call":
                for f in part:
                    for g in part:
                        if g in calls[f]:
                            names = demangle(sorted(calls[f][g]))
                            print(f"    {short(f)} -> {short(g)}: {'; '.join(names)}")
    if not found:
        print("no circles")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
