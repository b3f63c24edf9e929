#!/usr/bin/env python3
"""Checks the hand-over rule in code that runs on a real-time or an I/O thread: a function whose
body starts with REALTIME; or WRITER_THREAD;, and the code under a mark that makes its thread one of
those (a RealtimeThreadMark held by an audio device's cycle, an audio server's or the JACK MIDI
client's process callback or an offline pull; a writer's ThreadKindMark held while its leftovers are
written; a writer thread's loop marking itself for life), in whatever function it stands and
whatever that function's own mark says of the rest, and every function they call, takes no
try-lock, sleeps never and holds no bare std::mutex. What crosses such a thread goes through the house types
CONTRIBUTING.md names (bounded queues, snapshots, message rings, render gates, change gates, atomics,
semaphores). The render gate and the change gate are those types: their own try is the rule, not an
exception.

Calls are followed through the sources as a reader would follow them, without compiling: a call
through an object of a known class reaches that class's function and its overrides in the classes
derived from it; a call whose object's class cannot be told from the declarations in view reaches
every function of that name, so the walk errs on the side of looking too far. It stops at a function
marked for other threads only (MAIN_THREAD;, NOT_REALTIME; on a walk from the render thread ...):
the checked builds abort on such a call, so none is made on this thread."""
import os
import re
import sys
from collections import deque

ROOTS = ["Platform", "Frameworks", "Application", "Host", "AudioUnitBase", "PlugIns"]
FORBIDDEN = [
    (re.compile(r"\blockWithoutBlocking\s*\("), "a try-lock"),
    (re.compile(r"\btry_lock(_for|_until)?\s*\("), "a try-lock"),
    (re.compile(r"\b(usleep|nanosleep|sleep_for|sleep_until)\s*\("), "a sleep"),
    (re.compile(r"(?<![\w:.>])sleep\s*\("), "a sleep"),
    (re.compile(r"\bstd::(recursive_|timed_|shared_)?mutex\b"), "a bare mutex"),
    (re.compile(r"\bstd::(lock_guard|unique_lock|scoped_lock)\b"), "a bare mutex"),
]
# The house types that hand over between threads: their own try is the rule, so the walk neither
# checks nor enters their functions.
HOUSE_TYPES = {"AudioRenderGate", "ChangeGate", "BoundedQueue", "RealtimeSnapshot", "MessageRing"}
# Functions allowed an exception on one kind of thread: (the thread's mark, "file:Class::function",
# the reason). The exception covers that function's own body; what it calls is checked all the
# same. An entry that allows nothing any more fails the check, so the list names only what the code
# still does.
EXCEPTIONS = [
    ("REALTIME", "Frameworks/VORNv2/CVORNPlugin.cpp:CVORNPlugin::SetParameter",
     "the wrapped effects keep their parameter lock: the render thread sets parameters too (scheduled values), "
     "so both sides only ever try it, a few times, and a change that finds it busy is refused with a status"),
    ("REALTIME", "Platform/Plinthe/IO/CFileData.cpp:CFileData::readSamples",
     "only an offline pull (an export) reads samples the read-ahead has not loaded: its render runs on the "
     "export's own thread with no device waiting, and reads them from the file under the file's lock; a "
     "device's render finds them loaded or plays silence"),
] + [
    ("WRITER_THREAD", "Platform/Plinthe/Formats/" + where,
     "the writer writes the file's header before the first samples and again when it finishes, reading the "
     "tags from the parser under the parser's own lock, which no render thread takes")
    for where in ("CAIFFileParser.cpp:CAIFFileParser::getForceDivisionsAt",
                  "CAIFFileParser.cpp:CAIFFileParser::getPassThroughChunks",
                  "CAIFFileParser.cpp:CAIFFileParser::getTransientDetectionPercentage",
                  "CAIFFileParser.h:CAIFFileParser::getTag")
]

