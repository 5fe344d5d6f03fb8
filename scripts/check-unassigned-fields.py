#!/usr/bin/env python3
"""Lists the fields of the context records that src/ reads but never assigns.

The records are the structs declared in src/*/*_fields.h and
src/context/context.h. A field is found wherever the code reaches it through
'.' or '->'. The record of an access is told from the variable or member
before it (a variable declared in the same file as a record, a pointer or a
reference to one; a member whose fields of that name are all of one record
type); where it cannot be told, the access counts for every record that has
a field of that name. The check errs towards silence: a false "never
assigned" report costs more than a miss.

Counted as an assignment of a field (the lvalue may carry subscripts and
member selections after the field, so `f[i] = ...` and `f.sub = ...` count):
  - plain and compound assignment, ++ and -- on either side;
  - its address taken (`&...f`), `offsetof(T, f)` and `&T::f`;
  - binding to a non-const reference (`T& r = ...f`, `for (T& v : ...f)`);
  - passing it whole to a function that has a non-const reference
    parameter anywhere in src/ (or std::swap and friends);
  - for fixed-size array fields: any use that lets the array decay to a
    pointer (passed to a function, assigned to a pointer);
  - for struct-typed fields: a positional brace initialiser of the struct
    type marks all its members.
The option block (QxOptions) is written through the option table's
offsets and its members are declared by a macro list; it is not checked.

Fields on the allow-list beside this script (one `field  reason` or
`Struct.field  reason` a line; `#` starts a comment line) are allowed; any
other field found makes the exit status 1. An entry that is no longer found
is reported for removal.
Option -v also lists the allowed fields with their reasons.
"""

import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SRC = os.path.join(ROOT, "src")
ALLOW_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "unassigned-fields.allow")

IDENT = r"[A-Za-z_]\w*"
REF_TAKING_STD = {"swap", "exchange", "getline", "tie", "modf", "frexp"}


def strip_code(text):
    """Blanks comments, string and character literals (keeps line breaks)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching(text, i, open_ch, close_ch):
    """Index just past the bracket that closes the one at text[i]."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_ch:
            depth += 1
        elif text[j] == close_ch:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


def opening(text, j, open_ch, close_ch):
    """Index of the bracket that opens the one just before text[j]."""
    depth = 0
    while j > 0:
        j -= 1
        if text[j] == close_ch:
            depth += 1
        elif text[j] == open_ch:
            depth -= 1
            if depth == 0:
                break
    return j


def split_top(text, sep):
    parts, depth, start = [], 0, 0
    for j, c in enumerate(text):
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == sep and depth == 0:
            parts.append(text[start:j])
            start = j + 1
    parts.append(text[start:])
    return parts


class Field:
    def __init__(self, name, struct, ftype, is_array, path, line):
        self.name, self.struct, self.type = name, struct, ftype
        self.is_array, self.path, self.line = is_array, path, line


def parse_structs(path, text, structs, fields):
    """Collects struct bodies (nested ones too) and their members."""
    for m in re.finditer(r"\bstruct\s+(" + IDENT + r")\s*\{", text):
        name = m.group(1)
        body_start = m.end() - 1
        body_end = matching(text, body_start, "{", "}")
        body = text[body_start + 1 : body_end - 1]
        structs.add(name)
        # Members at this struct's own depth: blank nested bodies first.
        flat = list(body)
        k = 0
        while k < len(body):
            if body[k] == "{":
                e = matching(body, k, "{", "}")
                for q in range(k + 1, e - 1):
                    if flat[q] != "\n":
                        flat[q] = " "
                k = e
            else:
                k += 1
        flat = "".join(flat)
        offset = body_start + 1
        pos = 0
        for stmt in flat.split(";"):
            stmt_at = offset + pos
            pos += len(stmt) + 1
            s = re.sub(r"^\s*#.*$", "", stmt, flags=re.M).strip()
            if not s or re.match(r"(static|using|typedef|friend|constexpr)\b", s):
                continue
            line = text.count("\n", 0, stmt_at + len(stmt) - len(stmt.lstrip())) + 1
            fp = re.match(r".*\(\s*\*\s*(" + IDENT + r")\s*\)\s*\(", s, re.S)
            if fp:
                fields.append(Field(fp.group(1), name, "fnptr", False, path, line))
                continue
            if "(" in s:
                continue
            nested = re.match(r"struct\s+(" + IDENT + r")\s*\{\s*\}\s*(.*)$", s, re.S)
            if nested:
                ftype, decl = nested.group(1), nested.group(2)
            else:
                tm = re.match(r"((?:struct\s+|const\s+|unsigned\s+|signed\s+)*[\w:]+(?:\s*<[^>]*>)?)\s*(.*)$", s, re.S)
                if not tm:
                    continue
                ftype, decl = tm.group(1), tm.group(2)
                ftype = re.sub(r"^(struct|const)\s+", "", ftype)
            for d in split_top(decl, ","):
                dm = re.match(r"\s*([*&\s]*)(" + IDENT + r")\s*(\[[^\]]*\])?", d)
                if not dm:
                    continue
                pointer = "*" in dm.group(1)
                kind = "ptr" if pointer else ftype
                fields.append(Field(dm.group(2), name, kind, bool(dm.group(3)), path, line))


