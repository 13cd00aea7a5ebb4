#!/usr/bin/python3
"""Walks a command-line program's own --help, subcommand by subcommand, and
writes its bash completion or the COMMANDS section of its manual page, so
neither can drift from the program.

Usage: cli_reference.py completion|manual PROGRAM OUTPUT
"""
import re
import subprocess
import sys
from dataclasses import dataclass, field

# An entry line: two spaces, then the option or subcommand, then its text.
ENTRY = re.compile(r"^  (\S.*?)(?:\s{2,}(\S.*))?$")
# What CLI11 adds after an option's names and value: the options it
# excludes or needs. They are no names of the option.
RELATIONS = re.compile(r"\s+((?:Excludes|Needs):.*)$")


@dataclass
class Command:
    path: list
    summary: str = ""
    usage: str = ""
    options: list = field(default_factory=list)  # (flags, text)
    positionals: list = field(default_factory=list)
    children: list = field(default_factory=list)


def help_text(program, path):
    result = subprocess.run([program, *path, "--help"], capture_output=True, text=True,
                            env={"LANG": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    if result.returncode != 0:
        sys.exit(f"{program} {' '.join(path)} --help failed: {result.stderr.strip()}")
    return result.stdout


def parse(program, path):
    command = Command(path)
    section = None
    subcommands = []
    entries = {"Options:": command.options, "Positionals:": command.positionals}
    relations = {}  # (section, entry) -> its "Excludes: ..."
    for line in help_text(program, path).splitlines():
        if not line.strip():
            continue
        if line.startswith("Usage:"):
            command.usage = line[len("Usage:"):].strip().split(" ", 1)[-1]
        elif not line.startswith(" "):
            section = line.strip()
            if section not in entries and section != "Subcommands:" and not command.summary:
                command.summary = section
        elif (m := ENTRY.match(line)) and section in entries:
            flags, relation = m.group(1), RELATIONS.search(m.group(1))
            if relation:
                flags = flags[:relation.start()]
                relations[(section, len(entries[section]))] = relation.group(1)
            entries[section].append((flags, m.group(2) or ""))
        elif m and section == "Subcommands:":
            subcommands.append(m.group(1))
        elif line.startswith("   ") and section in entries and entries[section]:
            flags, text = entries[section][-1]  # a wrapped description
            entries[section][-1] = (flags, f"{text} {line.strip()}")
    for (section, i), relation in relations.items():
        flags, text = entries[section][i]
        entries[section][i] = (flags, f"{text} ({relation})".strip())
    command.children = [parse(program, path + [name]) for name in subcommands]
    return command


def walk(command):
    yield command
    for child in command.children:
        yield from walk(child)


def option_names(command):
    names = []
    for flags, _ in command.options:
        names += [n for n in re.split(r"[ ,]", flags) if n.startswith("-") and n not in names]
    return names


def key(command):
    # Bash refuses an empty key: the program itself is "@".
    return " ".join(["@"] + command.path)


def completion(program_name, root):
    function = "_" + re.sub(r"\W", "_", program_name)
    lines = [f"# bash completion for {program_name}, generated from its --help.",
             f"declare -gA {function}_subcommands=(", ]
    for c in walk(root):
        lines.append(f'  ["{key(c)}"]="{" ".join(k.path[-1] for k in c.children)}"')
    lines += [")", f"declare -gA {function}_options=("]
    for c in walk(root):
        lines.append(f'  ["{key(c)}"]="{" ".join(option_names(c))}"')
    lines += [")", f"""{function}() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}} path=@ word i
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${{COMP_WORDS[i]}}
    [[ " ${{{function}_subcommands[$path]}} " == *" $word "* ]] && path="$path $word"
  done
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${{{function}_options[$path]}}" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "${{{function}_subcommands[$path]}}" -- "$cur"))
  fi
}}
# Nothing matched (a value, a file): fall back to file names.
complete -o default -F {function} {program_name}
"""]
    return "\n".join(lines)


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return ("\\&" + text) if text.startswith((".", "'")) else text


def manual(root):
    # help2man --include: sections in [brackets], roff below.
    lines = ["[COMMANDS]"]
    for c in walk(root):
        if not c.path or c.children:
            continue
        lines += [".TP", f"\\fB{roff(' '.join(c.path))}\\fR", roff(c.summary)]
        entries = c.positionals + [o for o in c.options if not o[0].startswith("-h,")]
        if entries:
            lines.append(".RS")
            for flags, text in entries:
                lines += [".TP", f"\\fB{roff(flags)}\\fR", roff(text)]
            lines.append(".RE")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("completion", "manual"):
        sys.exit(__doc__)
    kind, program, output = sys.argv[1:]
    root = parse(program, [])
    name = program.rsplit("/", 1)[-1]
    text = completion(name, root) if kind == "completion" else manual(root)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