KINDS = {"Render", "Main", "Sequencer", "MIDI", "Writer"}
# Threads the walk starts on, by the mark that names them.
CHECKED = {"REALTIME": "Render", "WRITER_THREAD": "Writer"}
MARK = re.compile(
    r"\s*(REALTIME|NOT_REALTIME|MAIN_THREAD|SEQUENCER_THREAD|MIDI_THREAD|WRITER_THREAD"
    r"|ON_THREADS\s*\(([^;]*)\)|NOT_ON_THREAD\s*\(([^;]*)\))\s*;"
)
SIMPLE_MARKS = {
    "REALTIME": {"Render"},
    "NOT_REALTIME": KINDS - {"Render"},
    "MAIN_THREAD": {"Main"},
    "SEQUENCER_THREAD": {"Sequencer"},
    "MIDI_THREAD": {"MIDI"},
    "WRITER_THREAD": {"Writer"},
}
NOT_CALLS = {
    "if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "catch", "static_cast",
    "dynamic_cast", "reinterpret_cast", "const_cast", "noexcept", "delete", "throw", "typeid", "static_assert",
    "alignas", "defined", "assert", "operator", "requires", "co_return", "co_await", "__attribute__",
}
NOT_TYPES = {
    "return", "else", "case", "delete", "new", "throw", "goto", "co_return", "typename", "const", "sizeof",
    "struct", "class", "using", "namespace", "operator", "do", "not", "and", "or",
}


class Function:
    def __init__(self, path, name, cls, head, body, line, kinds):
        self.path, self.name, self.cls, self.head, self.body = path, name, cls, head, body
        self.line, self.kinds = line, kinds

    def key(self):
        return f"{self.path}:{self.cls + '::' if self.cls else ''}{self.name}"


