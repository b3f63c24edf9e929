#!/usr/bin/env python3
"""Puts the source tree in its layout: sub-folders by topic, and one include root per library.

Run it from anywhere inside a clean checkout:

    tools/relayout.py              # moves files (git mv), rewrites includes and CMake files
    tools/relayout.py --dry-run    # prints what it would move and rewrite, changes nothing
    tools/relayout.py --no-format  # leaves the rewritten sources as written (no clang-format -i)

It is deterministic and idempotent: on a tree already in the layout it changes nothing.

1. Files move by the tables below (git mv, so history follows them): the sources at the top of a
   folder that is kept in topic sub-folders (TOPIC_FOLDERS: the loop-media layer, the desktop
   toolkit, the effect editors' toolkit, the effect framework) by the folder's table of names,
   then by its name patterns; the others by MOVES.
2. Every quoted #include is resolved the way the compiler resolves it (the including file's
   folder first, then the include directories the CMake files give) and written again from its
   library's include root (INCLUDE_ROOTS): "Model/Mixer.h" becomes "Mixer/Model/Mixer.h". A
   library whose sources sit in a folder not named after it (INCLUDE_ALIASES: "Sources/") keeps
   that folder and is included by its name all the same ("Document/CAudioSection.h"), through a
   link that tessaryn_include_root() in cmake/Tessaryn.cmake makes in the build tree.
3. CMake files: paths to moved files and folders follow them; include directories that point
   inside a library become that library's root; CMAKE_EDITS holds the few edits the generic
   rules cannot see.
4. The rewritten sources are formatted (clang-format -i sorts their includes again).

CONTRIBUTING.md is the one home of the layout's description: the tool reads it, never writes it,
and names each moved file the page still names by its old path, for a person to mend.

An include that resolves to nothing in the tree and is not a known external or generated header
stops the run before anything changes; so do an include that resolves to two different files and
a file that has no place in the tables (the message names the table to extend).
"""

import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys

# ---------------------------------------------------------------------------------------------
# Rules

# Library each benchmark and fuzz topic (a bench/<topic>.cmake file with its bench/<topic>/
# folder) belongs to; loose sources are listed by file name.
BENCH_LIBRARIES = {
    'application': 'Application', 'archive': 'Document', 'audio_devices': 'Audio',
    'audiounitbase': 'AudioUnitBase', 'brindel_varnetverb': 'Harnix', 'distortion': 'Harnix',
    'document': 'Document', 'dynamics': 'Harnix', 'engine': 'Engine', 'enginerender': 'Engine',
    'eq': 'Harnix', 'filterdelay': 'Harnix', 'harnix': 'Harnix', 'kelborverb': 'Harnix',
    'middleman': 'Middleman', 'middleman_midi': 'Middleman', 'mixer': 'Mixer',
    'mixer_core': 'Mixer', 'mixer_graphs': 'Mixer', 'mixer_units': 'Mixer', 'mixerexport': 'Mixer',
    'modulation': 'Harnix', 'movie': 'Plinthe', 'notifications': 'Foundation', 'pitch': 'Harnix',
    'plinthe': 'Plinthe', 'qiv': 'QIV', 'search': 'Plinthe', 'spectral': 'Harnix', 'strennic': 'Strennic',
    'stretchpeers': 'Engine', 'timeline': 'Verdanel', 'utility': 'Harnix', 'vornv2': 'VORNv2',
}
BENCH_LOOSE_FILES = {
    'EngineRenderBenchmark.cpp': 'Engine', 'MiddlemanMIDIBenchmarks.cpp': 'Middleman',
    'NotificationBenchmarks.cpp': 'Foundation', 'PlintheBenchmarks.cpp': 'Plinthe',
    'qiv_lookup.cpp': 'QIV',
}
FUZZ_LIBRARIES = {
    'archive': 'Document', 'audio_converter': 'Audio', 'audiounitbase': 'AudioUnitBase',
    'document': 'Document', 'engine': 'Engine', 'engine_tempo': 'Engine', 'eq': 'Harnix',
    'foundation': 'Foundation', 'gated_compact_reverbs': 'Harnix', 'harnix': 'Harnix',
    'middleman_midi': 'Middleman', 'mixerstate': 'Mixer', 'modulation': 'Harnix', 'movie': 'Movie',
    'pitch': 'Harnix', 'plinthe': 'Plinthe', 'roomreverb': 'Harnix', 'search': 'Plinthe', 'spectral': 'Harnix',
    'ui': 'UI', 'vornv2': 'VORNv2', 'zeltrix': 'Zeltrix',
}
FUZZ_LOOSE_FILES = {
    'MovieProbeFuzzer.cpp': 'Movie', 'PlintheLoopFileFuzzer.cpp': 'Plinthe',
    'PlintheTagChunkFuzzer.cpp': 'Plinthe', 'foundation_property_list.cpp': 'Foundation',
    'zeltrix_timecode_text.cpp': 'Zeltrix',
}

# Folders whose sources go into topic sub-folders. A source at the top of such a folder moves to the
# topic its file name's stem (a .h/.cpp pair moves together) is given: by the folder's table of stems
# first (it holds the names no pattern places; a topic with an empty list takes its sources by
# pattern only), then by the first of the folder's patterns that matches the stem. A source that
# neither places stops the run, naming the table to extend; nothing stays at the top of the folder,
# so a second run changes nothing.

