#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

DOCUMENTATION = r"""
---
module: configure
short_description: Apply a libcvclientcfg declaration on the managed host
description:
  - Applies a declaration with the C(cvclientcfg) tool installed on the managed
    host and returns the status, its name, the message lines and the tool's
    warnings about the records.
  - A run first asks the tool what the declaration does
    (C(cvclientcfg --json check), whose answer explains every record), which
    configures nothing. When that effective declaration and the password are
    those last applied on the host (recorded in C(applied_file)), nothing is
    configured and the task reports no change; otherwise it runs
    C(cvclientcfg --json configure) and records what it applied. An answer
    of the tool without that explanation fails the task.
  - Where nothing was applied yet, or with C(reapply), it configures at once
    (without C(strict) and out of check mode), since the configure's answer
    explains the records as the check's would.
  - In check mode it reports whether a real run would configure, and neither
    configures nor writes anything. A host without the tool yet (a preview
    before the install role has run for real) has nothing to ask, so the task
    is skipped.
  - The task fails for a nonzero status unless the status is listed in
    C(allowed_statuses).
version_added: "1.1.0"
author: libcvclientcfg developers (@corvane)
options:
  declaration:
    description:
      - A declaration string, whose first character is the record separator
        (C(;FILESYSTEM=STANDARD;CVUSER_NAME=operator)), or a mapping of keys to
        values, which the tool joins with a separator that occurs in none.
      - Mapping values may be strings or numbers; no key or value may hold a
        line end.
      - A declaration without records (C(""), C({}), C(";")) is refused.
    type: raw
    required: true
  password:
    description:
      - The service account's password, added as the record C(CVUSER_PWD), last.
      - It reaches the tool through a pipe of its own, never on a command
        line, and is never logged or returned; C(applied_file) keeps only a
        salted scrypt hash of it.
      - An empty password (C(""), as an unset variable with a default gives
        it) is refused before anything runs; leave the option out to give
        none.
    type: str
  force:
    description:
      - Configure even after a failed pre-check. The tool adds the record
        C(FORCE_CONFIGURE=YES) (C(cvclientcfg --force)), joining the records
        again with another separator when the declaration's occurs in it.
    type: bool
    default: false
  reapply:
    description:
      - Configure even when the effective declaration and the password are
        those last applied.
    type: bool
    default: false
  strict:
    description:
      - Fail, and configure nothing, when the tool finds warnings about the
        records (unknown keys, records without effect, overridden records...).
    type: bool
    default: false
  allowed_statuses:
    description:
      - Nonzero statuses that do not fail the task, as numbers from 0 to
        18446744073709551615 (C(2), also as the string C("2"), blanks around
        it allowed, as templated values arrive) or names (C(agent_failed),
        C(account_incomplete), C(missing_group), C(invalid_argument),
        C(invalid_encoding), C(other)). An unknown name, a negative number and
        a boolean (a templated C(true) is no status 1) are refused. Status 0
        never fails the task.
    type: list
    elements: raw
    default: []
  applied_file:
    description:
      - Where the module records what it last applied on the host (the
        project's Puppet module reads and writes the same record). Folders
        made for it are mode 0700 whatever the umask; the file is mode 0600,
        replaced in one step, under a lock on the file C(<applied_file>.lock)
        held from reading the record to writing it, so that two runs at once
        record the one configured last.
      - It is trusted as sudo trusts its files. The file and every folder on
        its path must belong to root or to the module's user and be writable
        by nobody else (a folder writable by all is accepted only when it is
        root's and sticky, as C(/tmp)); otherwise the task fails and
        configures nothing.
      - Anything at the path that is not a record of the module (JSON of
        another shape, a file that is not JSON, a FIFO, a folder, a symbolic
        link) is never overwritten; the task fails and leaves it as it is.
      - A configure whose status is not allowed removes the record, so that
        the next run configures again.
    type: path
    default: /var/lib/cvclientcfg/applied.json
  executable:
    description:
      - The tool, a name looked up on C(PATH) or a path.
    type: str
    default: cvclientcfg
attributes:
  check_mode:
    support: full
    description: Reports the change a real run would make; configures nothing and writes nothing.
  diff_mode:
    support: full
    description: Shows the effective declaration last applied and the one to apply, the password as C(***).
notes:
  - Requires the cvclientcfg tool and library on the managed host; the role
    C(corvane.cvclientcfg.install) installs them.
  - The declaration reaches the tool on standard input, the password through
    a pipe of its own, both in the encoding the tool reports for the host's
    locale (text other than ASCII costs one more run of the tool, which asks
    it).
  - Give the password with C(password), never as a C(CVUSER_PWD) record of
    C(declaration), since Ansible logs the other arguments on the managed
    host. Such a record, and one whose key begins as the password's does in
    any letter case (C(CVUSER_PWD:secret=), C(cvuser_pwd x=)), is warned
    about and masked in what the module returns.
"""

