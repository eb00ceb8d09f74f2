#!/usr/bin/env python3
"""Writes the shell script that follows one guide's commands as written.

Run: extract.py NAME GUIDE.md [GUIDE.md ...]
A guide marks what a new user runs on a clean host with a comment on the
line before a fenced block:

    <!-- clean host: NAME -->              the block's commands, run as written
    <!-- clean host: NAME typed -->        the same, what the person types at them
                                           the line in $CLEAN_HOST_TYPED, then the end
    <!-- clean host: NAME file PATH -->    the block is the file PATH the user writes

The script runs the marked blocks of NAME in the order of the guides given
and, within a guide, in the order they stand, stopping at the first command
that fails. Two changes are made to the text: a vault password asked at a
prompt (--ask-vault-pass) is read from the file that
$CLEAN_HOST_VAULT_PASSWORD_FILE names, since no person is at the prompt;
and a command that shows its exit status (`COMMAND; echo "exit $?"`) is
run as `COMMAND && echo "exit 0" || echo "exit $?"`, which shows the same
and does not end the script where the status is not 0.
Exits nonzero, saying why, when no block of NAME is marked.
"""
import re
import shlex
import sys

MARKED = re.compile(
    r"^<!-- clean host: (?P<name>[a-z0-9-]+)(?: file (?P<path>\S+)| (?P<typed>typed))? -->\n"
    r"```(?P<language>[a-z]*)\n(?P<body>.*?)^```\n",
    re.DOTALL | re.MULTILINE)
PROMPTS = ((re.compile(r"--ask-vault-pass\b"), '--vault-password-file "$CLEAN_HOST_VAULT_PASSWORD_FILE"'),
           (re.compile(r'^(?P<command>.+); echo "exit \$\?"$', re.MULTILINE),
            r'\g<command> && echo "exit 0" || echo "exit $?"'))


def script_of(name, guides):
    parts = ["set -euo pipefail"]
    count = 0
    for guide in guides:
        with open(guide, encoding="utf-8") as guide_file:
            text = guide_file.read()
        for match in MARKED.finditer(text):
            if match.group("name") != name:
                continue
            count += 1
            line = text.count("\n", 0, match.start()) + 2
            where = "%s:%d" % (guide, line)
            body = match.group("body")
            if match.group("path"):
                path = match.group("path")
                parts.append("echo %s" % shlex.quote("clean host: %s writes %s" % (where, path)))
                parts.append("mkdir -p \"$(dirname %s)\"" % shlex.quote(path))
                parts.append("cat >%s <<'CLEAN_HOST_BLOCK'\n%sCLEAN_HOST_BLOCK" % (shlex.quote(path), body))
            elif match.group("language") in ("sh", "console", "bash"):
                for pattern, replacement in PROMPTS:
                    body = pattern.sub(replacement, body)
                parts.append("echo %s" % shlex.quote("clean host: %s runs its commands" % where))
                if match.group("typed"):
                    body = "{\n%s\n} < <(printf '%%s\\n' \"$CLEAN_HOST_TYPED\")\n" % body.rstrip("\n")
                parts.append(body.rstrip("\n"))
            else:
                raise SystemExit("%s: a block to run must be ```sh, not ```%s" % (where, match.group("language")))
    if count == 0:
        raise SystemExit("no block of the guides %s is marked '<!-- clean host: %s -->'" % (" ".join(guides), name))
    return "\n".join(parts) + "\n"


def main(arguments):
    if len(arguments) < 2:
        raise SystemExit("usage: extract.py NAME GUIDE.md [GUIDE.md ...]")
    sys.stdout.write(script_of(arguments[0], arguments[1:]))


if __name__ == "__main__":
    main(sys.argv[1:])