# The loop-media layer.
PLINTHE_TOPICS = {
    # Loop and movie file formats: parsers, writers, chunks and their byte order.
    'Formats': ['BasicTaggingChunk', 'ByteOrder', 'CAIFFileParser', 'CAIFWriter', 'CChunkWalker',
                'CQTWriter', 'CTagChunkCodec', 'FormatInfo', 'IFileParser', 'IFileWriter'],
    # Files, byte sources, and the reading, writing and conversion threads.
    'IO': ['CByteSource', 'CFile', 'CFileByteSource', 'CFileData', 'CIOBuffer', 'CIOBufferThread',
           'CIORequestThread', 'CIOWriteBuffer', 'CIOWriteThread', 'CMemoryByteSource', 'CRecordingFileWriter',
           'CRateConvertingReader', 'CReplacementFile', 'CSampleConverter', 'ConvertedLength', 'DoRestart', 'IFile',
           'IFileData'],
    # Waveform overviews and the analysis that marks transients in them.
    'Peaks': ['CPeaks', 'CPeaksBuilder', 'CTransientDetector', 'PeaksCache', 'PeaksManager',
              'WaveformData'],
    # The loop search index: its database, the walking, reading and watching of loop folders, and
    # the records and keys of searches.
    'Search': ['CFileChangeWatcher', 'CFileIndexInfo', 'CIndexFile', 'CIndexedFileReader', 'CSQLiteConnection',
               'CSQLiteException', 'CSQLiteStatement', 'CSearchEngine', 'CSearchIndex', 'CSearchVocabulary',
               'IndexedFile', 'OrganizedSearchResults', 'SearchFilters', 'SearchIndexingStatus', 'SearchKey'],
    # Audio and video sources and the manager that opens them.
    'Sources': ['AudioSource', 'CFileAudioSource', 'CMemoryAudioSource', 'CMemoryVideoSource',
                'CMovieVideoSource', 'COfflineAudioSource', 'COfflineVideoSource', 'FileMediaLoader',
                'IAudioSource', 'IMediaSource', 'IVideoSource', 'MediaManager', 'VideoSource'],
    # Preferences, keys, markers, strings, the object core's exception boundary and the small
    # utilities the rest shares.
    'Support': ['CNSExceptionWrapper', 'CObjectiveCWrappedObject', 'CTimelineMarker', 'ExceptionBoundary', 'FileNode',
                'FileURLUtilities', 'GainUtilities', 'HardwareUtilities', 'KeyUtilities', 'KeywordDictionary',
                'LocalizedString', 'LoopConstants', 'LoopPreferences', 'NodeTypesHelper', 'RectUtilities', 'Stopwatch', 'StringUtilities',
                'TimelineAppearance', 'TimelineMarker'],
}
PLINTHE_PATTERNS = [
    (r'^CSQLite|Search|Index', 'Search'),
    (r'Peaks|Waveform|Transient', 'Peaks'),
    (r'Source$|Media', 'Sources'),
    (r'^CIO|File$|FileData$|ByteSource$|Thread$', 'IO'),
    (r'Parser$|Writer$|Chunk|Codec$', 'Formats'),
    (r'Utilities$|Preferences$|Marker$', 'Support'),
]

# The effect editors' toolkit. Core/ is what the window-free StrennicCore library builds: before the
# first run its CMake file names those classes (STRENNIC_CORE_LIST), and a class named there goes to
# Core/ whatever the rules below say; after it, Core/*.cpp is what the core builds.
STRENNIC_PATTERNS = [
    # The effect editors' graphs: curves, bands, gates.
    (r'^G(?:FX)?Graph', 'Graphs'),
    # What the user moves: buttons, faders, knobs, menus, meters.
    (r'^G(?:FX)?Slider|Button$|Menu$|MenuItem$|Item$|Meter$', 'Controls'),
    # Images of the image table, the shaded planes' lights and their rendering, stretched tracks.
    (r'^GIm(?:g|age)', 'Images'),
    # The view tree, its root and the windows it is shown in.
    (r'View$|Window$', 'Views'),
]
STRENNIC_TOPICS = {
    # Memory blocks, the toolkit's exceptions, values, strings, the messages controls send, event
    # records, reference counting and the shaded planes' maths (header-only ones; see above).
    'Core': ['GMessage', 'GRP', 'GRefCounted'],
    # Geometry, colours, fonts, paths, polygons and how they are laid on.
    'Drawing': ['GClip', 'GDrawable', 'GFont', 'GFxColor', 'GGeoRect', 'GGradient', 'GMode', 'GPath', 'GPolygon',
                'GRGB', 'GStrokeCache', 'GTextPainter', 'Rect'],
    'Images': [],
    # The toolkit's start and end in a process, and pictures as views.
    'Views': ['GMain', 'GPicture'],
    # Controls that are no button, fader, menu or meter.
    'Controls': ['GControl', 'GEdit', 'GRadioGroup'],
    # A shaded plane shown as a graph.
    'Graphs': ['GFXTrevant'],
}
# Where the toolkit's CMake file names the classes StrennicCore builds (before the first run).
STRENNIC_CORE_LIST = ('Platform/Strennic/CMakeLists.txt', r'set\(strennic_core_classes\s+([^)]*)\)')

# The desktop user-interface layer.
UI_PATTERNS = [
    # Value formatters of fields and cells.
    (r'Formatter$', 'Formatters'),
    # Alerts, sheets and file panels: the service, the desktop's and the tests' scripted one.
    (r'Dialog', 'Dialogs'),
    # Timers and their schedulers.
    (r'Timer', 'Timers'),
    # Canvases, fonts and named images.
    (r'Canvas$|Font|Image', 'Drawing'),
    # Controls and cells: fields, steppers, tables, indicators.
    (r'^Table|Cell$|Field$|Indicator$|Button$|Slider$|Menu$', 'Controls'),
    # Documents, their controller and their windows' controllers.
    (r'^Document|WindowController$', 'Documents'),
    # Windowless views, the widget that shows them, and scrolling.
    (r'^View|View$|Scroll', 'Views'),
    # Input events, the keyboard and mouse, the responder chain and the menu items' actions.
    (r'^Keyboard|^Mouse|^Event$|Responder$|^MenuItem', 'Events'),
    # The application object and its delegate.
    (r'^Application', 'Application'),
    # What the desktop knows of installed applications.
    (r'^Desktop', 'Desktop'),
]
UI_TOPICS = {
    # The main-thread dispatcher and where actions' errors end.
    'Application': ['ActionBoundary', 'EventLoopMainThread'],
    'Controls': [],
    # Starting applications, the volumes and the beep of the desktop.
    'Desktop': ['LaunchServices', 'SystemBeep', 'Workspace'],
    'Dialogs': [],
    'Documents': [],
    # The geometry of the drawing model and how texts are drawn.
    'Drawing': ['Geometry', 'TextAttributes'],
    'Events': [],
    'Formatters': [],
    'Timers': [],
    'Views': [],
}