def ref_taking_functions(texts):
    """Names of the functions with a non-const reference parameter."""
    names = set(REF_TAKING_STD)
    decl = re.compile(r"\b(" + IDENT + r")\s*\(([^;{}()]*(?:\([^()]*\)[^;{}()]*)*)\)\s*(?:const\s*)?(?:noexcept\s*)?[{;]")
    # lambdas kept in a named variable: auto name = [...](params)
    decl_lambda = re.compile(r"\b(" + IDENT + r")\s*=\s*\[[^\]]*\]\s*\(([^;{}()]*)\)")
    keywords = {"if", "for", "while", "switch", "return", "sizeof", "catch", "decltype", "alignof"}
    for text in texts:
        for m in list(decl.finditer(text)) + list(decl_lambda.finditer(text)):
            if m.group(1) in keywords:
                continue
            for p in split_top(m.group(2), ","):
                if re.search(r"[\w>]\s*&\s*(" + IDENT + r")?\s*(=.*)?$", p.strip(), re.S) and "&&" not in p \
                        and not re.match(r"\s*const\b", p) and not re.search(r"\bconst\s*&", p):
                    names.add(m.group(1))
                    break
    return names


def local_records(text, structs):
    """Names that a file declares as a record, a pointer or a reference to
    one (variables and parameters), when each has one record type."""
    seen = {}
    decl = re.compile(r"\b(?:const\s+|struct\s+)*(" + IDENT + r")\s*(?:const\s*)?[*&]*\s*(?:const\s*)?(" + IDENT +
                      r")\s*(?=[=;,)\[{:])")
    for m in decl.finditer(text):
        if m.group(1) in structs:
            seen.setdefault(m.group(2), set()).add(m.group(1))
    return {n: next(iter(t)) for n, t in seen.items() if len(t) == 1}


def owner(text, i, aliases, member_type):
    """The record whose member is selected by the '.' or '->' at text[i],
    when it can be told: a variable of a known record type, or a member
    whose fields of that name all have one record type."""
    j = i
    while j > 0 and text[j - 1] in " \t\n":
        j -= 1
    m = re.search(r"(" + IDENT + r")$", text[:j])
    if not m:
        return None  # a call result, a subscript, a cast: unknown
    base = m.group(1)
    k = m.start(1)
    while k > 0 and text[k - 1] in " \t\n":
        k -= 1
    if k >= 1 and (text[k - 1] == "." or text[k - 2 : k] == "->"):
        types = member_type.get(base, set())
        return next(iter(types)) if len(types) == 1 else None
    if k >= 2 and text[k - 2 : k] == "::":
        return None
    return aliases.get(base)


def lvalue_end(text, i):
    """Index past the subscripts and member selections after a field name."""
    n = len(text)
    while True:
        j = i
        while j < n and text[j] in " \t\n":
            j += 1
        if j < n and text[j] == "[":
            i = matching(text, j, "[", "]")
            continue
        m = re.match(r"(\.|->)\s*" + IDENT, text[j:])
        if m:
            i = j + m.end()
            continue
        return i