def blank(text):
    """text with comments, string and character literals and preprocessor lines blanked out,
    newlines kept, so offsets and line numbers stay."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            end = i
            while True:
                end = text.find("\n", end)
                if end < 0:
                    end = n
                    break
                if text[end - 1] != "\\":
                    break
                end += 1
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            raw = c == '"' and i > 0 and text[i - 1] == "R"
            if raw:
                m = re.match(r'"([^(\s]*)\(', text[i:])
                close = ")" + (m.group(1) if m else "") + '"'
                end = text.find(close, i + 1)
                end = n if end < 0 else end + len(close)
            else:
                end = i + 1
                while end < n and text[end] != c and text[end] != "\n":
                    end += 2 if text[end] == "\\" else 1
                end = min(end + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:end - 1]) + text[end - 1:end])
            i = end
            line_start = False
            continue
        out.append(c)
        line_start = c == "\n" or (line_start and c in " \t")
        i += 1
    return "".join(out)


def matching(text, i, opening="{", closing="}", backwards=False):
    """The index of the bracket that closes the one at i or, backwards, opens the one that closes at
    i (len(text), or -1 backwards, when none does)."""
    first, last = (closing, opening) if backwards else (opening, closing)
    depth = 0
    for j in range(i, -1, -1) if backwards else range(i, len(text)):
        if text[j] == first:
            depth += 1
        elif text[j] == last:
            depth -= 1
            if depth == 0:
                return j
    return -1 if backwards else len(text)


def top_level_groups(head):
    """(start, end) of each parenthesised group of head that is not inside another."""
    groups, depth, start = [], 0, 0
    for i, c in enumerate(head):
        if c == "(":
            if depth == 0:
                start = i
            depth += 1
        elif c == ")" and depth > 0:
            depth -= 1
            if depth == 0:
                groups.append((start, i))
    return groups


NAME_BEFORE = re.compile(
    r"((?:[A-Za-z_]\w*\s*(?:<[^()<>]*>)?\s*::\s*)*(?:~\s*)?(?:operator\s*(?:\(\s*\)|\[\s*\]|[^\s\w()]+|\w[\w\s:*&<>]*)"
    r"|[A-Za-z_]\w*))\s*(?:<[^()]*>)?\s*$"
)
ACCESS = re.compile(r"\b(public|private|protected|signals|slots|Q_SLOTS|Q_SIGNALS)\s*:(?!:)")


def function_name(head):
    """(qualifiers, name) of the function whose definition head this is, or None."""
    if re.search(r"(?<![=!<>])=(?![=])", re.sub(r"\([^()]*\)|operator\s*\S+", "", head)):
        return None
    groups = top_level_groups(head)
    # A constructor's initialisers come after its parameters and a single colon.
    for start, end in groups:
        rest = head[end + 1:]
        colon = re.search(r"(?<!:):(?!:)", rest)
        if colon and not re.search(r"[()]", rest[:colon.start()]):
            head = head[:end + 1]
            groups = [g for g in groups if g[1] <= end]
            break
    for start, end in reversed(groups):
        m = NAME_BEFORE.search(head[:start])
        if not m:
            continue
        full = re.sub(r"\s+", "", m.group(1))
        parts = [re.sub(r"<.*", "", p) for p in full.split("::")]
        name = parts[-1]
        if name in NOT_CALLS or name in ("noexcept", "throw", "requires", "decltype"):
            continue
        if not re.match(r"~?[A-Za-z_]|operator", name):
            return None
        returns = head[:m.start()]
        trailing = re.search(r"->(.*)$", head[end + 1:], re.S)
        if trailing and re.search(r"\bauto\s*$", returns):
            returns = trailing.group(1)
        returns = re.sub(r"\btemplate\s*<.*?>|\[\[.*?\]\]", " ", returns, flags=re.S)
        returns = re.sub(r"\b(static|inline|virtual|constexpr|explicit|friend|extern)\b", " ", returns).strip()
        return parts[:-1], name, returns
    return None


CLASS_HEAD = re.compile(
    r"(?:^|[\s>])(class|struct|union)\s+(?:alignas\s*\([^)]*\)\s*)?(?:\[\[[^\]]*\]\]\s*)?"
    r"(?:[A-Z_]+_EXPORT\s+)?(?:[A-Za-z_]\w*\s*::\s*)*([A-Za-z_]\w*)\s*(?:final\s*)?(?::(?!:)(.*))?$",
    re.S,
)


class Tree:
    def __init__(self, top):
        self.top = top
        self.functions = []
        self.classes = {}  # name -> {"bases": set, "decls": [text]}
        self.aliases = {}  # name -> type text
        self.files = {}  # path -> declarations outside functions
        self.fields = {}  # member name -> [type text]
        self.file_declarations = {}

    def add_file(self, path, text):
        text = blank(text)
        stripped = list(text)
        stack = []  # ("ns", None) | ("class", name, start) | ("other", None)
        head_start, i, n = 0, 0, len(text)
        while i < n:
            c = text[i]
            if c == ";":
                head_start = i + 1
            elif c == "}":
                if stack:
                    entry = stack.pop()
                    if entry[0] == "class":
                        self.classes[entry[1]]["decls"].append("".join(stripped[entry[2]:i]))
                head_start = i + 1
            elif c == "{":
                head = ACCESS.sub(" ", text[head_start:i])
                inside_class = next((e[1] for e in reversed(stack) if e[0] == "class"), None)
                plain = re.sub(r"\b(alignas|__attribute__|__declspec)\s*\((?:[^()]|\([^()]*\))*\)", "", head)
                cls = CLASS_HEAD.search(plain) if "(" not in re.sub(r"<[^<>]*>", "", plain) else None
                head_start = i + 1
                if re.search(r"\bnamespace\b|\bextern\s*\"", head):
                    stack.append(("ns", re.search(r"\bnamespace\s*$", head) is not None))
                elif re.search(r"\benum\b", head):
                    i = matching(text, i)
                    head_start = i + 1
                elif cls and "=" not in head:
                    name = cls.group(2)
                    entry = self.classes.setdefault(name, {"bases": set(), "decls": []})
                    for base in split_top(cls.group(3) or ""):
                        base = re.sub(r"\b(public|protected|private|virtual)\b", "", base)
                        base = re.sub(r"<.*", "", base).strip().split("::")[-1].strip()
                        if base:
                            entry["bases"].add(base)
                    stack.append(("class", name, i + 1))
                else:
                    named = function_name(head) if "(" in head else None
                    end = matching(text, i)
                    if named:
                        qualifiers, name, returns = named
                        owner = qualifiers[-1] if qualifiers else inside_class
                        body = text[i:end + 1]
                        line = text.count("\n", 0, i) + 1
                        function = Function(path, name, owner, head, body, line, marked_kinds(body))
                        function.returns = returns
                        # A free function that only its own file sees.
                        function.local = owner is None and (
                            re.search(r"\bstatic\b", head) is not None or any(e == ("ns", True) for e in stack))
                        self.functions.append(function)
                        self.add_held_marks(function)
                    for j in range(i + 1, end):
                        if stripped[j] != "\n":
                            stripped[j] = " "
                    i = end
                    head_start = i + 1
            i += 1
        declarations = without_parameters("".join(stripped))
        self.files[path] = declarations
        for m in re.finditer(r"\busing\s+(\w+)\s*=\s*([^;]*);", declarations):
            self.aliases.setdefault(m.group(1), m.group(2))
        for m in re.finditer(r"\btypedef\s+([^;]*?)\b(\w+)\s*;", declarations):
            self.aliases.setdefault(m.group(2), m.group(1))

    def add_held_marks(self, function):
        """Makes the code under each mark object the function holds an entry of the mark's thread: the
        whole function when it has no leading mark and holds the mark in its outermost block (a
        process callback runs on its thread before its mark too), else what follows the mark to the
        end of the block that holds it, whatever the function's leading mark says of the rest."""
        leading = function.kinds
        for kind, outermost, start, end in held_marks(function.body):
            if leading is None and outermost:
                function.kinds = (function.kinds or set()) | {kind}
                continue
            if leading is not None and kind in leading and leading <= set(CHECKED.values()):
                continue  # an entry of that thread already
            block = Function(function.path, f"{function.name}[{kind} mark]", function.cls, function.head,
                function.body[start:end], function.line + function.body.count("\n", 0, start), {kind})
            block.returns, block.local = function.returns, True
            # What the function declared before the mark is in view after it.
            block.declarations = self.local_declarations(function)
            self.functions.append(block)

    def finish(self):
        self.by_name, self.by_class = {}, {}
        for f in self.functions:
            self.by_name.setdefault(f.name, []).append(f)
            self.by_class.setdefault((f.cls, f.name), []).append(f)
        self.derived = {}
        for name, entry in self.classes.items():
            for base in entry["bases"]:
                self.derived.setdefault(base, set()).add(name)
        # The component manager's dispatch: a call through CallComponent with a selector reaches
        # that selector's case in each unit base's entry dispatch, and nothing else there.
        self.selector_cases = {}
        for f in [f for f in self.functions if f.name == "ComponentEntryDispatch"]:
            for m in re.finditer(r"\bcase\s+(k\w+Select)\s*:", f.body):
                rest = f.body[m.end():]
                labels = re.match(r"(?:\s*case\s+\w+\s*:)*", rest)
                depth, end = 0, len(rest)
                for c in re.finditer(r"[{}]|\bcase\b|\bdefault\s*:", rest[labels.end():]):
                    token = c.group(0)
                    depth += 1 if token == "{" else -1 if token == "}" else 0
                    if depth < 0 or depth == 0 and token not in "{}":
                        end = labels.end() + c.start()
                        break
                case = Function(f.path, f"{f.name}[{m.group(1)}]", f.cls, f.head, "{" + rest[:end] + "}", f.line, None)
                case.local, case.returns = False, f.returns
                self.selector_cases.setdefault(m.group(1), []).append(case)
        for entry in self.classes.values():
            entry["decls"] = [without_parameters(decl) for decl in entry["decls"]]
            for decl in entry["decls"]:
                for type_text, field in declarations_in(decl):
                    self.fields.setdefault(field, []).append(type_text)

    def classes_in(self, type_text, seen=None):
        """The classes of the tree a declared type names (through aliases), or an empty set for a
        type of no class of ours."""
        seen = seen or set()
        found = set()
        for word in re.findall(r"[A-Za-z_]\w*", type_text):
            if word in seen:
                continue
            if word in self.classes:
                found.add(word)
            elif word in self.aliases:
                seen.add(word)
                found |= self.classes_in(self.aliases[word], seen)
        return found

    def lineage(self, cls, seen=None):
        seen = seen if seen is not None else set()
        if cls in seen:
            return []
        seen.add(cls)
        out = [cls]
        for base in sorted(self.classes.get(cls, {}).get("bases", ())):
            out += self.lineage(base, seen)
        return out

    def descendants(self, cls):
        out, work = set(), [cls]
        while work:
            for d in self.derived.get(work.pop(), ()):
                if d not in out:
                    out.add(d)
                    work.append(d)
        return out

    def methods(self, cls, name, virtual=True):
        found = []
        for owner in self.lineage(cls):
            found = self.by_class.get((owner, name), [])
            if found:
                break
        if virtual:
            for d in sorted(self.descendants(cls)):
                found = found + self.by_class.get((d, name), [])
        return found

    def local_declarations(self, function):
        if not hasattr(function, "declarations"):
            function.declarations = list(declarations_in(function.head + "\n" + function.body))
        return function.declarations

    def member_types(self, cls, name):
        """Type texts of the member name of the class or, failing that, of its nearest base that has it."""
        for owner in self.lineage(cls):
            entry = self.classes.get(owner)
            if entry is None:
                continue
            if "declarations" not in entry:
                entry["declarations"] = [d for decl in entry["decls"] for d in declarations_in(decl)]
            texts = [t for t, n in entry["declarations"] if n == name]
            if texts:
                return texts
        return []

    def declared(self, function, name):
        """Type texts of the declarations of name in view of the function: its parameters and
        locals, then its class's members and its bases', then its file's."""
        texts = [t for t, n in self.local_declarations(function) if n == name]
        if not texts and function.cls:
            texts = self.member_types(function.cls, name)
        if not texts:
            if function.path not in self.file_declarations:
                self.file_declarations[function.path] = list(declarations_in(self.files.get(function.path, "")))
            texts = [t for t, n in self.file_declarations[function.path] if n == name]
        return texts

    def types_of(self, texts, function=None, depth=0):
        """The classes declared types name; None when one of them is not known."""
        found = set()
        for t in texts:
            auto = AUTO_INIT.match(t)
            if auto and function is not None:
                types = self.expression_type(function, initialiser(auto.group(1)), depth + 1)
            elif re.match(r"\s*(?:const\s+)?(?:auto|decltype)\b", t):
                types = None
            else:
                types = self.classes_in(t)
            if types is None:
                return None
            found |= types
        return found if texts else None

    def expression_type(self, function, text, depth=0):
        """The classes the expression that ends text may be of: a set (empty for a type of no
        class of ours), or None when the declarations in view do not tell."""
        text = text.rstrip()
        if depth > 8:
            return None
        while text.endswith("]"):
            start = matching(text, len(text) - 1, "[", "]", backwards=True)
            if start < 0:
                return None
            text = text[:start].rstrip()
        if text.endswith(")"):
            start = matching(text, len(text) - 1, "(", ")", backwards=True)
            if start < 0:
                return None
            head = text[:start].rstrip()
            cast = re.search(r"\b(?:static_cast|reinterpret_cast|dynamic_cast|const_cast)\s*<(.*)>$", head, re.S)
            if cast:
                return self.classes_in(cast.group(1))
            called = re.search(r"(~?[A-Za-z_]\w*)\s*(?:<[^;{}()]*>)?$", head)
            if not called or called.group(1) in NOT_CALLS:
                return self.expression_type(function, text[start + 1:-1].strip().lstrip("*&"), depth + 1)
            found = set()
            callees = list(self.resolve(function, head[:called.start()], called.group(1), depth + 1))
            if not callees:
                return None
            for callee in callees:
                types = self.types_of([callee.returns]) if callee.returns else None
                if types is None:
                    return None
                found |= types
            return found
        word = re.search(r"([A-Za-z_]\w*)$", text)
        if not word:
            return None
        name, before = word.group(1), text[:word.start()].rstrip()
        if name == "this":
            return {function.cls} if function.cls else None
        if before.endswith("::"):
            owner = re.search(r"(\w+)\s*::$", before)
            return self.types_of(self.member_types(owner.group(1), name)) if owner else None
        arrow = re.search(r"(\.|->)$", before)
        if arrow:
            owners = self.expression_type(function, before[:arrow.start()], depth + 1)
            texts = [t for owner in sorted(owners or ()) for t in self.member_types(owner, name)]
            if not texts and owners is None:
                texts = self.fields.get(name, [])
            return self.types_of(texts)
        return self.types_of(self.declared(function, name), function, depth)

    def callees(self, function):
        for callee, _ in self.calls(function):
            yield callee

    def calls(self, function):
        """(callee, offset of the call in the body) of each call the body makes."""
        for m in CALL.finditer(function.body):
            name = m.group("name")
            if name in NOT_CALLS:
                continue
            if name == "CallComponent":
                selector = re.match(r"CallComponent\s*\(\s*[^,()]*,\s*(k\w+Select)\b", function.body[m.start("name"):])
                for case in self.selector_cases.get(selector.group(1) if selector else None, []):
                    yield case, m.start("name")
                continue
            for callee in self.resolve(function, function.body[:m.start("name")], name):
                yield callee, m.start("name")

    def resolve(self, function, before, name, depth=0):
        """The functions a call of name, after the text before, may reach."""
        qualified = re.search(r"((?:[A-Za-z_]\w*\s*(?:<[^;{}()]*>)?\s*)?::\s*)+$", before)
        if qualified and qualified.group(0).strip():
            qualifiers = [re.sub(r"<.*", "", q).strip() for q in qualified.group(0).split("::")[:-1]]
            qualifiers = [q for q in qualifiers if q]
            if not qualifiers or qualifiers[0] == "std":
                return []
            owner = qualifiers[-1]
            if owner in self.classes:
                return self.methods(owner, name, virtual=False)
            return self.by_class.get((None, name), [])
        arrow = re.search(r"(\.|->)\s*$", before)
        if arrow:
            types = self.expression_type(function, before[:arrow.start()], depth)
            if types is None:
                return [f for f in self.by_name.get(name, []) if f.cls]
            return [f for cls in sorted(types) for f in self.methods(cls, name)]
        if re.search(r"\bnew\s*$", before):
            return self.by_class.get((name, name), [])
        if any(n == name for _, n in self.local_declarations(function)):
            return []  # a lambda or another callable the function holds: its body is in view
        found = self.methods(function.cls, name) if function.cls else []
        if not found:
            free = self.by_class.get((None, name), [])
            found = [f for f in free if f.path == function.path] or [f for f in free if not f.local]
        return found or self.by_class.get((name, name), [])