# The effect framework's own sources (the effect families keep their folders beside these).
HARNIX_PATTERNS = [
    # Controllers: an effect's parameters, their curves and ranges, and the list that owns them.
    (r'^CCTRL|^CCtrl|^Controller|^Parameter', 'Controllers'),
    # Editors: the builders that place controls, editors and their rows declared as data, control
    # bindings, the older editor calls, event records.
    (r'^Editor|Editor$|Binding$|^GMake', 'Editors'),
    # Signal-processing primitives and what kernels share.
    (r'^Kernel|Filter$|^CFFT|^CGen', 'DSP'),
    # The plug-in base: effects, shells, descriptions, presets and the registry of effects.
    (r'PlugIn$|Plugin$|Shell$|^CDusko|Description$|Preset$', 'PlugIn'),
]
HARNIX_TOPICS = {
    'Controllers': [],
    # The kernel base, the biquad, LFO sync, the rate context of unit generators, the input guard and
    # the buffers the framework hands kernels.
    'DSP': ['CBasicFX', 'CBiquad', 'CLfoSync', 'CProcData', 'InputGuard', 'SDXfer'],
    'Editors': [],
    # The host object effects report to, and the base of named objects.
    'PlugIn': ['CHost', 'CNamedObject'],
}

# folder: (name of its table in this file, table, patterns).
TOPIC_FOLDERS = {
    'Platform/Plinthe': ('PLINTHE_TOPICS', PLINTHE_TOPICS, PLINTHE_PATTERNS),
    'Platform/Strennic': ('STRENNIC_TOPICS', STRENNIC_TOPICS, STRENNIC_PATTERNS),
    'Platform/UI': ('UI_TOPICS', UI_TOPICS, UI_PATTERNS),
    'Frameworks/Harnix': ('HARNIX_TOPICS', HARNIX_TOPICS, HARNIX_PATTERNS),
}


def _check_topic_tables():
    for folder, (name, topics, patterns) in TOPIC_FOLDERS.items():
        seen = {}
        for topic, stems in topics.items():
            for stem in stems:
                if stem in seen:
                    raise SystemExit(f'relayout: {name} gives {stem} two topics, {seen[stem]} and {topic}')
                seen[stem] = topic
        for _, topic in patterns:
            if topic not in topics:
                raise SystemExit(f'relayout: a pattern for {folder} names {topic}, which is not in {name}')


_check_topic_tables()


def _bench_fuzz_moves(top, libraries, loose):
    moves = []
    for topic, library in sorted(libraries.items()):
        moves.append((rf'^{top}/{re.escape(topic)}\.cmake$', rf'{top}/{library}/{topic}.cmake'))
        moves.append((rf'^{top}/{re.escape(topic)}/(.+)$', rf'{top}/{library}/{topic}/\1'))
    for name, library in sorted(loose.items()):
        moves.append((rf'^{top}/{re.escape(name)}$', rf'{top}/{library}/{name}'))
    return moves


# (regular expression on the path from the checkout's root, replacement). The first match wins;
# a moved path matches no rule, which is what makes a second run change nothing.
MOVES = [
    # The engine's time stretcher: its feeders, primitives, kernels and sample maths.
    (r'^Frameworks/Engine/(C?Stretch[A-Za-z]*\.(?:h|cpp))$', r'Frameworks/Engine/Stretch/\1'),
] + _bench_fuzz_moves('bench', BENCH_LIBRARIES, BENCH_LOOSE_FILES) \
  + _bench_fuzz_moves('fuzz', FUZZ_LIBRARIES, FUZZ_LOOSE_FILES)

# Files that must have a place in the tables above: a new one stops the run until it is given one
# (a bench or fuzz part left at the top would no longer be read by the build).
MUST_MOVE = [
    r'^(?:bench|fuzz)/[^/]+\.(?:cmake|cpp|c)$',
]
BENCH_FUZZ_FOLDERS = {
    'bench': set(BENCH_LIBRARIES.values()) | set(BENCH_LOOSE_FILES.values()),
    'fuzz': set(FUZZ_LIBRARIES.values()) | set(FUZZ_LOOSE_FILES.values()) | {'corpus'},
}

# The include root of the file at a path: (regular expression, root). Includes of a file are
# written relative to its root, and every target that uses the library has the root on its
# include path. Programs under tools/ are their own roots.
# Libraries whose sources sit in a folder not named after the library (the folders the architecture
# fixes): (folder, name). Their files are included as "<name>/<path below folder>", through a link
# <name> -> folder that tessaryn_include_root() makes at configure time under ${TESSARYN_INCLUDE_DIR}/<name>.
INCLUDE_ALIASES = [
    ('Frameworks/Document/Sources', 'Document'),
    ('Frameworks/Middleman/Source', 'Middleman'),
    ('Frameworks/Verdanel/Sources', 'Verdanel'),
    ('Frameworks/Morvena/Sources', 'Morvena'),
    ('Application/Source', 'Application'),
    ('Host/Source', 'Host'),
    ('AudioUnitBase', 'AudioUnitBase'),
]
# A folder of this shape must have an alias: its library's files would otherwise be named "Sources/...".
MUST_ALIAS = r'^(Frameworks/[^/]+|Application|Host)/Sources?/'

INCLUDE_ROOTS = [(rf'^{re.escape(folder)}/', '@' + name) for folder, name in INCLUDE_ALIASES] + [
    (r'^(Platform)/[^/]+/', r'\1'),
    (r'^(Frameworks)/[^/]+/', r'\1'),
    (r'^(PlugIns)/[^/]+/', r'\1'),
    # The application's tests, beside its Source folder.
    (r'^Application/', r''),
    (r'^Host/', r''),
    (r'^(bench)/', r'\1'),
    (r'^(fuzz)/', r'\1'),
    (r'^(tools/[^/]+)/', r'\1'),
    # The build's own check programs (cmake/<Check>/) are their own roots, as tools are.
    (r'^(cmake/[^/]+)/', r'\1'),
]

# Roots of programs rather than libraries: there a helper in the including file's folder (or below
# it) is named from that folder, and only the shared helpers from the root.
LOCAL_INCLUDE_ROOTS = ('bench', 'fuzz')

# Quoted includes that are not in the tree: generated at build time, or an outside library's.
GENERATED_INCLUDES = [r'^QIV/ImageRecords\.h$', r'^moc_.*\.cpp$', r'.*\.moc$', r'^ui_.*\.h$']
EXTERNAL_INCLUDE_DIRS = ['/usr/include', '/usr/local/include', '/usr/include/*', '/usr/local/include/*']

SOURCE_EXTENSIONS = ('.h', '.hpp', '.hh', '.c', '.cc', '.cpp', '.cxx', '.inc', '.ipp', '.mm')
SKIP_SOURCE_PREFIXES = ('fuzz/corpus/', 'build/')