EXAMPLES = r"""
- name: Enable the file-system agent
  corvane.cvclientcfg.configure:
    declaration: ";FILESYSTEM=STANDARD"

- name: Set the service account; an incomplete account does not fail the play
  corvane.cvclientcfg.configure:
    declaration:
      FILESYSTEM: STANDARD
      CVUSER_DOMAIN: CORP
      CVUSER_NAME: operator
    password: "{{ vault_cvuser_password }}"
    allowed_statuses: [account_incomplete]
  register: client

- name: Refuse declarations with unknown or overridden keys
  corvane.cvclientcfg.configure:
    declaration: ";FILESYSTEM=STANDARD"
    strict: true
"""

RETURN = r"""
command:
  description: >-
    The tool's last command: C(configure), or C(check) when nothing was to be
    configured, in check mode and when the check refused the declaration;
    null when the tool did not run.
  returned: always
  type: str
  sample: configure
exit_status:
  description: >-
    The tool's exit status (0 for status 0, 1 for another status, 5 for
    warnings with C(strict)); null when the tool did not run.
  returned: always
  type: int
  sample: 0
status:
  description: The library's exact status; null when the library did not run.
  returned: always
  type: int
  sample: 0
status_name:
  description: >-
    The status's name as the tool gives it: ok, agent_failed,
    account_incomplete, missing_group, invalid_argument, invalid_encoding or
    other; null with a null status.
  returned: always
  type: str
  sample: ok
messages:
  description: The library's message lines, without line ends.
  returned: always
  type: list
  elements: str
  sample: ["WARN:CLIENTCFG:CVUSER_PWD_MISSING"]
record_warnings:
  description:
    - The tool's warnings about the records, all of them; the first 20 are
      also shown as Ansible warnings (the C(warnings) of the result), and
      one more line counts the rest.
  returned: always
  type: list
  elements: dict
  contains:
    position:
      description: The record's number, from 1.
      type: int
    key:
      description: The record's exact key; empty where the tool shows none.
      type: str
    shown:
      description: The key as the tool shows it, control and invisible characters escaped; the Ansible warnings show this form.
      type: str
    kind:
      description: >-
        What the tool found, for example unknown_key, no_effect, no_equals,
        overridden, blanks_around_key or mistyped_password (a record that
        begins as the password's does, never shown).
      type: str
  sample: [{"position": 2, "key": "FILESYSTEMS", "shown": "FILESYSTEMS", "kind": "unknown_key"}]
explanation:
  description:
    - The tool's explanation of the effective declaration, one entry a
      record in order, as C(applied_file) records it; null when the tool did
      not check the declaration.
  returned: always
  type: list
  elements: dict
  contains:
    position:
      description: The record's number, from 1.
      type: int
    key:
      description: The exact key; null where the record is not shown.
      type: str
    shown:
      description: The key as the tool shows it; null where the record is not shown.
      type: str
    value:
      description: The value as the tool shows it, C(***) for the password and every value not shown; null where the record is not shown.
      type: str
    does:
      description: What the record does.
      type: str
  sample: [{"position": 1, "key": "FILESYSTEM", "shown": "FILESYSTEM", "value": "STANDARD", "does": "enables agent 1 (FSSTANDARD)"}]
"""

import json
import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import (
    AppliedFile, AppliedFileError, hash_secret, secret_matches)
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.tool import (
    ToolFailure, find_executable, run_json, tool_codec)

PASSWORD_KEY = "CVUSER_PWD"
# The names allowed_statuses accepts besides numbers: the library's names
# (getStatusName), which the tool gives as status_name; the collection's
# tests hold this table to the library's answer.
STATUS_NAMES = ("ok", "agent_failed", "account_incomplete", "missing_group",
                "invalid_argument", "invalid_encoding", "other")