CALL = re.compile(r"(?P<name>~?[A-Za-z_]\w*)\s*(?:<[^;{}()<>]*(?:<[^;{}()<>]*>[^;{}()<>]*)*>)?\s*\(")
DECLARATION = re.compile(
    r"(?:^|[;{}(,:])\s*((?:const\s+|static\s+|constexpr\s+|mutable\s+|volatile\s+|inline\s+|thread_local\s+)*"
    r"(?:[A-Za-z_][\w]*\s*(?:<(?:[^<>;{}]|<[^<>;{}]*>)*>)?\s*::\s*)*[A-Za-z_]\w*\s*(?:<(?:[^<>;{}]|<(?:[^<>;{}]|<[^<>;{}]*>)*>)*>)?"
    r"(?:\s*const)?(?:\s*[*&]+\s*(?:const\s*)?)*)\s*\b([A-Za-z_]\w*)\s*(?=[=;,()\[{]|:(?!:))",
    re.M,
)
# An auto declaration as declarations_in gives it: "auto =" and its initialiser.
AUTO_INIT = re.compile(r"auto =(.*)", re.S)


def initialiser(text):
    """The expression text starts with, up to the end of its statement or of the parentheses
    around it."""
    depth = 0
    for i, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return text[:i]
        elif c in ";," and depth == 0:
            return text[:i]
    return text


