"""One run of the configure module, without Ansible: under the applied
record's lock, whether to check or configure, what to record, and what to
report (docs/applied-record.md gives the order). The tool is an object with
run(arguments, data, secret, inherited) -> (exit status, answer) and
lacks_utf_8(); tool.Tool runs the real one."""
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import json

from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import (
    AppliedFile, AppliedFileError, hash_secret, secret_matches)
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.tool import ToolFailure

# The keys documented as always returned, on a failed task too.
ALWAYS = dict(command=None, exit_status=None, status=None, status_name=None, messages=[], record_warnings=[],
              explanation=None)
# The members of an explanation entry that the record keeps and compares.
ENTRY = ("position", "key", "shown", "value", "does", "password")
NOT_SHOWN = "***"


class RunFailure(Exception):
    """The run failed; result is what the task returns with the message."""

    def __init__(self, message, result):
        super(RunFailure, self).__init__(message)
        self.result = result


def warning_line(warning):
    """A warning about a record as the operator reads it: the key only in
    the tool's shown form, never as the input holds it."""
    position, shown, kind = warning.get("position"), warning.get("shown"), warning.get("kind")
    if position == 0:
        return "the declaration as a whole: %s" % kind
    if isinstance(shown, str) and shown:
        return "record %s (%s): %s" % (position, shown, kind)
    return "record %s: %s" % (position, kind)


def warning_lines(warnings, limit):
    """At most limit (the tool's shown_warnings_limit) lines, and one that counts the rest."""
    lines = [warning_line(warning) for warning in warnings[:limit]]
    if len(warnings) > limit:
        lines.append("... and %d more warnings (record_warnings holds them all)" % (len(warnings) - limit))
    return lines


def explanation_line(entry):
    """One record of the tool's explanation as its --explain shows it."""
    if not isinstance(entry, dict):
        return json.dumps(entry)
    shown, value = entry.get("shown"), entry.get("value")
    record = "(not shown)" if shown is None else "%s=%s" % (shown, NOT_SHOWN if value is None else value)
    return "record %s: %s: %s" % (entry.get("position"), record, entry.get("does"))


def password_marks(applied, given, same):
    """The password lines of --diff before and after: "***" where a password
    was applied or is given, marked when the given one is not the one applied."""
    before = NOT_SHOWN if applied else ""
    after = (NOT_SHOWN if same else NOT_SHOWN + " (changed)") if given else ""
    return before, after


def diff_text(declaration, password_mark):
    lines = [explanation_line(entry) for entry in declaration]
    if password_mark:
        lines.append("password: " + password_mark)
    return "".join(line + "\n" for line in lines)


def same_declaration(recorded, explanation):
    """Whether the record's declaration is the explanation, member by member
    (an engine that writes no verdict where the tool gives null agrees)."""
    def entries(declaration):
        return [dict((name, entry.get(name)) for name in ENTRY) if isinstance(entry, dict) else entry
                for entry in declaration]
    return entries(recorded) == entries(explanation)


def material(request, explanation):
    """What tells the secrets apart, by the tool's verdicts: the password's
    bytes, or, where the declaration holds records the tool shows not
    (the password, and what follows it), those records and the password."""
    declared = []
    for entry in explanation:
        position = entry.get("position")
        hidden = entry.get("password") == "exact" or (entry.get("key") is None and entry.get("password") is None)
        if hidden and type(position) is int and 1 <= position <= len(request.records):
            declared.append(request.records[position - 1])
    if not declared:
        return request.password_bytes
    return json.dumps(declared + ([request.password] if request.password is not None else [])).encode(
        "utf-8", "surrogatepass")


def _broken(answer):
    """What the answer of an exit status 0 or 1 lacks of the tool's JSON contract, or None."""
    if type(answer.get("status")) is not int:
        return "no status"
    explanation = answer.get("explanation")
    if not isinstance(explanation, list) or not all(isinstance(entry, dict) for entry in explanation):
        return "no explanation of the records, so what it applies cannot be told"
    if not isinstance(answer.get("warnings"), list) or not all(isinstance(warning, dict)
                                                               for warning in answer["warnings"]):
        return "no list of warnings"
    limit = answer.get("shown_warnings_limit")
    if type(limit) is not int or limit < 0:
        return "no shown_warnings_limit"
    return None