def enclosing_call(text, start):
    """Name of the function whose argument list holds text[start], if any."""
    depth = 0
    j = start - 1
    while j >= 0:
        c = text[j]
        if c in ")]}":
            depth += 1
        elif c in "([{":
            if depth == 0:
                if c != "(":
                    return None
                m = re.search(r"(" + IDENT + r")\s*(<[^<>]*>)?\s*$", text[:j])
                return m.group(1) if m else None
            depth -= 1
        elif c == ";" and depth == 0:
            return None
        j -= 1
    return None


def root_start(text, i):
    """Start of the postfix expression whose member name starts at i."""
    j = i
    while j > 0:
        c = text[j - 1]
        if c.isalnum() or c in "_. \t\n":
            j -= 1
        elif c == ">" and j >= 2 and text[j - 2] == "-":
            j -= 2
        elif c == "]":
            j = opening(text, j, "[", "]")
        elif c == ")":
            # a parenthesised base such as (*p).f
            k = opening(text, j, "(", ")")
            if re.search(IDENT + r"\s*$", text[:k]):
                return j  # a call result: stop at it
            j = k
        else:
            break
    while j < i and text[j] in " \t\n":
        j += 1
    return j


ASSIGN_AFTER = re.compile(r"\s*(=(?!=)|\+=|-=|\*=|/=|%=|&=|\|=|\^=|<<=|>>=|\+\+|--)")


def classify(text, start, end, field_is_array, ref_funcs):
    """'w' for an assignment of the lvalue text[start:end], else 'r'."""
    if ASSIGN_AFTER.match(text, end):
        return "w"
    root = root_start(text, start)
    before = text[max(0, root - 200) : root]
    if re.search(r"(\+\+|--)\s*(\(\s*)*$", before):
        return "w"
    if re.search(r"(?<!&)&\s*(\(\s*)*$", before):
        return "w"
    if re.search(r"(?<![&\w])(?:[\w:]+(?:\s*<[^<>]*>)?)\s*&\s*" + IDENT + r"\s*=\s*$", before) and not re.search(
            r"\bconst\s+[\w:]+(?:\s*<[^<>]*>)?\s*&\s*" + IDENT + r"\s*=\s*$", before):
        return "w"
    # a range-for over the field with a non-const reference
    rf = re.search(r"\bfor\s*\(([^;:()]*)&\s*" + IDENT + r"\s*:\s*$", before)
    if rf and not re.search(r"\bconst\b", rf.group(1)):
        return "w"
    after = text[end : end + 2].lstrip()
    whole_arg = re.search(r"[(,]\s*$", before) and after[:1] in (",", ")")
    if whole_arg:
        fn = enclosing_call(text, root)
        if fn in ref_funcs:
            return "w"
    if field_is_array and end == start_of_name_end(text, start):
        # the array itself (no subscript) decays to a pointer
        if not re.search(r"sizeof\s*\(\s*$", before) and (whole_arg or re.search(r"[=(,]\s*$", before) or
                                                         re.match(r"\s*[+]", text[end:])):
            return "w"
    return "r"


def start_of_name_end(text, start):
    m = re.match(IDENT, text[start:])
    return start + (m.end() if m else 0)


def key(f):
    return "%s.%s" % (f.struct, f.name)


def entry(f, allow):
    """The allow-list entry that covers a field: Struct.field, else field."""
    if key(f) in allow:
        return key(f)
    return f.name if f.name in allow else None