def declarations_in(text):
    """(type text, name) of each declaration in text, as far as a pattern can tell them; an auto
    declaration gives "auto =" and its initialiser."""
    for m in re.finditer(r"\b(?:const\s+)?auto\s*[*&]*\s*(\w+)\s*=(?!=)", text):
        yield "auto =" + initialiser(text[m.end():]), m.group(1)
    for m in DECLARATION.finditer(text):
        type_text = m.group(1).strip()
        plain = re.sub(r"^(?:(?:const|static|constexpr|mutable|volatile|inline|thread_local)\s+)*", "", type_text)
        first = re.match(r"[A-Za-z_]\w*", plain)
        if not first or first.group(0) in NOT_TYPES or first.group(0) == "auto" and re.match(r"\s*=", text[m.end():]):
            continue
        yield type_text, m.group(2)


def without_parameters(text):
    """text without what stands in parentheses: the parameters of the functions it declares."""
    while True:
        shorter = re.sub(r"\([^()]*\)", "()", text)
        if shorter == text:
            return text
        text = shorter


def split_top(text):
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in "<(":
            depth += 1
        elif c in ">)":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [p for p in parts if p.strip()]


# Code that makes its thread one of a kind: an audio device's cycle, an audio server's process callback
# or an offline pull holds a RealtimeThreadMark for the while it runs; a writer's leftovers are written
# under a writer's ThreadKindMark; a thread's run loop marks its thread for life. What follows the mark,
# and what that calls, runs on that thread.
HOLDS_MARK = [
    (re.compile(r"\bRealtimeThreadMark\s+\w+\s*[;{(]"), "Render"),
    (re.compile(r"\bThreadKindMark\s*(?:\w+\s*[({]|::\s*MarkForLife\s*\()"
                r"\s*(?:foundation\s*::\s*)?ThreadKind\s*::\s*(Render|Writer)\b"), None),
]


