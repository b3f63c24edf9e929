#!/usr/bin/env python3
"""Finds include circles: classes (a header and its source) that reach each other through their
quoted includes. A pair of classes that know each other is allowed, and so are several pairs that
share one class; a circle through three or more is reported, with its members, and makes the check
fail, unless it lies within one folder of EXCEPTIONS. Tests, benchmarks, fuzz targets and tools are
left out: only the code of the libraries and programs counts."""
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
# Circles allowed, each within one folder, with the reason. The older libraries keep the shape of
# the interfaces they implement, whose classes point at each other; a circle found anywhere else,
# or one of these grown beyond its folder, fails the check.
EXCEPTIONS = {
    "AudioUnitBase": "the unit base, its scopes and its elements hand each other back as the audio-unit base "
    "classes they implement do",
    "Frameworks/Document/Sources": "the song's objects know their container and their parts (model, patterns, "
    "rows, instances, sections, effects, parameters, envelopes) and each codes its own parts",
    "Frameworks/Engine": "the engine, its tracks, effects, recorders and feeders, and the value converters of its "
    "parameters, hand each other back as the engine's interface does",
    "Frameworks/Harnix": "a plug-in, its controllers and their lists, and the editor builders and rows of its "
    "description, as the effect framework's classes know each other",
    "Frameworks/Mixer": "the mixer's graph owner, modules and parameters, and its built-in units and panners, as "
    "the mixer's interface defines them",
    "Platform/Audio": "the parameter listeners' registry and the listeners it serves",
    "Platform/Plinthe": "media sources, their peaks and the media manager, and the search index with its files, "
    "as the loop library's classes hand each other back",
    "Platform/UI": "the application, its documents, their controller and window controllers, and the timers "
    "with their scheduler, as the desktop toolkit's classes know each other",
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(top):
    for root in ROOTS:
        for folder, dirs, files in os.walk(os.path.join(top, root)):
            dirs[:] = [d for d in dirs if d not in ("Tests", "build")]
            for name in files:
                if name.endswith((".h", ".cpp", ".hpp", ".c")):
                    yield os.path.join(folder, name)


def hasLongCircle(component, graph):
    """Whether classes that reach each other go round through three or more: they do when one
    includes another that does not include it back (the way back is then longer), or when the pairs
    that know each other close a ring. Pairs joined only through a shared class (a table and its
    cells, each knowing the table) make no circle."""
    members = set(component)
    pairs = 0
    for here in component:
        for there in graph[here] & members:
            if here not in graph[there]:
                return True
            pairs += 1
    return pairs // 2 > len(component) - 1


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
                if len(component) > 2 and hasLongCircle(component, graph):
                    circles.append(sorted(component))
    def excepted(circle):
        folders = [folder for folder in EXCEPTIONS if all(
            os.path.relpath(member, top).startswith(folder + os.sep) for member in circle)]
        return bool(folders)

    circles = [circle for circle in circles if not excepted(circle)]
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
