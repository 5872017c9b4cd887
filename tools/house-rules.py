#!/usr/bin/env python3
"""The house rules of size that a compiler does not check, over the tracked sources:

- no file in src/ longer than 600 lines;
- no C++ function (a lambda counts as one of its own) longer than 60 lines in src/, r/src
  and the Python binding, counted from the line of its opening brace to that of its closing
  brace;
- no function (a constructor too) declared in a header of src/ with more than 6 parameters.

Every offender is listed as FILE:LINE with its size; the status is 1 when there is one.
Usage: house-rules.py [ROOT] (default: the working tree this script lies in);
house-rules.py --self-test checks the checks on sources made for them."""

import os
import re
import subprocess
import sys

MAX_FILE_LINES = 600
MAX_FUNCTION_LINES = 60
MAX_PARAMETERS = 6

# Names before a parenthesis that make no function of the braces after it.
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "constexpr",
           "static_assert", "noexcept"}
SPECIFIERS = {"const", "noexcept", "override", "final", "mutable", "constexpr", "volatile", "&", "&&"}

TOKEN = re.compile(r"""
    (?P<raw>R"(?P<delim>[^(\s]*)\((?:.|\n)*?\)(?P=delim)")
  | (?P<string>"(?:\\.|[^"\\\n])*")
  | (?P<char>'(?:\\.|[^'\\\n])+')
  | (?P<comment>//[^\n]*|/\*(?:.|\n)*?\*/)
  | (?P<word>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<number>\d[\w.']*)
  | (?P<op>->|::|&&|\|\||<<=|>>=|<=|>=|==|!=|\+\+|--|[{}()\[\];,<>=&*:~!?+\-/%^|.])
  | (?P<space>\s+)
  | (?P<other>.)
""", re.VERBOSE)


def tokens(text):
    """(kind, text, line) of the code, without comments and preprocessor lines."""
    out = []
    line = 1
    at_line_start = True
    pos = 0
    while pos < len(text):
        if at_line_start:
            m = re.match(r"[ \t]*#(?:[^\n\\]|\\\n|\\.)*", text[pos:])
            if m and m.group(0).strip().startswith("#"):
                line += m.group(0).count("\n")
                pos += m.end()
                continue
        m = TOKEN.match(text, pos)
        kind = m.lastgroup if m.lastgroup != "delim" else "raw"
        if kind not in ("space", "comment"):
            out.append((kind, m.group(0), line))
        newlines = m.group(0).count("\n")
        line += newlines
        if newlines:
            at_line_start = True
        elif kind != "space":
            at_line_start = False
        pos = m.end()
    return out


def matching(toks, i, opening, closing, step):
    """The index of the bracket that matches toks[i], scanning by step."""
    depth = 0
    while 0 <= i < len(toks):
        t = toks[i][1]
        if t == opening:
            depth += 1
        elif t == closing:
            depth -= 1
            if depth == 0:
                return i
        i += step
    return None


def function_name(toks, brace):
    """The name of the function whose body the brace at toks[brace] opens, or None when the
    brace opens something else (a class, a namespace, a block, an initializer)."""
    i = brace - 1
    while i >= 0 and toks[i][1] in SPECIFIERS:
        i -= 1
    # A trailing return type: -> T (a simple type, or decltype(...)).
    j = i
    while j >= 0 and toks[j][1] not in ("->", ";", "{", "}", ")"):
        j -= 1
    if j >= 0 and toks[j][1] == "->":
        i = j - 1
        while i >= 0 and toks[i][1] in SPECIFIERS:
            i -= 1
    if i < 0:
        return None
    if toks[i][1] == "]":   # a lambda without parameters
        return "lambda"
    if toks[i][1] != ")":
        return None
    open_paren = matching(toks, i, ")", "(", -1)
    if open_paren is None or open_paren == 0:
        return None
    before = toks[open_paren - 1]
    if before[1] == "]":
        return "lambda"
    if before[0] != "word" or before[1] in CONTROL:
        return None
    if before[1] == "operator" or (open_paren >= 2 and toks[open_paren - 2][1] == "operator"):
        return "operator"
    return before[1]


def long_functions(path, toks):
    found = []
    for i, (kind, text, line) in enumerate(toks):
        if text != "{":
            continue
        name = function_name(toks, i)
        if name is None:
            continue
        end = matching(toks, i, "{", "}", 1)
        if end is None:
            continue
        length = toks[end][2] - line + 1
        if length > MAX_FUNCTION_LINES:
            found.append(f"{path}:{line}: function {name} has {length} lines (at most {MAX_FUNCTION_LINES})")
    return found


def parameter_count(toks, open_paren, close_paren):
    """Top-level parameters between the parentheses (template arguments' commas are not)."""
    if close_paren == open_paren + 1:
        return 0
    if close_paren == open_paren + 2 and toks[open_paren + 1][1] == "void":
        return 0
    count, depth, angle = 1, 0, 0
    for kind, text, line in toks[open_paren + 1:close_paren]:
        if text in ("(", "[", "{"):
            depth += 1
        elif text in (")", "]", "}"):
            depth -= 1
        elif text == "<" and depth == 0:
            angle += 1
        elif text == ">" and depth == 0 and angle > 0:
            angle -= 1
        elif text == "," and depth == 0 and angle == 0:
            count += 1
    return count


