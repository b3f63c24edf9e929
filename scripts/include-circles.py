#!/usr/bin/env python3
"""Finds include circles: classes (a header and its source) that reach each other through their
quoted includes. A pair of classes that know each other is allowed, and so are several pairs that
share one class; a circle through three or more is reported, with its members, and makes the check
fail, unless every class in it is named by one entry of EXCEPTIONS. Tests, benchmarks, fuzz targets
and tools are left out: only the code of the libraries and programs counts."""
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
# Circles allowed: each entry names its classes (a header and its source, by path without the
# extension) and why they know each other. A circle passes only when every class in it is named by
# one entry, so a class that joins a listed circle fails the check until it is named there too. An
# entry whose classes no longer go round together fails it as well: the list names only the
# circles that exist.
EXCEPTIONS = [
    ("the unit base, its scopes and its elements hand each other back as the audio-unit base classes they "
     "implement do",
     ["AudioUnitBase/AUBase", "AudioUnitBase/AUIOElement", "AudioUnitBase/AUInputElement",
      "AudioUnitBase/AUOutputElement", "AudioUnitBase/AUScope"]),
    ("the song's objects know their container and their parts (model, patterns, rows, instances, sequences, "
     "sections, effects, parameters, envelopes, the archive and its lock) and each codes its own parts",
     ["Frameworks/Document/Sources/" + name for name in (
         "AudioSection", "Envelope", "EnvelopePoint", "LoopEffect", "LoopModel", "LoopParameter",
         "LoopParameterList", "LoopPattern", "LoopPatternSelectedAudioSectionsEnumerator", "LoopRow",
         "LoopSequence", "LoopSequenceSelectionEnumerator", "PatternInstance", "RowInstance", "SequencedObject",
         "SongArchive", "SongCodingContext", "SongLock", "VideoSection")]),
    ("the inner song model's classes hand each other back as the model's interface does: a model its "
     "patterns and rows, a row its instances and sections, each section its row",
     ["Frameworks/Document/Sources/" + name for name in (
         "CAudioSection", "CLoopModel", "CPattern", "CRow", "CRowInstance", "CVideoSection")]),
    ("the engine, its tracks, effects, recorders and feeders, and the value converters of its parameters, "
     "hand each other back as the engine's interface does",
     ["Frameworks/Engine/" + name for name in (
         "CEngine", "CEngineEffect", "CEngineMasterEffect", "CEngineMasterRecorder", "CEngineParameter",
         "CEngineRecorder", "CEngineTrack", "CFeeder")]),
    ("a plug-in, its controllers and their lists know each other as the effect framework's classes do",
     ["Frameworks/Harnix/Controllers/CCTRLController", "Frameworks/Harnix/Controllers/CCTRLMenu",
      "Frameworks/Harnix/Controllers/CCtrlList", "Frameworks/Harnix/PlugIn/CPROCPlugIn"]),
    ("a graph plug-in builds its editor from its description's rows, whose builders make the plug-in's "
     "graph",
     ["Frameworks/Harnix/Editors/EditorBuilders", "Frameworks/Harnix/Editors/EditorDescription",
      "Frameworks/Harnix/Editors/EditorRow", "Frameworks/Harnix/PlugIn/CFXGraphPlugIn"]),
    ("the mixer's graph owner, modules and parameters, as the mixer's interface defines them",
     ["Frameworks/Mixer/Model/GraphOwner", "Frameworks/Mixer/Model/Module", "Frameworks/Mixer/Model/Parameter"]),
    ("the mixer's panners: the panner base makes each kind, each kind is a panner",
     ["Frameworks/Mixer/Units/" + name for name in (
         "AUSurroundPanner", "MonoPanner", "Panner", "StereoCrossPanner", "SurroundPanner")]),
    ("the parameter listeners' registry and the listeners it serves",
     ["Platform/Audio/AUListenerBase", "Platform/Audio/AudioUnitParameters",
      "Platform/Audio/ParameterListenerRegistry"]),
    ("the media source interface makes each kind of source (its New), each of which implements it, and an "
     "audio source hands out its peaks, which read it",
     ["Platform/Plinthe/Peaks/CPeaks", "Platform/Plinthe/Sources/CFileAudioSource",
      "Platform/Plinthe/Sources/CMovieVideoSource", "Platform/Plinthe/Sources/COfflineAudioSource",
      "Platform/Plinthe/Sources/IAudioSource", "Platform/Plinthe/Sources/IMediaSource",
      "Platform/Plinthe/Sources/IVideoSource"]),
    ("the media manager makes and caches the sources, which tell it when they go and ask the peaks manager "
     "for their overviews, as the loop library's classes hand each other back",
     ["Platform/Plinthe/Peaks/PeaksManager", "Platform/Plinthe/Sources/AudioSource",
      "Platform/Plinthe/Sources/FileMediaLoader", "Platform/Plinthe/Sources/MediaManager",
      "Platform/Plinthe/Sources/VideoSource"]),
    ("the application, its documents, their controller and window controllers know each other as the "
     "desktop toolkit's classes do",
     ["Platform/UI/Application/Application", "Platform/UI/Documents/Document",
      "Platform/UI/Documents/DocumentController", "Platform/UI/Documents/WindowController"]),
]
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


def check(top, exceptions, out=sys.stdout):
    """Prints the circles of the tree at top that exceptions do not allow, and the entries of
    exceptions that name a class in no circle; answers the exit status."""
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
    relative = lambda member: os.path.relpath(member, top).replace(os.sep, "/")
    circles = [[relative(member) for member in circle] for circle in circles]
    allowed = [(reason, set(classes)) for reason, classes in exceptions]
    failing = [circle for circle in circles if not any(set(circle) <= classes for _, classes in allowed)]
    in_circles = {member for circle in circles for member in circle}
    stale = sorted({name for _, classes in allowed for name in classes} - in_circles)
    for circle in sorted(failing):
        print(f"include circle of {len(circle)} classes:", file=out)
        for member in circle:
            print("   ", member, file=out)
    for name in stale:
        print(f"{name} is listed as an exception but is in no include circle: take it off the list", file=out)
    if failing:
        print(f"{len(failing)} include circle(s) of more than two classes", file=out)
    if failing or stale:
        return 1
    print("no include circle of more than two classes but those listed", file=out)
    return 0


def main():
    return check(sys.argv[1] if len(sys.argv) > 1 else ".", EXCEPTIONS)

if __name__ == "__main__":
    sys.exit(main())