# CMake files whose paths are evaluated in other files' folders: the folders they stand for (the
# first is used to rewrite them), or None to leave the file alone (the shared helper functions
# work in their callers' folders).
CMAKE_CONTEXT = {
    'cmake/Tessaryn.cmake': None,
    'PlugIns/Shared/PlugInBundle.cmake': ['PlugIns/Reverb', 'PlugIns/AutoFilter'],
}

# Edits the generic rules cannot derive: (file, regular expression, replacement[, 'optional']). An
# edit whose expression matches nothing is skipped when the replacement's text is already there
# (or the edit is optional: comments), and is an error otherwise.
STRENNIC_PAINTER_TOPICS = sorted(t for t in STRENNIC_TOPICS if t != 'Core')
CMAKE_EDITS = [
    # The layers' sources include their topic folders.
    ('Platform/Plinthe/CMakeLists.txt', r'tessaryn_layer\(Plinthe(?: FOLDERS[^\n]*?)?\s+LIBS',
     'tessaryn_layer(Plinthe FOLDERS ' + ' '.join(sorted(PLINTHE_TOPICS)) + '\n  LIBS'),
    ('Platform/UI/CMakeLists.txt', r'tessaryn_layer\(UI(?: FOLDERS[^\n]*?)?\s+LIBS',
     'tessaryn_layer(UI FOLDERS ' + ' '.join(sorted(UI_TOPICS)) + '\n  LIBS'),
    # The toolkit's core is its Core/ folder; the painter is every other topic folder.
    ('Platform/Strennic/CMakeLists.txt',
     r'(?s)set\(strennic_core_classes\b.*?list\(REMOVE_ITEM strennic_sources \$\{strennic_core_sources\}\)'
     r'|# The core builds Core/.*?file\(GLOB strennic_sources CONFIGURE_DEPENDS[^)]*\)',
     '# The core builds Core/, the painter every other topic folder.\n'
     'file(GLOB strennic_core_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Core/*.cpp)\n'
     'file(GLOB strennic_sources CONFIGURE_DEPENDS'
     + ''.join('\n  ${CMAKE_CURRENT_SOURCE_DIR}/%s/*.cpp' % t for t in STRENNIC_PAINTER_TOPICS) + ')'),
    # Both the bundle's folder and the shared one now stand for the one root, PlugIns/.
    ('PlugIns/Shared/PlugInBundle.cmake', r'\$\{CMAKE_CURRENT_SOURCE_DIR\}/\.\. \$\{shared\}/\.\.', '${shared}/..'),
    # Each library's benchmarks and fuzz targets sit in a folder of their own.
    ('bench/CMakeLists.txt', r'file\(GLOB bench_parts CONFIGURE_DEPENDS \$\{CMAKE_CURRENT_SOURCE_DIR\}/\*\.cmake\)',
     'file(GLOB bench_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cmake)'),
    ('bench/CMakeLists.txt', r'bench/<name>\.cmake', 'bench/<library>/<topic>.cmake', 'optional'),
    ('fuzz/CMakeLists.txt', r'file\(GLOB fuzz_parts CONFIGURE_DEPENDS \$\{CMAKE_CURRENT_SOURCE_DIR\}/\*\.cmake\)',
     'file(GLOB fuzz_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cmake)'),
    ('fuzz/CMakeLists.txt', r'fuzz/<name>\.cmake', 'fuzz/<library>/<topic>.cmake', 'optional'),
]

# Edits to other text that names a moved path: (file, old, new).
TEXT_EDITS = []

# The contributors' page: read for the paths it names, never written.
CONTRIBUTING = 'CONTRIBUTING.md'

# ---------------------------------------------------------------------------------------------


class LayoutError(Exception):
    pass


def run_git(root, *args):
    return subprocess.run(['git', '-C', root, *args], check=True, capture_output=True, text=True).stdout


def include_root(path):
    """The include root of the file at path, or None when it belongs to no library."""
    for pattern, root in INCLUDE_ROOTS:
        m = re.match(pattern, path)
        if m:
            return m.expand(root)
    return None


ALIAS_FOLDERS = dict((name, folder) for folder, name in INCLUDE_ALIASES)
ALIAS_DIR_VAR = 'TESSARYN_INCLUDE_DIR'


def spelled_from(path, root):
    """path as an include from root (a folder of the tree, or '@name' for an alias)."""
    if root.startswith('@'):
        rest = relative_to(path, ALIAS_FOLDERS[root[1:]])
        return None if rest is None else root[1:] + '/' + rest
    return relative_to(path, root)


def include_dir_token(root):
    """The CMake spelling of an alias root's include folder."""
    return '${%s}/%s' % (ALIAS_DIR_VAR, root[1:])


def relative_to(path, base):
    if base == '':
        return path
    return path[len(base) + 1:] if path.startswith(base + '/') else None


def norm(path):
    """A path from the checkout's root, normalised; None when it leaves the checkout."""
    p = os.path.normpath(path) if path else ''
    if p == '.':
        return ''
    if p.startswith('..') or os.path.isabs(p):
        return None
    return p


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = sorted(f for f in run_git(root, 'ls-files').splitlines() if os.path.exists(os.path.join(root, f)))
        self.file_set = set(self.files)
        self.dirs = set()
        for f in self.files:
            d = os.path.dirname(f)
            while d and d not in self.dirs:
                self.dirs.add(d)
                d = os.path.dirname(d)
        self.dirs.add('')

    def is_file(self, p):
        return p in self.file_set

    def is_dir(self, p):
        return p in self.dirs


def core_classes(tree):
    """The classes the toolkit's CMake file builds into StrennicCore (none once it globs Core/)."""
    path, pattern = STRENNIC_CORE_LIST
    if not tree.is_file(path):
        return set()
    with open(os.path.join(tree.root, path), encoding='utf-8') as fh:
        m = re.search(pattern, fh.read())
    return set(m.group(1).split()) if m else set()


def topic_of(folder, stem, core):
    """The topic sub-folder of a source at the top of folder, or None when no rule places it."""
    name, topics, patterns = TOPIC_FOLDERS[folder]
    if folder == 'Platform/Strennic' and stem in core:
        return 'Core'
    for topic, stems in topics.items():
        if stem in stems:
            return topic
    for pattern, topic in patterns:
        if re.search(pattern, stem):
            return topic
    return None


