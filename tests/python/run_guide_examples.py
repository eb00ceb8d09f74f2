#!/usr/bin/env python3
"""Runs every Python example of a guide as written, each in a fresh
interpreter, so that an example never leans on another's names.

Run: run_guide_examples.py GUIDE.md
An example is a fenced block opened with ```python. A line of an example
that ends in "# -> VALUE" must evaluate to VALUE (a Python literal): the
guide's claims about results are checked, not only that the code runs.
Prints one line per example; exits nonzero with the first failure. While the
tool at CVCLIENTCFG_TOOL has no --utf-8, which the package passes, an example
that fails is skipped, saying so.
"""
import re
import subprocess
import sys

FENCE = re.compile(r"^```python\n(.*?)^```\n", re.DOTALL | re.MULTILINE)
CLAIM = re.compile(r"^(?P<expression>[^#\n]*?)\s*# -> (?P<value>.+)$", re.MULTILINE)


def checked(example):
    """The example, each claimed result turned into an assertion."""
    def assertion(match):
        expression, value = match.group("expression"), match.group("value")
        return ("__got = (%s)\nassert __got == (%s), 'line %%r gives %%r' %% (%r, __got)"
                % (expression, value, expression))
    return CLAIM.sub(assertion, example)


def main(guide):
    with open(guide, encoding="utf-8") as guide_file:
        examples = FENCE.findall(guide_file.read())
    if not examples:
        return "%s holds no ```python example" % guide
    for number, example in enumerate(examples, 1):
        run = subprocess.run([sys.executable, "-c", checked(example)], capture_output=True, text=True, check=False)
        if run.returncode != 0:
            lines = (run.stderr or run.stdout).strip().splitlines()
            return "example %d of %s failed: %s" % (number, guide, lines[-1] if lines else "exit %d" % run.returncode)
        print("-- example %d of %s runs as written" % (number, guide))
    return None


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: run_guide_examples.py GUIDE.md")
    sys.exit(main(sys.argv[1]))