class _Run(object):
    def __init__(self, request, tool, warn):
        self.request, self.tool, self.warn = request, tool, warn
        self.result = dict(ALWAYS, changed=False)
        self.warned = False

    def fail(self, message, **changes):
        raise RunFailure(message, dict(self.result, **changes))

    def ask(self, command, lock):
        """The tool's explanation of the declaration, from its answer to command."""
        try:
            rc, answer = self.tool.run([command] + self.request.options, self.request.data, self.request.secret,
                                       () if lock is None else (lock,))
        except ToolFailure as failure:
            self.fail(str(failure), command=command, exit_status=failure.exit_status)
        messages = answer.get("messages")
        self.result.update(command=command, exit_status=rc, status=answer.get("status"),
                           status_name=answer.get("status_name"),
                           messages=messages if isinstance(messages, list) else [],
                           record_warnings=answer.get("warnings") if isinstance(answer.get("warnings"), list) else [],
                           explanation=answer.get("explanation"))
        # Exit statuses 2 to 5: the tool itself refused (with --strict,
        # warnings about the records); the library then ran nothing.
        if rc not in (0, 1):
            if rc == 2 and self.tool.lacks_utf_8():
                self.fail("the installed cvclientcfg tool lacks --utf-8, which this collection passes; nothing was "
                          "configured")
            self.fail("cvclientcfg %s: %s" % (command, answer.get("error") or "refused (exit status %d)" % rc))
        broken = _broken(answer)
        if broken is not None:
            self.fail("cvclientcfg %s: exit status %d, but its answer holds %s" % (command, rc, broken))
        if not self.warned:
            self.warned = True
            for line in warning_lines(answer["warnings"], answer["shown_warnings_limit"]):
                self.warn(line)
        return answer["explanation"]

    def fail_unless_allowed(self):
        status, request = self.result["status"], self.request
        if status != 0 and status not in request.numbers and self.result["status_name"] not in request.names:
            self.fail("cvclientcfg %s gave status %d (%s), which is not allowed"
                      % (self.result["command"], status, self.result["status_name"]))

    def show_diff(self, record, explanation, same_secret):
        if self.request.diff:
            before, after = password_marks(record is not None and record.get("password") is not None,
                                           material(self.request, explanation) is not None, same_secret)
            path = self.request.applied_file
            self.result["diff"] = dict(before=diff_text(record["declaration"] if record else [], before),
                                       after=diff_text(explanation, after), before_header=path, after_header=path)

    def configure(self, applied):
        """Configures with the record gone and the lock inherited, and records what was applied."""
        # Gone before the configure starts, so that whatever becomes of it,
        # the next run configures again unless it is recorded.
        applied.remove()
        explanation = self.ask("configure", applied.lock_descriptor)
        self.result["changed"] = True
        return explanation

    def record(self, applied, explanation):
        self.fail_unless_allowed()
        applied.write(explanation, hash_secret(material(self.request, explanation)))

    def decide(self, applied):
        request, record = self.request, applied.record
        if not request.check_mode and not request.strict and (request.reapply or record is None):
            # It configures whatever the check would answer, and the
            # configure's answer explains the records as the check's does:
            # one run of the tool, and the password's hash only checked
            # where the diff shows it. Strict needs the check, whose refusal
            # leaves the record as it is.
            explanation = self.configure(applied)
            self.show_diff(record, explanation, request.diff and record is not None
                           and secret_matches(record["password"], material(request, explanation)))
            self.record(applied, explanation)
            return
        explanation = self.ask("check", applied.lock_descriptor)
        # The slow hash only where the declarations agree (or the diff shows
        # whether the password changed).
        same = record is not None and same_declaration(record["declaration"], explanation)
        same_secret = (same or request.diff) and record is not None \
            and secret_matches(record["password"], material(request, explanation))
        changed = request.reapply or not (same and same_secret)
        self.show_diff(record, explanation, same_secret)
        if changed and not request.check_mode:
            self.record(applied, self.configure(applied))
        else:
            self.result["changed"] = changed
            self.fail_unless_allowed()


def execute(request, tool, warn):
    """Runs the module's decision; returns the task's result, or raises
    RunFailure. warn(line) shows a warning to the operator."""
    run = _Run(request, tool, warn)
    try:
        applied = AppliedFile(request.applied_file, request.check_mode)
    except AppliedFileError as error:
        run.fail("%s; nothing was configured" % error)
    try:
        if not request.check_mode:
            applied.remove_leftovers()
        run.decide(applied)
    except AppliedFileError as error:
        run.fail(("configured, but %s" if run.result["changed"] else "%s") % error)
    finally:
        applied.close()
    return run.result
