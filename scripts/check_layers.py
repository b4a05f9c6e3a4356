#!/usr/bin/env python3
"""Fails when a source folder includes a folder above it in the layer order.

The folders of src/ stack from the plain helpers at the bottom to the window at the
top; a file may include its own folder and any folder below it, never one above it
and never a different folder of its own layer. Prints every offending include as
"path:line: folder 'a' includes 'b/...' from a higher layer" and exits 1.

One level down it also refuses:
- two parts of one folder that include each other, a part being a sub-folder of a
  layer folder (with everything below it) or the files directly in the layer folder;
- a circle of three or more modules of one folder (a module being a header and its
  source file), each including the next one way only: a module that reaches back to
  itself through modules built on it. Two modules that include each other are one
  piece (a class and the helper it hands itself to) and pass;
- a stage module (`film_simulation/stages/<name>/<name>_stage.hpp`) included outside
  film_simulation/ by a file that uses none of the names the module declares at its
  top level: its settings header `<name>_settings.hpp` is the one to include;
- in a stage folder (`film_simulation/stages/<name>/`), any include of film_simulation/
  but the framework (film_simulation/ outside stages/), its own folder, the folders
  the stages share (`stages/bands/`), other stages' settings headers
  (`stages/<other>/<other>_settings.hpp`) and the few crossings listed below;
- in the widget kit (`sidebar/kit/`), any include but the kit's own, util/, Dear
  ImGui, librsvg and cairo, fmt (util/ is written on it) and the standard library.

Usage: check_layers.py [src-dir]   (default: the src/ beside this script's folder)
"""

import re
import sys
from pathlib import Path

# Bottom to top. Folders on one line are beside each other: neither includes the other.
LAYERS = [
    ["util"],
    ["spectral"],
    ["gamut"],
    ["film_data"],
    ["gpu"],
    ["film_simulation"],
    ["look"],
    ["raw"],
    ["settings"],
    ["render", "profile_generator"],
    ["export"],
    ["catalogue"],
    ["sheet", "presets", "updater"],
    ["sidebar"],
    ["cli"],
    ["app"],
]