def held_marks(body):
    """(kind, outermost, start, end) for each mark the body holds: whether the mark stands in the
    outermost block, and the part of the body from the mark to where the block holding it closes."""
    for pattern, kind in HOLDS_MARK:
        for m in pattern.finditer(body):
            opening, depth = m.start(), 0
            while opening > 0 and depth >= 0:
                opening -= 1
                depth += {"}": 1, "{": -1}.get(body[opening], 0)
            yield kind or m.group(1), opening == 0, m.start(), matching(body, opening) + 1


def marked_kinds(body):
    """The kinds of thread the function's mark allows, or None for an unmarked function."""
    m = MARK.match(body[1:])
    if not m:
        return None
    if m.group(2) is not None:
        return {k for k in KINDS if re.search(r"\b" + k + r"\b", m.group(2))}
    if m.group(3) is not None:
        return {k for k in KINDS if not re.search(r"\b" + k + r"\b", m.group(3))}
    return SIMPLE_MARKS[m.group(1)]


def load(top):
    tree = Tree(top)
    for root in ROOTS:
        for folder, dirs, files in os.walk(os.path.join(top, root)):
            dirs[:] = sorted(d for d in dirs if d not in ("Tests", "build"))
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8", errors="replace") as stream:
                        tree.add_file(os.path.relpath(path, top).replace(os.sep, "/"), stream.read())
    tree.finish()
    return tree


