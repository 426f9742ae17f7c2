#!/usr/bin/env python3
"""Writes the ondrel-cli(1) manual page from the help texts the program itself prints, so the
page and `ondrel-cli --help` cannot say different things. The commands are taken from the
"Commands:" list of the main help, and each command's own help becomes its section.

    make-manpage.py --cli build/ondrel-cli --version 0.13.0 --date 2026-12-17 --output ondrel-cli.1.gz

An output name ending in .gz is compressed the way Debian wants manual pages (best
compression, no name or time stamp in the header), so the result is the same on every run.
"""
import argparse
import gzip
import re
import subprocess
import sys

# A term and its description, separated by at least two spaces ("--json    one JSON object").
ENTRY = re.compile(r"^( *)(\S(?:.*?\S)?) {2,}(\S.*)$")


def help_text(cli, words):
    result = subprocess.run([cli, *words, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, check=False)
    if result.returncode != 0 or not result.stdout.strip():
        sys.exit("make-manpage: '%s' failed: %s" % (" ".join([cli, *words, "--help"]), result.stderr.strip()))
    return result.stdout


def blocks(text):
    """The help text as lists of lines separated by blank lines."""
    current = []
    for line in text.splitlines():
        if line.strip():
            current.append(line.rstrip())
        elif current:
            yield current
            current = []
    if current:
        yield current


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def entries(lines):
    """[(term, description)] when every line is an entry or the continuation of one, else None.
    A line indented to the description column continues the entry above it."""
    result = []
    column = None
    for line in lines:
        match = ENTRY.match(line)
        if result and indent_of(line) >= column:
            result[-1][1] += " " + line.strip()
        elif match:
            result.append([match.group(2), match.group(3)])
            column = len(line) - len(match.group(3))
        else:
            return None
    return result or None


def parse(text):
    """Turns one help text into (usage, [parts]); a part is ("para", text), ("list", title,
    entries) or ("example", title, lines)."""
    usage = None
    parts = []
    for block in blocks(text):
        if block[0].startswith("Usage: "):
            usage = " ".join(line.strip() for line in block)[len("Usage: "):]
            continue
        title = None
        body = block
        if block[0].endswith(":") and indent_of(block[0]) == 0 and len(block) > 1 and "  " not in block[0]:
            title, body = block[0][:-1], block[1:]
        listed = entries(body)
        if title and title.lower().startswith("example"):
            parts.append(("example", title, [line.strip() for line in body]))
        elif listed is not None:
            parts.append(("list", title, listed))
        else:
            if title:
                body = block
            parts.append(("para", " ".join(line.strip() for line in body)))
    if usage is None:
        sys.exit("make-manpage: a help text has no 'Usage:' line")
    return usage, parts


def escape(text):
    # Every dash is a minus sign, so options and names stay copyable from the page.
    return text.replace("\\", "\\e").replace("-", "\\-")


# An option ("--large", "-q") where it starts a word, and a placeholder ("PATH", "KIND").
OPTION = r"(?<![\w-])(--?[a-z][a-z-]*)"
PLACEHOLDER = r"\b([A-Z]{2,})\b"


def highlight(text, pattern):
    """Options in bold and, when the pattern has them, placeholders in italics."""
    out = []
    pos = 0
    for match in re.finditer(pattern, text):
        out.append(escape(text[pos:match.start()]))
        if match.group(1):
            out.append("\\fB" + escape(match.group(1)) + "\\fR")
        else:
            out.append("\\fI" + match.group(2) + "\\fR")
        pos = match.end()
    out.append(escape(text[pos:]))
    return "".join(out)


def guarded(text):
    """Safe from being read as a request."""
    return "\\&" + text if text.startswith((".", "'")) else text


def line(text):
    """One line of running text with its options in bold."""
    return guarded(highlight(text, OPTION))


def term(text):
    return highlight(text, OPTION + "|" + PLACEHOLDER)


def synopsis(usage):
    words = usage.split(" ", 1)
    rest = words[1] if len(words) > 1 else ""
    return ".SY %s\n%s\n.YS" % (escape(words[0]), term(rest))


def render_parts(parts, out):
    for part in parts:
        if part[0] == "para":
            out.append(".PP")
            out.append(line(part[1]))
        elif part[0] == "list":
            if part[1]:
                out.append(".PP")
                out.append(line(part[1] + ":"))
            for name, description in part[2]:
                out.append(".TP")
                out.append(term(name))
                out.append(line(description))
        else:
            out.append(".PP")
            out.append(line(part[1] + ":"))
            out.append(".PP")
            out.append(".RS 4")
            out.append(".EX")
            out.extend(guarded(escape(example)) for example in part[2])
            out.append(".EE")
            out.append(".RE")


def commands_of(parts):
    """The command words from the main help's "Commands:" list ("clean caches", "status")."""
    for part in parts:
        if part[0] == "list" and part[1] == "Commands":
            found = []
            for name, _ in part[2]:
                words = [w for w in name.split(" ") if re.fullmatch(r"[a-z]+", w)]
                found.append(words)
            return found
    sys.exit("make-manpage: the main help has no 'Commands:' list")


def page(cli, version, date):
    main_usage, main_parts = parse(help_text(cli, []))
    summary = next((p[1] for p in main_parts if p[0] == "para"), None)
    if summary is None:
        sys.exit("make-manpage: the main help has no description")
    first_sentence = summary.split(". ")[0].rstrip(".")
    whatis = first_sentence[0].lower() + first_sentence[1:]

    commands = [(words, *parse(help_text(cli, words))) for words in commands_of(main_parts)]

    out = [
        '.TH ONDREL\\-CLI 1 "%s" "ondrel\\-cli %s" "User Commands"' % (date, version),
        ".SH NAME",
        "ondrel\\-cli \\- " + escape(whatis),
        ".SH SYNOPSIS",
        synopsis(main_usage),
    ]
    for _, usage, _ in commands:
        out.append(synopsis(usage))

    description, options, exit_status = [], [], None
    for part in main_parts:
        if part[0] == "list" and part[1] == "Commands":
            continue  # each command has its own section below
        if part[0] == "list" and part[1].lower().startswith("options"):
            options.append(part)
        elif part[0] == "para" and part[1].startswith("Exit codes:"):
            exit_status = part[1][len("Exit codes:"):].strip()
        else:
            description.append(part)

    out.append(".SH DESCRIPTION")
    render_parts(description, out)
    out.append(".SH COMMANDS")
    for words, usage, parts in commands:
        out.append('.SS "%s"' % escape(" ".join(words)).replace('"', "\\(dq"))
        out.append(synopsis(usage))
        render_parts(parts, out)
    out.append(".SH OPTIONS")
    render_parts([("list", None, p[2]) for p in options], out)
    if exit_status:
        out.append(".SH EXIT STATUS")
        out.append(line(exit_status[0].upper() + exit_status[1:]))
    out.extend([
        ".SH FILES",
        ".TP",
        ".I $XDG_DATA_HOME/Ondrel/preferences.json",
        "The cleaned-up totals and preferences shared with the Ondrel application.",
        ".TP",
        ".I $XDG_DATA_HOME/Ondrel/desktop\\-v1.json",
        "The saved folders and the last scans.",
        ".PP",
        "Without XDG_DATA_HOME the folder is",
        ".IR ~/.local/share/Ondrel .",
        ".SH SEE ALSO",
        ".BR ondrel (1)",
    ])
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True, help="the built ondrel-cli")
    parser.add_argument("--version", required=True)
    parser.add_argument("--date", required=True, help="the date in the page's header, YYYY-MM-DD")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    data = page(args.cli, args.version, args.date).encode("utf-8")
    if args.output.endswith(".gz"):
        data = gzip.compress(data, compresslevel=9, mtime=0)
    with open(args.output, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