# The one file at the top of src/: the entry point, above everything.
ROOT_MODULES = {"main": "main"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>')

# The widget kit and what it may include besides itself: util/ of the project, and
# these libraries by the first part of their include path; the standard library's
# headers have no suffix and no folder.
KIT = Path("sidebar/kit")
KIT_PROJECT_FOLDERS = {"util"}
KIT_LIBRARIES = re.compile(r"^(imgui[a-z_]*\.h|librsvg/.*|cairo[a-z_-]*\.h|fmt/.*)$")
STANDARD_HEADER = re.compile(r"^[a-z_0-9]+$")

COMMENT = re.compile(r"//.*$")
STAGES = Path("film_simulation/stages")
STAGE_MODULE = re.compile(r"^film_simulation/stages/([a-z_0-9]+)/\1_stage\.hpp$")
STAGE_SETTINGS = re.compile(r"^film_simulation/stages/[a-z_0-9]+/[a-z_0-9]+_settings\.hpp$")
# Folders of stages/ that hold no stage but what several stages share: the band code of
# the selective and colorize stages. Every stage folder may include them.
SHARED_STAGE_FOLDERS = {"bands"}
# The includes from one stage folder into another's own files that stand, each where a
# stage runs another's physics again: the scanner's analysis develops its film strip
# with the density stage's couplers and prints it through the enlarger's setup, and the
# enlarger reads the film's least density from the grain stage's stock record.
STAGE_CROSSINGS = {
    ("scanner", "film_simulation/stages/density/couplers.hpp"),
    ("scanner", "film_simulation/stages/enlarger/enlarger_stage.hpp"),
    ("enlarger", "film_simulation/stages/grain/granularity.hpp"),
}
# A declaration at a header's top level, the column the namespaces' bodies start at:
# a class or struct defined, a function or constant declared.
TOP_TYPE = re.compile(r"^(?:class|struct)\s+(\w+)\s*(?:final\s*)?[:{]")
TOP_FUNCTION = re.compile(r"^[A-Za-z][\w:<>,\s\*&]*?\b([A-Za-z_]\w*)\s*\(")
TOP_CONSTANT = re.compile(r"^(?:inline\s+)?(?:constexpr|const)\s+[\w:<>]+\s+(\w+)\s*[={]")


def rank_table():
    ranks = {}
    for level, folders in enumerate(LAYERS):
        for folder in folders:
            ranks[folder] = level
    ranks["main"] = len(LAYERS)
    return ranks


def folder_of(relative: Path) -> str | None:
    """The layer folder of a path below src/, or None for an unknown one."""
    if len(relative.parts) == 1:
        return ROOT_MODULES.get(relative.stem)
    return relative.parts[0]


def part_of(relative: Path) -> str:
    """The part of its folder a path below src/ is in: the sub-folder of the layer folder
    that holds it, or the layer folder itself for the files directly in it."""
    parts = relative.parts
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def stage_folder_of(relative: Path) -> str | None:
    """The stage folder a path below src/ is in (its name), or None outside one."""
    parts, depth = relative.parts, len(STAGES.parts)
    return parts[depth] if parts[:depth] == STAGES.parts and len(parts) > depth + 1 else None


def stage_fault(path: Path, number: int, stage: str, target: str) -> str | None:
    """Why an include of a file in the stage folder `stage` breaks the stage rule, or None."""
    included = Path(target)
    if included.parts[: len(STAGES.parts)] != STAGES.parts:
        return None  # the framework, or a lower layer the layer order judges
    there = stage_folder_of(included)
    if there is None:
        return (f"{path}:{number}: the stage folder '{stage}' includes '{target}', which is no stage's; "
                f"a stage folder includes the framework, its own folder and other stages' settings headers")
    if (there == stage or there in SHARED_STAGE_FOLDERS or STAGE_SETTINGS.match(target)
            or (stage, target) in STAGE_CROSSINGS):
        return None
    return (f"{path}:{number}: the stage folder '{stage}' includes '{target}' of the stage '{there}'; "
            f"a stage folder includes only the framework, its own folder and other stages' settings headers")


def top_level_names(header: Path) -> set[str]:
    """The names a header declares at its top level (unindented lines)."""
    names = set()
    for line in header.read_text(encoding="utf-8", errors="replace").splitlines():
        if not line or line[0] in " \t#/}" or line.startswith(("namespace", "using", "template")):
            continue
        for pattern in (TOP_TYPE, TOP_CONSTANT, TOP_FUNCTION):
            match = pattern.match(line)
            if match:
                names.add(match.group(1))
                break
    return names


def module_of(relative: Path) -> str:
    """The module a path below src/ belongs to: its header and source file are one."""
    return relative.with_suffix("").as_posix()


def reachable(steps: dict[str, dict[str, str]], start: str) -> set[str]:
    seen, todo = set(), [start]
    while todo:
        for there in steps.get(todo.pop(), {}):
            if there not in seen:
                seen.add(there)
                todo.append(there)
    return seen


def circle_through(steps: dict[str, dict[str, str]], start: str, within: set[str]) -> list[str]:
    """The shortest circle from `start` back to it over modules of `within`, as the
    modules it passes, `start` first."""
    came_from = {start: None}
    queue = [start]
    for here in queue:
        for there in sorted(steps.get(here, {})):
            if there == start:
                path = [here]
                while came_from[path[-1]] is not None:
                    path.append(came_from[path[-1]])
                return path[::-1]
            if there in within and there not in came_from:
                came_from[there] = here
                queue.append(there)
    return [start]


def module_circles(steps: dict[str, dict[str, str]]) -> list[str]:
    """The strongly connected groups of more than two modules of one folder, one fault a
    group. Two modules that include each other are one piece; a third in their circle,
    one-way or mutual (a hub with two partners), is refused."""
    faults, placed = [], set()
    for start in sorted(steps):
        if start in placed:
            continue
        ahead = reachable(steps, start)
        if start not in ahead:
            continue
        component = {m for m in ahead if start in reachable(steps, m)}
        placed |= component
        if len(component) <= 2:
            continue
        circle = circle_through(steps, start, component)
        pairs = list(zip(circle, circle[1:] + circle[:1]))
        steps_said = [f"'{a}' includes '{b}'" + (f" at {steps[a][b]}" if k else "")
                      for k, (a, b) in enumerate(pairs)]
        members = ", ".join(f"'{m}'" for m in sorted(component))
        faults.append(f"{steps[pairs[0][0]][pairs[0][1]]}: {', '.join(steps_said)}: "
                      f"an include circle between modules of one folder ({len(component)} modules: {members})")
    return faults


def sources(src: Path):
    for path in sorted(src.rglob("*")):
        if path.suffix in (".hpp", ".cpp", ".h", ".inl") and path.is_file():
            yield path


def kit_fault(path: Path, number: int, target: str, system: bool) -> str | None:
    if system:
        if STANDARD_HEADER.match(target) or KIT_LIBRARIES.match(target):
            return None
        return f"{path}:{number}: the widget kit includes <{target}>, a library it does not build on"
    included = Path(target)
    if included.parts[0] in KIT_PROJECT_FOLDERS or included.parts[: len(KIT.parts)] == KIT.parts:
        return None
    return f"{path}:{number}: the widget kit includes '{target}'; it includes only itself and util/"


def check(src: Path) -> list[str]:
    ranks = rank_table()
    faults = []
    # part -> part -> the first include that goes there, as "path:line"
    arrows: dict[str, dict[str, str]] = {}
    # module -> module of the same folder -> the first include that goes there
    steps: dict[str, dict[str, str]] = {}
    stage_names: dict[str, set[str]] = {}
    for path in sources(src):
        relative = path.relative_to(src)
        here = folder_of(relative)
        if here not in ranks:
            faults.append(f"{path}: folder '{here}' has no place in the layer order")
            continue
        in_kit = relative.parts[: len(KIT.parts)] == KIT.parts
        in_stage = stage_folder_of(relative)
        text = path.read_text(encoding="utf-8", errors="replace")
        stage_includes = []
        for number, line in enumerate(text.splitlines(), 1):
            system = SYSTEM_INCLUDE.match(line)
            if system and in_kit:
                fault = kit_fault(path, number, system.group(1), True)
                if fault:
                    faults.append(fault)
            match = INCLUDE.match(line)
            if not match:
                continue
            target = Path(match.group(1))
            if in_kit:
                fault = kit_fault(path, number, match.group(1), False)
                if fault:
                    faults.append(fault)
            there = folder_of(target)
            if there is None:
                continue
            if in_stage:
                fault = stage_fault(path, number, in_stage, match.group(1))
                if fault:
                    faults.append(fault)
            if there == here:
                if relative.parent == target.parent and module_of(relative) != module_of(target):
                    steps.setdefault(module_of(relative), {}).setdefault(module_of(target), f"{path}:{number}")
                if len(relative.parts) > 1 and part_of(relative) != part_of(target):
                    arrows.setdefault(part_of(relative), {}).setdefault(part_of(target), f"{path}:{number}")
                continue
            stage = STAGE_MODULE.match(match.group(1))
            if stage:
                stage_includes.append((number, match.group(1)))
            if there not in ranks:
                faults.append(f"{path}:{number}: folder '{here}' includes '{target}' of an unknown folder")
            elif ranks[there] > ranks[here]:
                faults.append(f"{path}:{number}: folder '{here}' includes '{target}' from a higher layer")
            elif ranks[there] == ranks[here]:
                faults.append(f"{path}:{number}: folder '{here}' includes '{target}' from a folder beside it")
        if stage_includes:
            body = "\n".join(COMMENT.sub("", line) for line in text.splitlines() if not INCLUDE.match(line))
            for number, target in stage_includes:
                module = src / target
                if target not in stage_names:
                    stage_names[target] = top_level_names(module) if module.is_file() else set()
                if not any(re.search(rf"\b{re.escape(n)}\b", body) for n in stage_names[target]):
                    faults.append(f"{path}:{number}: includes the stage module '{target}' and uses nothing it declares; "
                                  f"include '{target.removesuffix('_stage.hpp')}_settings.hpp'")
    for a in sorted(arrows):
        for b in sorted(arrows[a]):
            if a < b and a in arrows.get(b, {}):
                faults.append(f"{arrows[a][b]}: '{a}' includes '{b}', and '{b}' includes '{a}' at {arrows[b][a]}: "
                              f"an include circle between sub-folders")
    faults.extend(module_circles(steps))
    return faults


def main(argv: list[str]) -> int:
    src = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "src"
    if not src.is_dir():
        print(f"check_layers: no folder {src}", file=sys.stderr)
        return 2
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} include(s) against the layer order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
