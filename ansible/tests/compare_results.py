"""Compares what the configure module returned on each host of a playbook run
with the tool's own answer to the same declaration.

Run: compare_results.py TOOL WORK
WORK holds inventory.json (ansible-inventory --list of the run) and
hosts/<host>/configure.json (each module's result and its declaration and
force, saved by the playbook: a mapping there keeps the order the module
got, which the inventory's listing sorts).
Prints one line when every host agrees; exits nonzero with one line naming
the first difference.
"""
import json
import subprocess
import sys

# The module's result fields and the tool's JSON fields they must equal.
COMPARED = (("status", "status"), ("status_name", "status_name"),
            ("messages", "messages"), ("record_warnings", "warnings"), ("explanation", "explanation"))


def tool_input(arguments):
    """The tool's arguments and standard input (UTF-8, with --utf-8) for a
    host's declaration, as the module passes it."""
    declaration = arguments["declaration"]
    force = ["--force"] if arguments["force"] else []
    if isinstance(declaration, dict):
        return ["--records", "-"] + force, "".join("%s=%s\n" % item for item in declaration.items())
    return ["--file", "-"] + force, declaration + "\n"


def main(tool, work):
    with open(work + "/inventory.json", encoding="utf-8") as inventory_file:
        inventory = json.load(inventory_file)
    hosts = inventory["_meta"]["hostvars"]
    for host in hosts:
        with open("%s/hosts/%s/configure.json" % (work, host), encoding="utf-8") as result_file:
            got = json.load(result_file)
        arguments, text = tool_input(got)
        got = got["result"]
        run = subprocess.run([tool, "--json", "--utf-8", "configure"] + arguments, input=text.encode("utf-8"),
                             capture_output=True, check=False)
        expected = json.loads(run.stdout)
        for mine, theirs in COMPARED:
            if got[mine] != expected[theirs]:
                return "%s: %s is %r, the tool says %r" % (host, mine, got[mine], expected[theirs])
    print("-- the module's results on %d hosts are the tool's" % len(hosts))
    return None


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: compare_results.py TOOL WORK")
    sys.exit(main(sys.argv[1], sys.argv[2]))