def topic_moves(tree):
    """Moves of the sources at the top of the topic folders; stops on any source no rule places."""
    moves, unplaced = {}, []
    core = core_classes(tree)
    for f in tree.files:
        folder = os.path.dirname(f)
        if folder not in TOPIC_FOLDERS or not f.endswith(SOURCE_EXTENSIONS):
            continue
        stem = os.path.splitext(os.path.basename(f))[0]
        topic = topic_of(folder, stem, core)
        if topic is None:
            unplaced.append(f)
        else:
            moves[f] = f'{folder}/{topic}/{os.path.basename(f)}'
    # Core/ is what StrennicCore builds: a source the table puts there that the core does not build
    # would change libraries with the move.
    if core:
        for f, new in moves.items():
            stem = os.path.splitext(os.path.basename(f))[0]
            if f.endswith('.cpp') and new.startswith('Platform/Strennic/Core/') and stem not in core:
                raise LayoutError(f'{f}: STRENNIC_TOPICS puts it in Core/, but Platform/Strennic/CMakeLists.txt '
                                  'does not build it into StrennicCore: give it another topic')
    if unplaced:
        lines = []
        for f in unplaced:
            folder = os.path.dirname(f)
            name = TOPIC_FOLDERS[folder][0]
            stem = os.path.splitext(os.path.basename(f))[0]
            lines.append(f'  {f}: add "{stem}" to a topic of {name} (or a pattern to {name[:-len("TOPICS")]}PATTERNS)')
        raise LayoutError('sources without a topic folder; extend the tables in tools/relayout.py:\n' + '\n'.join(lines))
    return moves


def compute_moves(tree):
    moves = topic_moves(tree)
    for f in tree.files:
        if f in moves:
            continue
        for pattern, replacement in MOVES:
            if re.match(pattern, f):
                moves[f] = re.sub(pattern, replacement, f)
                break
    targets = {}
    for old, new in moves.items():
        if new in targets:
            raise LayoutError(f'{old} and {targets[new]} would both move to {new}')
        if tree.is_file(new) and new not in moves:
            raise LayoutError(f'{old} would move onto {new}, which exists')
        targets[new] = old
    aliased = tuple(folder + '/' for folder, _ in INCLUDE_ALIASES)
    # A library's benchmarks or fuzz targets may sit in a folder named after it before any table knows them.
    libraries = {name for _, name in INCLUDE_ALIASES} | {d.split('/')[1] for d in tree.dirs
                                                         if re.match(r'^(?:Platform|Frameworks)/[^/]+$', d)}
    for f in tree.files:
        if re.match(MUST_ALIAS, f) and not f.startswith(aliased):
            raise LayoutError(f'{f}: its folder has no include name in INCLUDE_ALIASES of tools/relayout.py: add it there')
        if f in moves:
            continue
        if any(re.match(pattern, f) for pattern in MUST_MOVE):
            top, name = f.split('/', 1)
            table = f'{top.upper()}_LIBRARIES' if name.endswith('.cmake') else f'{top.upper()}_LOOSE_FILES'
            key = name[:-len('.cmake')] if name.endswith('.cmake') else name
            raise LayoutError(f'{f} belongs to no library: add \'{key}\': \'<Library>\' to {table} in tools/relayout.py')
        m = re.match(r'^(bench|fuzz)/([^/]+)/', f)
        if m and m.group(2) not in BENCH_FUZZ_FOLDERS[m.group(1)] | libraries:
            raise LayoutError(f'{f}: {m.group(1)}/{m.group(2)} is named after no library of the tree')
    return moves


def map_path(tree, moves, p):
    """Where a file or folder of the old tree lies in the new one."""
    if p in moves:
        return moves[p]
    if tree.is_file(p) or not tree.is_dir(p):
        return p
    prefix = p + '/' if p else ''
    inside = [f for f in tree.files if f.startswith(prefix)]
    moved = [f for f in inside if f in moves]
    if not moved or len(moved) != len(inside):
        return p  # nothing moved out, or the folder stays with what remains in it
    # Every file moved: the folder moved when all of them keep their place under one new folder.
    destinations = set()
    for f in inside:
        rest = f[len(prefix):]
        new = moves[f]
        if not new.endswith('/' + rest) and new != rest:
            return p
        destinations.add(new[:len(new) - len(rest)].rstrip('/'))
    return destinations.pop() if len(destinations) == 1 else p


# --- includes -----------------------------------------------------------------------------------

INCLUDE_LINE = re.compile(r'^(\s*#\s*include\s*)"([^"]+)"', re.M)


def external_include(name):
    for pattern in GENERATED_INCLUDES:
        if re.match(pattern, name):
            return True
    for d in EXTERNAL_INCLUDE_DIRS:
        for base in glob.glob(d):
            if os.path.exists(os.path.join(base, name)):
                return True
    return False


def library_of(path):
    m = re.match(r'^((?:Platform|Frameworks|PlugIns|bench|fuzz|tools|cmake)/[^/]+|AudioUnitBase|Application|Host)/', path)
    return m.group(1) if m else None


def resolve_include(tree, search_dirs, including, name):
    here = norm(os.path.join(os.path.dirname(including), name))
    if here is not None and tree.is_file(here):
        return here
    found = []
    for d in search_dirs:
        if d.startswith('@'):
            rest = relative_to(name, d[1:])
            d, name_here = (ALIAS_FOLDERS.get(d[1:]), rest) if rest is not None else (None, None)
            p = norm(os.path.join(d, name_here)) if d is not None else None
        else:
            p = norm(os.path.join(d, name))
        if p is not None and tree.is_file(p) and p not in found:
            found.append(p)
    if len(found) > 1:
        same = [p for p in found if library_of(p) == library_of(including)]
        if len(same) == 1:
            return same[0]
        raise LayoutError(f'{including}: "{name}" could be any of {", ".join(found)}')
    if found:
        return found[0]
    if external_include(name):
        return None
    raise LayoutError(f'{including}: cannot resolve #include "{name}"')