def breaches(tree):
    """(function, what, kind of thread, line, the calls that lead to it from a marked function)."""
    found = {}
    roots = [f for f in tree.functions if f.kinds and f.kinds <= set(CHECKED.values())]
    for kind in sorted(set(CHECKED.values())):
        came_from = {}
        work = deque()
        for root in roots:
            if kind in root.kinds and id(root) not in came_from:
                came_from[id(root)] = None
                work.append(root)
        while work:
            function = work.popleft()
            for pattern, what in FORBIDDEN:
                hit = pattern.search(function.body)
                if hit and (function.key(), what, kind) not in found:
                    path, step = [], function
                    while step is not None:
                        path.append(step)
                        step = came_from[id(step)]
                    line = function.line + function.body.count("\n", 0, hit.start())
                    found[(function.key(), what, kind)] = (function, what, kind, line, list(reversed(path)))
            for callee in tree.callees(function):
                if id(callee) in came_from or callee.cls in HOUSE_TYPES:
                    continue
                if callee.kinds is not None and kind not in callee.kinds:
                    continue
                came_from[id(callee)] = function
                work.append(callee)
    return [found[k] for k in sorted(found)]


def check(top, exceptions, out=sys.stdout):
    """Prints each breach of the rule that exceptions do not allow, and each exception that allows
    nothing; answers the exit status."""
    tree = load(top)
    allowed = {(mark, key) for mark, key, _ in exceptions}
    failures, used = 0, set()
    for function, what, kind, line, path in breaches(tree):
        mark = "REALTIME" if kind == "Render" else "WRITER_THREAD"
        if (mark, function.key()) in allowed:
            used.add((mark, function.key()))
            continue
        print(f"{function.path}:{line}: {what} in {function.key().split(':', 1)[1]}", file=out)
        if len(path) > 1:
            print(f"    reached from {path[0].key()} ({mark};) through "
                  + " -> ".join(f.key().split(":", 1)[1] for f in path[1:]), file=out)
        else:
            print(f"    an entry of that thread (marked {mark}; or holding the thread's mark)", file=out)
        failures += 1
    for mark, key in sorted(allowed - used):
        print(f"{key} is listed as an exception on the {mark} thread but breaks the rule there no more: "
              "take it off the list", file=out)
        failures += 1
    if failures:
        print(f"{failures} breach(es) of the hand-over rule on real-time and I/O threads", file=out)
        return 1
    print("real-time and I/O-thread code, and what it calls, keeps the hand-over rule", file=out)
    return 0


def main():
    return check(sys.argv[1] if len(sys.argv) > 1 else ".", EXCEPTIONS)


if __name__ == "__main__":
    sys.exit(main())
