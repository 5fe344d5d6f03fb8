#!/usr/bin/env python3
"""Lists the functions defined in src/ that nothing in src/ calls.

A function is any definition that starts in column 0 of a source or header
file under src/ (the code base keeps namespace scope unindented; member
functions written inside a class body are not looked at). Its name is used
when the name appears as a token anywhere in src/ (comments and string
literals blanked) other than in a column-0 declaration or definition of a
function of that name: calls, addresses taken for operation tables and
callbacks, and calls through an object all count. Overloads share their
name, so one used overload covers the others; the check errs towards
silence.

Not reported:
  - exported entries: names starting with QX_ or QXL_, names that the
    plug-in (plugin/) uses, and main;
  - constructors, destructors and operators;
  - the names on the allow-list beside this script (one `name  reason` a
    line; `#` starts a comment line).
Any other uncalled function makes the exit status 1. An allow-list entry
whose function is called (or gone) is reported for removal, also with
status 1. Option -v also lists the allowed functions with their reasons.
"""

import importlib.util
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SRC = os.path.join(ROOT, "src")
PLUGIN = os.path.join(ROOT, "plugin")
ALLOW_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "uncalled-functions.allow")

SOURCE_SUFFIXES = (".cpp", ".h", ".inc")
NOT_A_TYPE = {"return", "if", "else", "for", "while", "do", "switch", "case", "goto", "throw", "delete",
              "new", "using", "typedef", "namespace", "struct", "class", "enum", "union", "sizeof",
              "static_assert", "define", "include", "pragma", "public", "private", "protected"}
# A column-0 line that names a function: specifiers and a return type, then
# the (possibly qualified) name and its opening parenthesis.
SIGNATURE = re.compile(r"^(?P<head>[A-Za-z_][\w:<>,\s\*&]*?[\s\*&])(?P<name>(?:\w+::)*~?\w+)\s*\(")
TOKEN = re.compile(r"[A-Za-z_]\w*")


def _load_strip_code():
    """The comment and literal blanking of the field check beside this script."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-unassigned-fields.py")
    spec = importlib.util.spec_from_file_location("check_unassigned_fields", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.strip_code


strip_code = _load_strip_code()


def source_files(top):
    for dirpath, _dirs, files in os.walk(top):
        for f in sorted(files):
            if f.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, f)


def after_parens(text, pos):
    """The first of '{' or ';' after the balanced parentheses opened at pos."""
    depth = 0
    n = len(text)
    i = pos
    while i < n:
        c = text[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                break
        i += 1
    while i < n and text[i] not in "{;=":
        i += 1
    return text[i] if i < n else ";"


def signature_lines(text):
    """(line index, name, is definition) of every column-0 function line."""
    lines = text.split("\n")
    offsets = []
    total = 0
    for line in lines:
        offsets.append(total)
        total += len(line) + 1
    for k, line in enumerate(lines):
        if not line or line[0] in " \t#}{":
            continue
        m = SIGNATURE.match(line)
        if not m:
            continue
        head_words = TOKEN.findall(m.group("head"))
        if not head_words or head_words[0] in NOT_A_TYPE:
            continue
        name = m.group("name").split("::")[-1]
        paren = offsets[k] + m.end() - 1
        yield k, name, after_parens(text, paren) == "{"


def main():
    verbose = "-v" in sys.argv[1:]
    files = {path: strip_code(open(path, encoding="utf-8", errors="replace").read()) for path in source_files(SRC)}

    defined = {}        # name -> first "file:line" of a definition
    signature_at = {}   # file -> set of line indices holding a signature
    for path, text in files.items():
        rel = os.path.relpath(path, ROOT)
        for k, name, is_def in signature_lines(text):
            signature_at.setdefault(path, {}).setdefault(k, set()).add(name)
            if is_def:
                defined.setdefault(name, "%s:%d" % (rel, k + 1))

    used = set()
    for path, text in files.items():
        sig = signature_at.get(path, {})
        for k, line in enumerate(text.split("\n")):
            skip = sig.get(k, set())
            for tok in TOKEN.findall(line):
                if tok in skip:
                    # The name of the signature itself (its first occurrence
                    # on the line); a recursive call on the same line is rare.
                    skip = skip - {tok}
                    continue
                used.add(tok)

    plugin_used = set()
    if os.path.isdir(PLUGIN):
        for path in source_files(PLUGIN):
            plugin_used.update(TOKEN.findall(strip_code(open(path, encoding="utf-8", errors="replace").read())))

    allowed = {}
    if os.path.exists(ALLOW_FILE):
        for raw in open(ALLOW_FILE, encoding="utf-8"):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 1)
            allowed[parts[0]] = parts[1] if len(parts) > 1 else ""

    def exported(name):
        return name.startswith(("QX_", "QXL_")) or name in plugin_used or name == "main" or name.startswith("operator")

    uncalled = sorted(n for n in defined if n not in used and not exported(n) and not n.startswith("~"))
    bad = [n for n in uncalled if n not in allowed]
    stale = sorted(n for n in allowed if n not in uncalled)
    for n in bad:
        print("%s: function '%s' is defined but nothing in src/ calls it" % (defined[n], n))
    for n in stale:
        what = "is called now" if n in defined else "is no longer defined"
        print("%s: allow-list entry '%s' %s: remove it" % (os.path.relpath(ALLOW_FILE, ROOT), n, what))
    if verbose:
        for n in sorted(allowed):
            if n in uncalled:
                print("allowed: %s (%s): %s" % (n, defined[n], allowed[n]))
    if bad or stale:
        return 1
    if verbose:
        print("%d functions checked, %d allowed uncalled" % (len(defined), len(allowed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