def rewrite_includes(tree, moves, search_dirs):
    """{new path: new text} for every source file whose includes change."""
    out = {}
    for f in tree.files:
        if not f.endswith(SOURCE_EXTENSIONS) or f.startswith(SKIP_SOURCE_PREFIXES):
            continue
        with open(os.path.join(tree.root, f), encoding='utf-8', errors='surrogateescape') as fh:
            text = fh.read()
        new_self = moves.get(f, f)

        def spell(m):
            target = resolve_include(tree, search_dirs, f, m.group(2))
            if target is None:
                return m.group(0)
            new_target = moves.get(target, target)
            root = include_root(new_target)
            if root is None:
                raise LayoutError(f'{f}: "{m.group(2)}" names {target}, which belongs to no include root')
            spelled = spelled_from(new_target, root)
            if root in LOCAL_INCLUDE_ROOTS:
                # A program's own helper beside it or below it is named from where the program stands.
                local = relative_to(new_target, os.path.dirname(new_self))
                if local is not None:
                    spelled = local
            # The including file's own folder is searched first: it must not hold another file by that name.
            shadow = norm(os.path.join(os.path.dirname(new_self), spelled))
            shadow_old = next((o for o, n in moves.items() if n == shadow), shadow)
            if shadow != new_target and (tree.is_file(shadow_old) and shadow_old not in moves or shadow in moves.values()):
                raise LayoutError(f'{f}: "{spelled}" would find {shadow} before {new_target}')
            return f'{m.group(1)}"{spelled}"'

        new_text = INCLUDE_LINE.sub(spell, text)
        if new_text != text:
            out[new_self] = new_text
    return out


# --- CMake --------------------------------------------------------------------------------------

VAR_TOKEN = re.compile(r'\$\{(\w+)\}((?:/[^\s"\'()$;<>]*)?)')
BARE_TOKEN = re.compile(r'(?<=[\s(])([\w.+-]+(?:/[\w.+-]+)*\.(?:cpp|c|h|cmake|plist|supp|in))(?=[\s)])')
BUILTIN_DIR_VARS = ('CMAKE_CURRENT_SOURCE_DIR', 'CMAKE_CURRENT_LIST_DIR', 'CMAKE_CURRENT_FUNCTION_LIST_DIR',
                    'PROJECT_SOURCE_DIR', 'CMAKE_SOURCE_DIR')


def cmake_files(tree):
    return [f for f in tree.files if f.endswith('CMakeLists.txt') or f.endswith('.cmake')]


def source_dirs_of(f, is_dir):
    """Every CMAKE_CURRENT_SOURCE_DIR the file is read in."""
    if f in CMAKE_CONTEXT:
        return CMAKE_CONTEXT[f]
    return [source_dir_of(f, is_dir)]


def source_dir_of(f, is_dir):
    """CMAKE_CURRENT_SOURCE_DIR while the file is read."""
    if f in CMAKE_CONTEXT:
        return CMAKE_CONTEXT[f][0]
    d = os.path.dirname(f)
    if f.endswith('CMakeLists.txt'):
        return d
    while d and not is_dir(d, 'CMakeLists.txt'):
        d = os.path.dirname(d)
    return d


def builtin_value(var, f, source_dir):
    if var in ('PROJECT_SOURCE_DIR', 'CMAKE_SOURCE_DIR'):
        return ''
    if var == 'CMAKE_CURRENT_SOURCE_DIR':
        return source_dir
    if var in ('CMAKE_CURRENT_LIST_DIR', 'CMAKE_CURRENT_FUNCTION_LIST_DIR'):
        return os.path.dirname(f)
    return None


def split_glob(p):
    parts = p.split('/')
    for i, part in enumerate(parts):
        if any(c in part for c in '*?['):
            return '/'.join(parts[:i]), '/'.join(parts[i:])
    return p, ''


def express(target, var, var_value):
    """target (a path from the root) spelled from ${var}, or from ${PROJECT_SOURCE_DIR}."""
    if var_value is not None:
        if target == var_value:
            return '${%s}' % var
        rest = relative_to(target, var_value)
        if rest is not None:
            return '${%s}/%s' % (var, rest)
        if var_value and os.path.dirname(var_value) == target:
            return '${%s}/..' % var
    return '${PROJECT_SOURCE_DIR}' + ('/' + target if target else '')


# Where a CMake file lists include directories: target_include_directories, and the keywords of the
# project's own functions that pass their arguments on to it (up to the next keyword).
INCLUDE_DIR_KEYWORDS = ('PUBLIC_INCLUDE', 'INCLUDES')
INCLUDE_SPAN = re.compile(r'target_include_directories\s*\([^)]*\)|\b(?:' + '|'.join(INCLUDE_DIR_KEYWORDS)
                          + r')\b(?:(?!(?<![{\w])[A-Z][A-Z_]{2,}\b(?!\}))[^)])*')