# The library's statuses are unsigned long.
STATUS_MAXIMUM = 2 ** 64 - 1
# As many warnings as the tool itself prints; one more line counts the rest,
# which stay in record_warnings.
WARNING_LINES = 20


class ConfigureModule(AnsibleModule):
    """Every failure, the module's own and Ansible's refusal of its options
    included, carries the keys documented as always returned, so that a
    playbook may test them on a failed task too."""

    ALWAYS = dict(command=None, exit_status=None, status=None, status_name=None,
                  messages=[], record_warnings=[], explanation=None)

    def fail_json(self, msg, **kwargs):
        result = dict(self.ALWAYS, changed=False)
        result.update(kwargs)
        super(ConfigureModule, self).fail_json(msg=msg, **result)


def as_line_input(text):
    """The text as the tool reads it from a file: it removes one final "\\n" or
    "\\r\\n", so one "\\n" is added, except after a final "\\r", which would
    turn into a "\\r\\n" and be removed with it."""
    return text if text.endswith("\r") else text + "\n"


def mapping_records(module, declaration):
    lines = []
    for key, value in declaration.items():
        if isinstance(value, bool) or not isinstance(value, (str, int, float)):
            module.fail_json(msg="declaration: the value of %s is no string or number" % key)
        key, value = str(key), str(value)
        if "=" in key:
            module.fail_json(msg="declaration: the key %s holds '=', which would end the key there" % key)
        if any(end in key + value for end in "\r\n"):
            module.fail_json(msg="declaration: the record %s holds a line end; give the declaration as a string"
                             % key)
        lines.append(key + "=" + value + "\n")
    return "".join(lines)


def tool_input(module, declaration):
    """The tool's input options and the text for its standard input."""
    # The tool adds the record, with a separator that occurs in none.
    force = ["--force"] if module.params["force"] else []
    if isinstance(declaration, dict):
        if not declaration:
            module.fail_json(msg="declaration: the mapping holds no record")
        return ["--records", "-"] + force, mapping_records(module, declaration)
    if not isinstance(declaration, str):
        module.fail_json(msg="declaration must be a string or a mapping")
    if declaration.strip(declaration[:1]) == "":
        module.fail_json(msg="declaration: %r holds no record" % declaration)
    return ["--file", "-"] + force, as_line_input(declaration)


def password_like(key):
    """Whether a record's key is the password's, or begins as it does in any
    letter case and with blanks around it: CVUSER_PWD:secret= is a
    password typed wrongly, and as secret as one typed right."""
    return key.strip()[:len(PASSWORD_KEY)].upper() == PASSWORD_KEY


def declared_secrets(module):
    """What may be a password written into the declaration instead of given
    as `password`: (texts to hide wherever they appear, texts that tell
    whether they changed).

    What follows a password-like key's first ten characters may be the
    password: in a string up to the end, since a password may hold the
    separator, and up to the record's end; in a key such as
    CVUSER_PWD:secret, the rest of the key. Each is hidden also without its
    first character, the "=" or the character typed in its place."""
    declaration = module.params["declaration"]
    rests, material = [], []
    if isinstance(declaration, dict):
        for key, value in declaration.items():
            key, value = str(key), str(value)
            if password_like(key):
                rest = key.strip()[len(PASSWORD_KEY):]
                rests += [rest, rest + "=" + value]
                material.append(key + "=" + value)
                if value:
                    rests.append("=" + value)
    elif isinstance(declaration, str) and declaration:
        start = 1
        for record in declaration[1:].split(declaration[0]):
            key = record.split("=", 1)[0]
            if password_like(key):
                prefix_end = start + len(key) - len(key.lstrip()) + len(PASSWORD_KEY)
                rests += [declaration[prefix_end:], declaration[prefix_end:start + len(record)],
                          key.strip()[len(PASSWORD_KEY):]]
                material.append(declaration[start:])
            start += len(record) + 1
    hidden = set(rests) | set(rest[1:] for rest in rests)
    # An empty text would hide everything.
    return sorted(text for text in hidden if text), material


def hide_declared_password(module, hidden):
    """Masks a declared password in all the module returns, its invocation
    included: Ansible masks values, not the keys of a mapping, so a
    password-like key is replaced in the parameters the invocation shows."""
    module.no_log_values.update(hidden)
    declaration = module.params["declaration"]
    if isinstance(declaration, dict):
        module.params["declaration"] = dict(
            ("(record %d, hidden)" % position, "********") if password_like(str(key)) else (key, value)
            for position, (key, value) in enumerate(declaration.items(), 1))
    if hidden:
        module.warn("the declaration holds a CVUSER_PWD record, or one that looks like it: give the password "
                    "with the password option; module arguments other than it are logged on the managed host")


