#!/usr/bin/env python3
"""Every program a test looks up through its tool helper comes from a package scripts/deps.sh installs.

A test that needs an outside tool asks a helper first (HaveTool, have_program, have_tools, on_path,
`command -v`, ...) and skips, or fails under PAV_REQUIRE_TOOLS, without it. A developer's machine
that already has the tool passes either way, so the install line can go missing unseen until a
fresh machine runs the suite. This lists the names passed to those helpers, finds the file each
resolves to on the PATH (through symbolic links, so /etc/alternatives lands on the real program),
asks dpkg which package owns it, and fails unless that package is one deps.sh names, one they pull
in, or one every Debian system has (Essential or Priority required). Run after deps.sh: a name
that resolves to nothing fails too, since no listed package provided it.
"""
import os
import pathlib
import re
import subprocess
import sys

# The source tree: this script's, or the one given as the only argument.
SOURCE = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
# Test trees: every folder named tests, and the top-level tests/.
PRODUCT = ('platform', 'imagecore', 'formats', 'settings', 'engine', 'mesh', 'imagelib', 'shellmenu', 'gui',
           'runner', 'farewell', 'watch', 'tests')
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
PROGRAM = re.compile(r'^(?:/usr)?(?:/s?bin/)?[A-Za-z0-9][A-Za-z0-9_.+-]*$')
CALL = re.compile(r'\b((?:[A-Za-z_][A-Za-z0-9_]*::)*([A-Za-z_][A-Za-z0-9_]*))\s*\(')
# The lookup helpers: have..., on_path, tool_present, Qt's findExecutable, and macros that take
# the tools' names (REQUIRE_TOOLS). Helpers that run a tool (RunTool, ToolCommand) are not lookups.
LOOKUP = re.compile(r'^(?:[Hh]ave[A-Za-z_]*|on_path|tool_present|findExecutable|REQUIRE_TOOLS)$')
COMMAND_V = re.compile(r'command -v ([A-Za-z0-9][A-Za-z0-9_.+-]*)')
# `for (const char* tool : {"a", "b"}) if (!have(tool)) ...`
FOR_LIST = re.compile(r'for\s*\([^:;()]*:\s*\{([^{}]*)\}\s*\)')


def call_arguments(text, open_paren):
    depth = 0
    for i in range(open_paren, min(len(text), open_paren + 2000)):
        if text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
            if depth == 0:
                return text[open_paren + 1:i]
    return ''


def test_files():
    for top in PRODUCT:
        if not (SOURCE / top).is_dir():
            continue
        for path in sorted((SOURCE / top).rglob('*')):
            rel = path.relative_to(SOURCE)
            if path.suffix in ('.cpp', '.h') and 'tests' in rel.parts:
                yield rel, path.read_text(errors='replace')


def looked_up_tools():
    found = {}
    for rel, text in test_files():
        def add(name):
            if PROGRAM.match(name):
                found.setdefault(name, str(rel))
        for m in COMMAND_V.finditer(text):
            add(m.group(1))
        for m in CALL.finditer(text):
            if not LOOKUP.match(m.group(2)):
                continue
            args = call_arguments(text, m.end() - 1)
            for lit in LITERAL.finditer(args):
                add(lit.group(1))
        for m in FOR_LIST.finditer(text):
            # Only loops whose body looks the names up.
            body = text[m.end():m.end() + 300]
            if re.search(r'command -v|\b(?:[Hh]ave[A-Za-z_]*|on_path|tool_present)\s*\(', body.split(';')[0]):
                for lit in LITERAL.finditer(m.group(1)):
                    add(lit.group(1))
    return found


def deps_packages():
    text = (SOURCE / 'scripts' / 'deps.sh').read_text()
    block = re.search(r'^PACKAGES=\((.*?)^\)', text, re.S | re.M).group(1)
    words = []
    for line in block.splitlines():
        words += line.split('#', 1)[0].split()
    return set(words)


def installed_packages():
    """name -> (depends alternatives list, provides, essential-or-required)"""
    out = subprocess.run(['dpkg-query', '-W', '-f',
                          '${Package}\t${db:Status-Abbrev}\t${Essential}\t${Priority}\t${Pre-Depends}, ${Depends}\t${Provides}\n'],
                         capture_output=True, text=True, check=True).stdout
    packages, providers = {}, {}
    for line in out.splitlines():
        name, status, essential, priority, depends, provides = (line.split('\t') + [''] * 6)[:6]
        if not status.startswith('ii'):
            continue
        groups = []
        for group in depends.split(','):
            alts = [re.sub(r'[\s(:].*', '', a.strip()) for a in group.split('|')]
            alts = [a for a in alts if a]
            if alts:
                groups.append(alts)
        packages[name] = (groups, essential == 'yes' or priority == 'required')
        for p in provides.split(','):
            p = re.sub(r'[\s(:].*', '', p.strip())
            if p:
                providers.setdefault(p, []).append(name)
    return packages, providers


def closure(roots, packages, providers):
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for real in [name] + providers.get(name, []):
            if real in packages:
                seen.add(real)
                for alts in packages[real][0]:
                    todo += [a for a in alts if a in packages or a in providers]
    return seen


def owners(files):
    """file -> owning packages, from one dpkg -S call; merged /usr: try the /bin form too."""
    queries = set()
    for f in files:
        queries.add(f)
        if f.startswith('/usr/'):
            queries.add(f[4:])
    out = subprocess.run(['dpkg-query', '-S'] + sorted(queries), capture_output=True, text=True).stdout
    owned = {}
    for line in out.splitlines():
        if line.startswith('diversion by') or ': ' not in line:
            continue
        pkgs, path = line.rsplit(': ', 1)
        owned.setdefault(path.strip(), set()).update(p.strip().split(':')[0] for p in pkgs.split(','))
    result = {}
    for f in files:
        result[f] = owned.get(f, set()) | owned.get(f[4:] if f.startswith('/usr/') else f, set())
    return result


def candidates(tool):
    """Every file the name resolves to on the PATH, links followed (a local copy may shadow Debian's)."""
    if '/' in tool:
        return [os.path.realpath(tool)] if os.access(tool, os.X_OK) else []
    found = []
    for folder in os.environ.get('PATH', '').split(os.pathsep):
        path = os.path.join(folder or '.', tool)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            real = os.path.realpath(path)
            if real not in found:
                found.append(real)
    return found


def main():
    tools = looked_up_tools()
    ours = {p.name for p in (SOURCE / 'utl').iterdir()} if (SOURCE / 'utl').is_dir() else set()
    tools = {t: where for t, where in tools.items() if not t.startswith('pav') and t not in ours}
    files = {tool: candidates(tool) for tool in tools}
    packages, providers = installed_packages()
    allowed = closure(deps_packages(), packages, providers)
    allowed |= {name for name, (_, base) in packages.items() if base}
    owned = owners({f for fs in files.values() for f in fs})
    missing = []
    for tool, where in sorted(tools.items()):
        if not files[tool]:
            missing.append(f'{tool} (looked up in {where}): not on the PATH')
            continue
        pkgs = set().union(*(owned.get(f, set()) for f in files[tool]))
        if not pkgs & allowed:
            found = ', '.join(sorted(pkgs)) if pkgs else 'no package'
            missing.append(f'{tool} ({", ".join(files[tool])}, looked up in {where}): from {found}, '
                           'which scripts/deps.sh does not install')
    for line in missing:
        print(f'test tool {line}')
    if missing:
        print(f'{len(missing)} tool(s) the tests look up have no install line in scripts/deps.sh')
        return 1
    return 0

if __name__ == '__main__':
    sys.exit(main())