def rewrite_cmake(tree, moves):
    """{new path: new text} for every CMake file that changes."""
    new_tree_dirs = set()
    for f in tree.files:
        d = os.path.dirname(moves.get(f, f))
        while d:
            new_tree_dirs.add(d)
            d = os.path.dirname(d)
    new_files = {moves.get(f, f) for f in tree.files}

    out = {}
    for f in cmake_files(tree):
        if f in CMAKE_CONTEXT and CMAKE_CONTEXT[f] is None:
            continue
        with open(os.path.join(tree.root, f), encoding='utf-8') as fh:
            text = fh.read()
        new_f = moves.get(f, f)
        old_src = source_dir_of(f, lambda d, n: tree.is_file(d + '/' + n))
        new_src = source_dir_of(new_f, lambda d, n: (d + '/' + n) in new_files) if f not in CMAKE_CONTEXT else old_src

        # Variables set once in the file to paths.
        user_vars = {}
        seen = {}
        for m in re.finditer(r'\bset\(\s*(\w+)((?:\s+[^\s)]+)+)\s*\)', text):
            seen.setdefault(m.group(1), []).append(m.group(2).split())
        for name, values in seen.items():
            if len(values) != 1 or name in BUILTIN_DIR_VARS:
                continue
            resolved = []
            for token in values[0]:
                tm = VAR_TOKEN.fullmatch(token)
                base = builtin_value(tm.group(1), f, old_src) if tm else None
                if base is None:
                    resolved = None
                    break
                resolved.append(norm(os.path.join(base, tm.group(2).lstrip('/'))) if tm.group(2) else base)
            if resolved and None not in resolved:
                user_vars[name] = resolved

        def old_value(var):
            v = builtin_value(var, f, old_src)
            if v is not None:
                return [v]
            return user_vars.get(var)

        def new_value(var):
            if var in user_vars:
                # A variable keeps its meaning: the folder it names moves with what it names.
                return [map_path(tree, moves, v) for v in user_vars[var]]
            v = builtin_value(var, new_f, new_src)
            return [v] if v is not None else None

        def map_token(var, rest, as_include_dir):
            olds = old_value(var)
            if olds is None or len(olds) != 1 and rest:
                return None
            if len(olds) > 1:
                if not as_include_dir:
                    return None
                roots = {include_root(map_path(tree, moves, o) + '/') for o in olds}
                if len(roots) == 1 and None not in roots:
                    target = roots.pop()
                    if target.startswith('@'):
                        return include_dir_token(target)
                    return express(target, 'CMAKE_CURRENT_SOURCE_DIR', new_src)
                return None
            old = norm(os.path.join(olds[0], rest.lstrip('/'))) if rest else olds[0]
            if old is None:
                return None
            directory, pattern = split_glob(old)
            if not (tree.is_file(directory) or tree.is_dir(directory)):
                return None  # not in the tree (a build folder, a file made at build time)
            new = map_path(tree, moves, directory)
            if as_include_dir and not pattern and tree.is_dir(directory):
                root = include_root(new + '/')
                if root is not None and root.startswith('@'):
                    return include_dir_token(root)
                if root is not None:
                    new = root
            target = new + ('/' + pattern if pattern else '') if new else pattern
            nv = new_value(var)
            token = express(target, var, nv[0] if nv and len(nv) == 1 else None)
            if as_include_dir and var not in BUILTIN_DIR_VARS and not token.startswith('${%s}' % var):
                token = express(target, 'CMAKE_CURRENT_LIST_DIR', os.path.dirname(new_f))
            if var not in BUILTIN_DIR_VARS and not token.startswith('${%s}' % var) and not as_include_dir:
                raise LayoutError(f'{f}: ${{{var}}}{rest} moves to {target}, outside what ${{{var}}} names')
            # Leave a token that still names the same thing alone.
            if token == '${%s}%s' % (var, rest):
                return None
            if nv and len(nv) == 1 and (norm(os.path.join(nv[0], rest.lstrip('/'))) if rest else nv[0]) == target:
                return None
            return token

        def rewrite_tokens(segment, as_include_dir):
            def sub(m):
                t = map_token(m.group(1), m.group(2), as_include_dir)
                return m.group(0) if t is None else t
            segment = VAR_TOKEN.sub(sub, segment)
            if as_include_dir:
                # One root may now stand where several folders stood.
                kept, result = set(), []
                for piece in re.split(r'(\s+|\))', segment):
                    if VAR_TOKEN.fullmatch(piece or '-') and piece in kept:
                        if result and result[-1] and result[-1].isspace():
                            result.pop()
                        continue
                    if VAR_TOKEN.fullmatch(piece or '-'):
                        kept.add(piece)
                    result.append(piece)
                segment = ''.join(result)
            return segment

        def bare(m):
            old = norm(os.path.join(old_src, m.group(1)))
            if old in moves:
                return relative_to(moves[old], new_src) or express(moves[old], 'PROJECT_SOURCE_DIR', '')
            return m.group(0)

        pieces, last = [], 0
        for m in INCLUDE_SPAN.finditer(text):
            pieces.append(rewrite_tokens(text[last:m.start()], False))
            pieces.append(rewrite_tokens(m.group(0), True))
            last = m.end()
        pieces.append(rewrite_tokens(text[last:], False))
        new_text = BARE_TOKEN.sub(bare, ''.join(pieces))

        for edit_file, pattern, replacement, *optional in CMAKE_EDITS:
            if edit_file != f:
                continue
            edited, count = re.subn(pattern, replacement, new_text)
            if count == 0 and not optional:
                plain = re.sub(r'\\(\d)', '', replacement)
                if plain.split('\n')[-1] not in new_text:
                    raise LayoutError(f'{f}: expected text for an edit is gone: {pattern}')
            new_text = edited
        for folder, name in INCLUDE_ALIASES:
            if tree.is_dir(folder) and alias_owner(tree, folder) == f:
                new_text = add_alias_root(f, new_text, folder, name)
        if new_text != text:
            out[new_f] = new_text
    return out


def alias_owner(tree, folder):
    """The CMake file of the library whose sources lie in folder."""
    d = folder
    while d and not tree.is_file(d + '/CMakeLists.txt'):
        d = os.path.dirname(d)
    return d + '/CMakeLists.txt' if d else None


def add_alias_root(f, text, folder, name):
    """The library's CMake file makes the link of its alias root before its first use, and puts the
    folder above the library's own on the path too, where the includes of its tests start."""
    token = include_dir_token('@' + name)
    at = text.find(token)
    if at < 0:
        raise LayoutError(f'{f}: the library\'s include directories do not name {token}')
    library_dir = os.path.dirname(f)
    below = relative_to(folder, library_dir)
    call = 'tessaryn_include_root(%s ${CMAKE_CURRENT_SOURCE_DIR}%s)' % (name, '/' + below if below else '')
    if call not in text:
        # Before the command (a line starting in the first column) that first names the root.
        start = max(m.start() for m in re.finditer(r'(?m)^\S', text[:at + 1]))
        text = text[:start] + call + '\n' + text[start:]
        at = text.find(token)
    if below:
        parent = '${CMAKE_CURRENT_SOURCE_DIR}/..'
        end = at + len(token)
        if not re.match(r'\s+' + re.escape(parent) + r'(?=[\s)])', text[end:]):
            text = text[:end] + ' ' + parent + text[end:]
    return text


def search_dirs_of(tree):
    """Every folder in the tree that some CMake file puts on an include path, and the roots."""
    dirs = set()
    for f in cmake_files(tree):
        if f in CMAKE_CONTEXT and CMAKE_CONTEXT[f] is None:
            continue
        with open(os.path.join(tree.root, f), encoding='utf-8') as fh:
            text = fh.read()
        for src in source_dirs_of(f, lambda d, n: tree.is_file(d + '/' + n)):
            add_include_dirs(tree, f, src, text, dirs)
    # The layers' own roots (tessaryn_layer puts the folder above each layer on the path).
    for f in tree.files:
        if f.endswith('CMakeLists.txt'):
            with open(os.path.join(tree.root, f), encoding='utf-8') as fh:
                if re.search(r'\btessaryn_layer\(', fh.read()):
                    dirs.add(os.path.dirname(os.path.dirname(f)))
    for r in ('Platform', 'Frameworks', 'PlugIns', '', 'bench', 'fuzz'):
        if tree.is_dir(r):
            dirs.add(r)
    return sorted(dirs)