def allowed_statuses(module):
    """The allowed numbers and names; fails on a value that is neither."""
    numbers, names = set(), set()
    for value in module.params["allowed_statuses"]:
        text = value.strip() if isinstance(value, str) else None
        number = None
        # A templated true would otherwise be status 1.
        if isinstance(value, int) and not isinstance(value, bool):
            number = value
        elif text is not None and re.match(r"[0-9]+\Z", text):
            number = int(text)
        elif text in STATUS_NAMES:
            names.add(text)
            continue
        if number is None or not 0 <= number <= STATUS_MAXIMUM:
            module.fail_json(msg="allowed_statuses: %r is no status number (0 to %d) or name (names: %s)"
                             % (value, STATUS_MAXIMUM, ", ".join(STATUS_NAMES)))
        numbers.add(number)
    return numbers, names


def encoded_input(module, executable, text, password):
    """The declaration and the password as the tool takes them: in the
    encoding its library converts text with, which ASCII text needs not ask."""
    try:
        return text.encode("ascii"), None if password is None else password.encode("ascii")
    except UnicodeEncodeError:
        pass
    try:
        codec = tool_codec(module, executable)
    except ToolFailure as failure:
        module.fail_json(msg=str(failure), exit_status=failure.exit_status)
    try:
        return text.encode(codec), None if password is None else password.encode(codec)
    except UnicodeEncodeError:
        module.fail_json(msg="the declaration or password cannot be written in %s, the encoding of the host's "
                         "locale" % codec)


def warning_line(warning):
    """A warning about a record as the operator reads it: the key only in
    the tool's shown form, never as the input holds it."""
    position, shown, kind = warning.get("position"), warning.get("shown"), warning.get("kind")
    if position == 0:
        return "the declaration as a whole: %s" % kind
    if isinstance(shown, str) and shown:
        return "record %s (%s): %s" % (position, shown, kind)
    return "record %s: %s" % (position, kind)


def warn_about(module, warnings):
    for warning in warnings[:WARNING_LINES]:
        module.warn(warning_line(warning))
    if len(warnings) > WARNING_LINES:
        module.warn("%d more warnings about the records; record_warnings holds them all"
                    % (len(warnings) - WARNING_LINES))


def explanation_line(entry):
    """One record of the tool's explanation as its --explain shows it."""
    if not isinstance(entry, dict):
        return json.dumps(entry)
    shown, value = entry.get("shown"), entry.get("value")
    record = "(not shown)" if shown is None else "%s=%s" % (shown, "" if value is None else value)
    return "record %s: %s: %s" % (entry.get("position"), record, entry.get("does"))


def password_marks(applied, given, same):
    """The password lines of --diff before and after: "***" where a password
    was applied or is given, marked when the given one is not the one applied."""
    before = "***" if applied else ""
    after = ("***" if same else "*** (changed)") if given else ""
    return before, after


def diff_text(declaration, password_mark):
    lines = [explanation_line(entry) for entry in declaration]
    if password_mark:
        lines.append("password: " + password_mark)
    return "".join(line + "\n" for line in lines)


