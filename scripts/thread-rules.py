#!/usr/bin/env python3
"""Checks the hand-over rule in code that runs on a real-time or an I/O thread: a function whose
body starts with REALTIME; or WRITER_THREAD; takes no try-lock, sleeps never and holds no bare
std::mutex. What crosses such a thread goes through the house types CONTRIBUTING.md names
(bounded queues, snapshots, message rings, render gates, change gates, atomics, semaphores).
The render gate and the change gate are those types: their own try is the rule, not an exception."""
import os
import re
import sys

ROOTS = ["Platform", "Frameworks", "Application", "Host", "AudioUnitBase", "PlugIns"]
MARK = re.compile(r"\b(REALTIME|WRITER_THREAD)\s*;")
FORBIDDEN = [
    (re.compile(r"\blockWithoutBlocking\s*\("), "a try-lock"),
    (re.compile(r"\btry_lock(_for|_until)?\s*\("), "a try-lock"),
    (re.compile(r"\b(usleep|nanosleep|sleep_for|sleep_until)\s*\("), "a sleep"),
    (re.compile(r"(?<![\w:])sleep\s*\("), "a sleep"),
    (re.compile(r"\bstd::(recursive_|timed_|shared_)?mutex\b"), "a bare mutex"),
    (re.compile(r"\bstd::(lock_guard|unique_lock|scoped_lock)\b"), "a bare mutex"),
]
# Functions allowed an exception, by "file:function", each with its reason.
EXCEPTIONS = {
}


def bodies(text):
    """Yields (name, body) of each function whose body's first statement is a thread mark."""
    for mark in MARK.finditer(text):
        opening = text.rfind("{", 0, mark.start())
        if opening < 0 or text[opening + 1 : mark.start()].strip():
            continue
        depth, end = 0, opening
        for end in range(opening, len(text)):
            if text[end] == "{":
                depth += 1
            elif text[end] == "}":
                depth -= 1
                if depth == 0:
                    break
        head = text[max(0, opening - 300) : opening]
        found = re.findall(r"([A-Za-z_][\w:~]*)\s*\([^;{}]*\)[^;{}()]*$", head)
        yield (found[-1] if found else "?"), mark.group(1), text[opening : end + 1]


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else "."
    failures = 0
    for root in ROOTS:
        for folder, dirs, files in os.walk(os.path.join(top, root)):
            dirs[:] = [d for d in dirs if d not in ("Tests", "build")]
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as stream:
                    text = re.sub(r"//[^\n]*", "", stream.read())
                for function, kind, body in bodies(text):
                    key = f"{os.path.relpath(path, top)}:{function}"
                    if key in EXCEPTIONS:
                        continue
                    for what in sorted({what for pattern, what in FORBIDDEN if pattern.search(body)}):
                        print(f"{key}: {what} in a function marked {kind}")
                        failures += 1
    if failures:
        print(f"{failures} breach(es) of the hand-over rule on real-time and I/O threads")
        return 1
    print("real-time and I/O-thread code keeps the hand-over rule")
    return 0


if __name__ == "__main__":
    sys.exit(main())