def main(argv):
    verbose = "-v" in argv
    headers = []
    for sub in sorted(os.listdir(SRC)):
        d = os.path.join(SRC, sub)
        if os.path.isdir(d):
            headers += [os.path.join(d, f) for f in sorted(os.listdir(d)) if f.endswith("_fields.h")]
    headers.append(os.path.join(SRC, "context", "context.h"))

    structs, fields = set(), []
    for h in headers:
        with open(h, encoding="utf-8") as fh:
            parse_structs(os.path.relpath(h, ROOT), strip_code(fh.read()), structs, fields)
    fields = [f for f in fields if f.struct != "QxOptions"]

    sources = {}
    for dirpath, _, files in os.walk(SRC):
        for f in files:
            if f.endswith((".cpp", ".h", ".inc")):
                p = os.path.join(dirpath, f)
                with open(p, encoding="utf-8") as fh:
                    sources[os.path.relpath(p, ROOT)] = strip_code(fh.read())
    ref_funcs = ref_taking_functions(sources.values())

    names = {f.name for f in fields}
    array_names = {f.name for f in fields if f.is_array}
    declared = {}      # record -> its field names
    member_type = {}   # field name -> record types of the fields of that name
    for f in fields:
        declared.setdefault(f.struct, set()).add(f.name)
        if f.type in structs and not f.is_array:
            member_type.setdefault(f.name, set()).add(f.type)
    for f in fields:
        if f.type not in structs or f.is_array:
            member_type.setdefault(f.name, set()).add(None)

    reads, writes = {}, set()   # keyed by (record, name); record None: not resolved
    access = re.compile(r"(\.|->)\s*(" + IDENT + r")\b")
    for path, text in sources.items():
        aliases = local_records(text, structs)
        for m in access.finditer(text):
            name = m.group(2)
            if name not in names:
                continue
            record = owner(text, m.start(1), aliases, member_type)
            if record is not None and name not in declared.get(record, ()):
                record = None
            end = lvalue_end(text, m.end())
            if classify(text, m.start(2), end, name in array_names, ref_funcs) == "w":
                writes.add((record, name))
            elif (record, name) not in reads:
                line = text.count("\n", 0, m.start()) + 1
                reads[(record, name)] = "%s:%d" % (path, line)
        for m in re.finditer(r"offsetof\s*\(\s*([\w:]+)\s*,\s*(?:" + IDENT + r"\s*\.\s*)*(" + IDENT + r")", text):
            writes.add((None, m.group(2)))
        for m in re.finditer(r"&\s*[\w:]+::(" + IDENT + r")\b", text):
            writes.add((None, m.group(1)))
        # Positional brace initialisers of a record type set all its members.
        for m in re.finditer(r"\b(" + IDENT + r")\s*(?:" + IDENT + r"\s*)?(?:=\s*)?\{\s*[^\s}]", text):
            if m.group(1) in structs:
                for f in fields:
                    if f.struct == m.group(1):
                        writes.add((f.struct, f.name))

    def assigned(f):
        return (f.struct, f.name) in writes or (None, f.name) in writes

    def read_at(f):
        """Where f is read: through its own record, or through an access
        whose record is unknown while no other record of the name has a
        writer (that access may be the other record's)."""
        if (f.struct, f.name) in reads:
            return reads[(f.struct, f.name)]
        if (None, f.name) in reads:
            others = [g for g in fields if g.name == f.name and g.struct != f.struct]
            if not any(assigned(g) for g in others):
                return reads[(None, f.name)]
        return None

    allow = {}
    if os.path.exists(ALLOW_FILE):
        with open(ALLOW_FILE, encoding="utf-8") as fh:
            for raw in fh:
                s = raw.strip()
                if s and not s.startswith("#"):
                    parts = s.split(None, 1)
                    allow[parts[0]] = parts[1] if len(parts) > 1 else ""

    found, allowed = [], []
    for f in fields:
        if f.type in structs and not f.is_array:
            continue
        if read_at(f) is not None and not assigned(f):
            (allowed if entry(f, allow) else found).append(f)

    for f in allowed:
        if verbose:
            print("allowed: %s (%s:%d): %s" % (key(f), f.path, f.line, allow[entry(f, allow)]))
    stale = sorted(set(allow) - {entry(f, allow) for f in allowed})
    for name in stale:
        print("note: allow-list entry '%s' is no longer reported; remove it" % name)
    for f in found:
        print("read but never assigned: %s (%s:%d), read at %s" % (key(f), f.path, f.line, read_at(f)))
    print("check-unassigned-fields: %d field(s) read but never assigned, %d on the allow-list"
          % (len(found), len(allowed)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