def main():
    module = ConfigureModule(
        argument_spec=dict(
            declaration=dict(type="raw", required=True),
            password=dict(type="str", no_log=True),
            force=dict(type="bool", default=False),
            reapply=dict(type="bool", default=False),
            strict=dict(type="bool", default=False),
            allowed_statuses=dict(type="list", elements="raw", default=[]),
            applied_file=dict(type="path", default="/var/lib/cvclientcfg/applied.json"),
            executable=dict(type="str", default="cvclientcfg"),
        ),
        supports_check_mode=True,
    )
    declaration = module.params["declaration"]
    hidden, declared = declared_secrets(module)
    hide_declared_password(module, hidden)
    password = module.params["password"]
    if password == "":
        module.fail_json(msg="password is empty (an unset variable?): leave it out to declare no password; "
                         "nothing was configured")
    numbers, names = allowed_statuses(module)
    options, text = tool_input(module, declaration)
    if module.params["strict"]:
        options.append("--strict")
    try:
        executable = find_executable(module, dict(ConfigureModule.ALWAYS, changed=False))
    except ToolFailure as failure:
        module.fail_json(msg=str(failure))
    data, password_bytes = encoded_input(module, executable, text, password)
    if b"\0" in data or (password_bytes is not None and b"\0" in password_bytes):
        module.fail_json(msg="the declaration or password holds a NUL character")
    secret = None
    if password_bytes is not None:
        secret = password_bytes if password.endswith("\r") else password_bytes + b"\n"  # as_line_input
    # What tells the secrets apart: the password's bytes, or with passwords
    # written into the declaration all of them in order.
    material = password_bytes
    if declared:
        material = json.dumps(declared + ([password] if password is not None else [])).encode("utf-8",
                                                                                             "surrogatepass")
    result = dict(ConfigureModule.ALWAYS, changed=False)

    def run(command, first=True):
        try:
            rc, answer = run_json(module, executable, [command] + options, data, secret)
        except ToolFailure as failure:
            module.fail_json(msg=str(failure), **dict(result, command=command, exit_status=failure.exit_status))
        warnings = answer.get("warnings")
        warnings = warnings if isinstance(warnings, list) else []
        result.update(command=command, exit_status=rc, status=answer.get("status"),
                      status_name=answer.get("status_name"), messages=answer.get("messages") or [],
                      record_warnings=warnings, explanation=answer.get("explanation"))
        if first:
            warn_about(module, [warning for warning in warnings if isinstance(warning, dict)])
        # Exit statuses 2 to 5: the tool itself refused (with --strict,
        # warnings about the records); the library then ran nothing.
        if rc not in (0, 1) or answer.get("status") is None:
            module.fail_json(msg="cvclientcfg %s: %s" % (command, answer.get("error") or "the library did not run"),
                             **result)
        if not isinstance(result["explanation"], list):
            module.fail_json(msg="cvclientcfg %s: the answer holds no explanation of the records, so what it "
                             "applies cannot be told; the collection needs the tool of its own release" % command,
                             **result)
        return result["explanation"]

    def fail_unless_allowed():
        status = result["status"]
        if status != 0 and status not in numbers and result["status_name"] not in names:
            module.fail_json(msg="cvclientcfg %s gave status %d (%s), which is not allowed"
                             % (result["command"], status, result["status_name"]), **result)

    path = module.params["applied_file"]
    try:
        applied = AppliedFile(path, module.check_mode)
    except AppliedFileError as error:
        module.fail_json(msg="%s; nothing was configured" % error, **result)
    try:
        record = applied.record
        applied_password = record is not None and record.get("password") is not None

        def show_diff(explanation, same_secret):
            if module._diff:
                before, after = password_marks(applied_password, material is not None, same_secret)
                result["diff"] = dict(before=diff_text(record["declaration"] if record else [], before),
                                      after=diff_text(explanation, after), before_header=path, after_header=path)

        if not module.check_mode and not module.params["strict"] and (module.params["reapply"] or record is None):
            # It configures whatever the check would answer, and the
            # configure's answer explains the records as the check's does:
            # one run of the tool, and the password's hash only checked
            # where the diff shows it. Strict needs the check, whose refusal
            # leaves the record as it is.
            applied.remove()
            configured = run("configure")
            result["changed"] = True
            show_diff(configured, module._diff and record is not None
                      and secret_matches(record.get("password"), material))
            fail_unless_allowed()
            applied.write(configured, hash_secret(material))
        else:
            explanation = run("check")
            # The slow hash only where the declarations agree (or the diff
            # shows whether the password changed).
            same_declaration = record is not None and record["declaration"] == explanation
            same_secret = (same_declaration or module._diff) and record is not None \
                and secret_matches(record.get("password"), material)
            changed = module.params["reapply"] or not (same_declaration and same_secret)
            show_diff(explanation, same_secret)
            if changed and not module.check_mode:
                # Gone before the configure starts, so that whatever becomes
                # of it, the next run configures again unless it is recorded.
                applied.remove()
                configured = run("configure", first=False)
                result["changed"] = True
                fail_unless_allowed()
                applied.write(configured, hash_secret(material))
            else:
                result["changed"] = changed
                fail_unless_allowed()
    except AppliedFileError as error:
        module.fail_json(msg=("configured, but %s" if result["changed"] else "%s") % error, **result)
    finally:
        applied.close()
    module.exit_json(**result)


if __name__ == "__main__":
    main()