def add_include_dirs(tree, f, src, text, dirs):
    lists = {}
    for m in re.finditer(r'\bset\(\s*(\w+)((?:\s+[^\s)]+)+)\s*\)', text):
        lists[m.group(1)] = m.group(2).split()
    for span in INCLUDE_SPAN.finditer(text):
        tokens = []
        for t in re.split(r"[\s()]+", span.group(0)):
            vm = re.fullmatch(r'\$\{(\w+)\}', t)
            tokens.extend(lists.get(vm.group(1), [t]) if vm and vm.group(1) in lists else [t])
        for t in tokens:
            tm = VAR_TOKEN.fullmatch(t)
            if not tm:
                continue
            if tm.group(1) == ALIAS_DIR_VAR and tm.group(2).lstrip('/') in ALIAS_FOLDERS:
                dirs.add('@' + tm.group(2).lstrip('/'))
                continue
            base = builtin_value(tm.group(1), f, src)
            if base is None and tm.group(1) in lists and len(lists[tm.group(1)]) == 1:
                inner = VAR_TOKEN.fullmatch(lists[tm.group(1)][0])
                base = builtin_value(inner.group(1), f, src) if inner else None
                if base is not None and inner.group(2):
                    base = norm(os.path.join(base, inner.group(2).lstrip('/')))
            if base is None:
                continue
            d = norm(os.path.join(base, tm.group(2).lstrip('/'))) if tm.group(2) else base
            if d is not None and tree.is_dir(d):
                dirs.add(d)


def include_line_ranges(text):
    """The 1-based line ranges of the blocks of #include lines in text."""
    ranges = []
    for number, line in enumerate(text.split('\n'), 1):
        if re.match(r'\s*#\s*include\b', line):
            if ranges and ranges[-1][1] == number - 1:
                ranges[-1] = (ranges[-1][0], number)
            else:
                ranges.append((number, number))
    return ranges


def stale_mentions(root, moves):
    """(old, new) for each moved file the contributors' page names by its old path, from the
    checkout's root or as an include."""
    path = os.path.join(root, CONTRIBUTING)
    if not os.path.exists(path):
        return []
    with open(path, encoding='utf-8') as fh:
        text = fh.read()
    found = []
    for old, new in sorted(moves.items()):
        spellings = [(old, new)]
        old_root, new_root = include_root(old), include_root(new)
        if old_root is not None and new_root is not None:
            spelled_old, spelled_new = spelled_from(old, old_root), spelled_from(new, new_root)
            if spelled_old and spelled_new and spelled_old != spelled_new:
                spellings.append((spelled_old, spelled_new))
        for before, after in spellings:
            if re.search(r'(?<![\w/.-])' + re.escape(before) + r'(?![\w/.-])', text):
                found.append((before, after))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--dry-run', action='store_true', help='print what would change, change nothing')
    parser.add_argument('--no-format', action='store_true', help='leave the rewritten sources unformatted')
    args = parser.parse_args()
    root = run_git(os.getcwd(), 'rev-parse', '--show-toplevel').strip()
    tree = Tree(root)
    try:
        clang_format = None if args.no_format else shutil.which('clang-format')
        if not args.no_format and clang_format is None:
            raise LayoutError('clang-format is not installed (or pass --no-format)')
        with open(os.path.join(root, 'cmake/Tessaryn.cmake'), encoding='utf-8') as fh:
            if not re.search(r'function\(tessaryn_include_root\b', fh.read()):
                raise LayoutError('cmake/Tessaryn.cmake has no tessaryn_include_root(): merge the branch that adds it first')
        moves = compute_moves(tree)
        search_dirs = search_dirs_of(tree)
        sources = rewrite_includes(tree, moves, search_dirs)
        cmake = rewrite_cmake(tree, moves)
        texts = {}
        for f, old, new in TEXT_EDITS:
            path = os.path.join(root, f)
            if os.path.exists(path):
                with open(path, encoding='utf-8') as fh:
                    body = sources.get(moves.get(f, f)) or fh.read()
                if old in body:
                    texts[moves.get(f, f)] = body.replace(old, new)
    except LayoutError as error:
        print(f'relayout: {error}', file=sys.stderr)
        return 1

    for old, new in sorted(moves.items()):
        print(f'move {old} -> {new}')
    for f in sorted(set(sources) | set(cmake) | set(texts)):
        print(f'rewrite {f}')
    for before, after in stale_mentions(root, moves):
        print(f'note: {CONTRIBUTING} names {before}, which becomes {after}: mend the page by hand')
    if args.dry_run:
        print(f'relayout: {len(moves)} files would move, {len(set(sources) | set(cmake) | set(texts))} would be rewritten')
        return 0
    # One git mv per destination folder for the files that keep their names, one per file otherwise.
    by_folder = {}
    for old, new in sorted(moves.items()):
        os.makedirs(os.path.join(root, os.path.dirname(new)), exist_ok=True)
        if os.path.basename(old) == os.path.basename(new):
            by_folder.setdefault(os.path.dirname(new), []).append(old)
        else:
            run_git(root, 'mv', old, new)
    for folder, olds in sorted(by_folder.items()):
        for i in range(0, len(olds), 200):
            run_git(root, 'mv', *olds[i:i + 200], folder + '/')
    for group in (sources, cmake, texts):
        for f, text in sorted(group.items()):
            with open(os.path.join(root, f), 'w', encoding='utf-8', errors='surrogateescape') as fh:
                fh.write(text)
    # Rewritten includes sort again, as the root .clang-format says; only the include lines are
    # formatted, so the rest of each file stays as its author left it.
    formatted = sorted(f for f in set(sources) | set(texts) if f.endswith(SOURCE_EXTENSIONS))
    if clang_format:
        def format_includes(f):
            ranges = include_line_ranges(sources.get(f) or texts[f])
            if ranges:
                subprocess.run([clang_format, '-i', *('--lines=%d:%d' % r for r in ranges), f], cwd=root, check=True)
        with concurrent.futures.ThreadPoolExecutor(max(1, (os.cpu_count() or 2) // 2)) as pool:
            list(pool.map(format_includes, formatted))
    # Folders the moves left empty.
    for old in sorted(moves, key=lambda p: -p.count('/')):
        d = os.path.dirname(os.path.join(root, old))
        while d != root and os.path.isdir(d) and not os.listdir(d):
            os.rmdir(d)
            d = os.path.dirname(d)
    print(f'relayout: {len(moves)} files moved, {len(set(sources) | set(cmake) | set(texts))} files rewritten')
    return 0


if __name__ == '__main__':
    sys.exit(main())
