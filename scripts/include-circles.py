#!/usr/bin/env python3
"""Finds include circles: classes (a header and its source) that reach each other through their
quoted includes. A pair of classes that know each other is allowed; a circle of three or more is
reported, with its members, and makes the check fail. Tests, benchmarks, fuzz targets and tools
are left out: only the code of the libraries and programs counts."""
import os
import re
import sys

ROOTS = ["Platform", "Frameworks", "Application", "Host", "AudioUnitBase", "PlugIns"]
# Libraries whose sources sit in a folder not named after them are included by their name.
INCLUDE_ROOTS = {
    "AudioUnitBase": "AudioUnitBase",
    "Host": "Host/Source",
    "Morvena": "Frameworks/Morvena/Sources",
    "Verdanel": "Frameworks/Verdanel/Sources",
    "Middleman": "Frameworks/Middleman/Source",
    "Document": "Frameworks/Document/Sources",
    "Application": "Application/Source",
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(top):
    for root in ROOTS:
        for folder, dirs, files in os.walk(os.path.join(top, root)):
            dirs[:] = [d for d in dirs if d not in ("Tests", "build")]
            for name in files:
                if name.endswith((".h", ".cpp", ".hpp", ".c")):
                    yield os.path.join(folder, name)


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else "."
    files = list(sources(top))
    normalised = {os.path.normpath(f) for f in files}
    # An include names a file by its library's root; match it by the end of its path.
    by_tail = {}
    for path in files:
        parts = path.split(os.sep)
        for i in range(len(parts)):
            by_tail.setdefault("/".join(parts[i:]), []).append(path)
    node = lambda path: os.path.splitext(path)[0]
    graph = {}
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as stream:
            text = stream.read()
        here = node(path)
        graph.setdefault(here, set())
        for included in INCLUDE.findall(text):
            library, _, rest = included.partition("/")
            if library in INCLUDE_ROOTS:
                rooted = os.path.join(top, INCLUDE_ROOTS[library], rest)
                if os.path.normpath(rooted) in normalised:
                    included = os.path.relpath(rooted, top)
            candidates = by_tail.get(included, [])
            if len(candidates) != 1:
                local = os.path.normpath(os.path.join(os.path.dirname(path), included))
                candidates = [local] if local in files else candidates[:1]
            for target in candidates:
                if node(target) != here:
                    graph[here].add(node(target))
    # Tarjan's strongly connected components, without recursion.
    index, low, stack, on_stack, circles = {}, {}, [], set(), []
    counter = 0
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            current, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in graph:
                    continue
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[current] = min(low[current], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[current])
            if low[current] == index[current]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == current:
                        break
                if len(component) > 2:
                    circles.append(sorted(component))
    for circle in sorted(circles):
        print(f"include circle of {len(circle)} classes:")
        for member in circle:
            print("   ", os.path.relpath(member, top))
    if circles:
        print(f"{len(circles)} include circle(s) of more than two classes")
        return 1
    print("no include circle of more than two classes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