def long_parameter_lists(path, toks):
    """Functions declared at namespace or class scope of a header with too many parameters:
    a statement whose first top-level parenthesis follows a name and that is no variable."""
    found = []
    start = 0
    depth = 0   # parentheses and brackets
    angle = 0
    equals = False
    i = 0
    while i < len(toks):
        text = toks[i][1]
        if text in (";", "{", "}") and depth == 0:
            start, angle, equals = i + 1, 0, False
            i += 1
            continue
        if text == "=" and depth == 0 and angle == 0:
            equals = True
        if text == "<" and depth == 0:
            angle += 1
        elif text == ">" and depth == 0 and angle > 0:
            angle -= 1
        if text == "(" and depth == 0 and angle == 0 and not equals and i > start:
            before = toks[i - 1]
            close = matching(toks, i, "(", ")", 1)
            if close is None:
                break
            is_name = before[0] == "word" and before[1] not in CONTROL and before[1] != "operator"
            is_operator = i >= 2 and toks[i - 2][1] == "operator"
            if is_name or is_operator:
                n = parameter_count(toks, i, close)
                if n > MAX_PARAMETERS:
                    found.append(f"{path}:{before[2]}: {before[1]} takes {n} parameters (at most {MAX_PARAMETERS})")
            # The rest of the statement (a body is skipped by the brace logic below).
            i = close + 1
            # Skip a function body or an initializer list up to the statement's end.
            while i < len(toks) and toks[i][1] not in (";", "{"):
                if toks[i][1] == "(":
                    i = matching(toks, i, "(", ")", 1)
                i += 1
            if i < len(toks) and toks[i][1] == "{":
                end = matching(toks, i, "{", "}", 1)
                i = end
            start, angle, equals = i + 1, 0, False
            i += 1
            continue
        if text in ("(", "["):
            depth += 1
        elif text in (")", "]"):
            depth -= 1
        i += 1
    return found


def self_test():
    """Each rule catches its offender and passes what is just within it."""
    def body(name, lines, head="void {}(int a) {{"):
        return [head.format(name)] + ["    ++a;"] * (lines - 2) + ["}"]
    code = "\n".join(
        body("within", 60) + body("beyond", 61) +
        ["void host() {", "    auto f = [&](int x) {"] + ["        ++x;"] * 59 + ["    };", "}"] +
        ["void blocks(int a) {", "    if (a) {"] + ["        ++a;"] * 59 + ["    }", "    for (;;) {"] +
        ["        ++a;"] * 59 + ["    }", "}"] +
        ["struct S {", "    S(int a, int b, int c, int d, int e, int f, int g) : a_(a) {}", "    int a_;", "};"])
    found = long_functions("t.cpp", tokens(code))
    # A lambda counts on its own (and in its host); an if or a for block is no function.
    named = [(f.split("function ")[1].split(" ")[0], int(f.split(" has ")[1].split(" ")[0])) for f in found]
    assert named == [("beyond", 61), ("host", 63), ("lambda", 61), ("blocks", 124)], named
    header = "\n".join([
        "int six(int a, int b, int c, int d, int e, int f);",
        "int seven(int a, int b, int c, int d, int e, int f, int g);",
        "int pairs(std::map<int, int> a, std::pair<int, int> b, int c, int d, int e, int f);",
        "inline int callback = use(1, 2, 3, 4, 5, 6, 7);",
        "struct T {", "    T(int a, int b, int c, int d, int e, int f, int g);",
        "    std::function<void(int, int, int, int, int, int, int)> hook;", "};"])
    found = long_parameter_lists("t.h", tokens(header))
    assert [f.split(": ")[1].split(" ")[0] for f in found] == ["seven", "T"], found
    print("house rules: the checks catch their offenders")
    return 0


def tracked(root):
    listed = subprocess.run(["git", "-C", root, "ls-files", "src", "r/src", "python/varisp"],
                            capture_output=True, text=True, check=True).stdout.split()
    return [p for p in listed if os.path.exists(os.path.join(root, p))]


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.realpath(__file__)), "..")
    offenders = []
    for path in tracked(root):
        if not path.endswith((".cpp", ".h")):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        if path.startswith("src/") and text.count("\n") > MAX_FILE_LINES:
            offenders.append(f"{path}: {text.count(chr(10))} lines (at most {MAX_FILE_LINES} in src/)")
        toks = tokens(text)
        offenders += long_functions(path, toks)
        if path.startswith("src/") and path.endswith(".h"):
            offenders += long_parameter_lists(path, toks)
    for line in offenders:
        print(line)
    if offenders:
        print(f"house rules: {len(offenders)} offender(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
