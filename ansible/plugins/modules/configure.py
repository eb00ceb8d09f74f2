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
  - Each run first asks the tool what the declaration does
    (C(cvclientcfg --json check --explain)), which configures nothing. When
    that effective declaration and the password are those last applied on
    the host (recorded in C(applied_file)), nothing is configured and the
    task reports no change; otherwise it runs C(cvclientcfg --json configure)
    and records what it applied.
  - In check mode it reports whether a real run would configure, and neither
    configures nor writes anything.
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
    type: str
  force:
    description:
      - Configure even after a failed pre-check (adds the record C(FORCE_CONFIGURE=YES)).
      - With a declaration string, the record is added with the string's own
        separator, which therefore may not occur in C(FORCE_CONFIGURE=YES).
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
      - Nonzero statuses that do not fail the task, as numbers (C(2), also as
        the string C("2"), as templated values arrive) or names (C(agent_failed),
        C(account_incomplete), C(missing_group), C(invalid_argument),
        C(invalid_encoding), C(other)). An unknown name is refused. Status 0
        never fails the task.
    type: list
    elements: raw
    default: []
  applied_file:
    description:
      - Where the module records what it last applied on the host. Its folder
        is created readable by its owner only; the file is mode 0600.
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
    a pipe of its own.
  - Give the password with C(password), never as a C(CVUSER_PWD) record of
    C(declaration), since Ansible logs the other arguments on the managed
    host. Such a record is warned about and masked in what the module returns.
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
    - The tool's warnings about the records; each is also shown as an Ansible
      warning (the C(warnings) of the result).
  returned: always
  type: list
  elements: dict
  contains:
    position:
      description: The record's number, from 1.
      type: int
    key:
      description: The record's key.
      type: str
    kind:
      description: What the tool found, for example unknown_key, no_effect, no_equals, overridden or blanks_around_key.
      type: str
  sample: [{"position": 2, "key": "FILESYSTEMS", "kind": "unknown_key"}]
"""

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.applied import (
    AppliedFileError, hash_secret, read_applied, secret_matches, write_applied)
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.tool import (
    ToolFailure, find_executable, locale_encoding, run_json)

PASSWORD_KEY = "CVUSER_PWD"
FORCE_RECORD = "FORCE_CONFIGURE=YES"
# The names allowed_statuses accepts besides numbers; which number has which
# name is the tool's to say (status_name of its answer).
STATUS_NAMES = ("ok", "agent_failed", "account_incomplete", "missing_group",
                "invalid_argument", "invalid_encoding", "other")


class ConfigureModule(AnsibleModule):
    """Every failure, the module's own and Ansible's refusal of its options
    included, carries the keys documented as always returned, so that a
    playbook may test them on a failed task too."""

    ALWAYS = dict(command=None, exit_status=None, status=None, status_name=None,
                  messages=[], record_warnings=[])

    def fail_json(self, msg, **kwargs):
        result = dict(self.ALWAYS, changed=False)
        result.update(kwargs)
        super(ConfigureModule, self).fail_json(msg=msg, **result)


def as_line_input(text):
    """The text as the tool reads it from a file: it removes one final "\\n" or
    "\\r\\n", so one "\\n" is added, except after a final "\\r", which would
    turn into a "\\r\\n" and be removed with it."""
    return text if text.endswith("\r") else text + "\n"


def mapping_records(module, declaration, added):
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
    return "".join(lines + [record + "\n" for record in added])


def tool_input(module):
    """The tool's input options and what goes to its standard input."""
    declaration = module.params["declaration"]
    added = [FORCE_RECORD] if module.params["force"] else []
    if isinstance(declaration, dict):
        if not declaration:
            module.fail_json(msg="declaration: the mapping holds no record")
        return ["--records", "-"], mapping_records(module, declaration, added)
    if not isinstance(declaration, str):
        module.fail_json(msg="declaration must be a string or a mapping")
    if declaration.strip(declaration[:1]) == "":
        module.fail_json(msg="declaration: %r holds no record" % declaration)
    separator = declaration[0]
    if added:
        if separator in FORCE_RECORD:
            module.fail_json(msg="force: the declaration's separator %r occurs in %s; use another separator "
                             "or a mapping" % (separator, FORCE_RECORD))
        declaration += separator + separator.join(added)
    return ["--file", "-"], as_line_input(declaration)


def declared_secrets(module):
    """Passwords written into the declaration instead of given as `password`.

    In a string that is everything after its first record "CVUSER_PWD=",
    since a password may hold the separator."""
    declaration = module.params["declaration"]
    if isinstance(declaration, dict):
        return [str(value) for key, value in declaration.items() if str(key) == PASSWORD_KEY]
    if isinstance(declaration, str) and declaration:
        marker = declaration.find(declaration[0] + PASSWORD_KEY + "=")
        if marker >= 0:
            return [declaration[marker + len(PASSWORD_KEY) + 2:]]
    return []


def hide_declared_password(module, secrets):
    """Masks a declared password in all the module returns, its invocation included."""
    secrets = [secret for secret in secrets if secret]  # an empty text would mask everything
    module.no_log_values.update(secrets)
    if secrets:
        module.warn("the declaration holds a CVUSER_PWD record: give the password with the password option; "
                    "module arguments other than it are logged on the managed host")


def allowed_statuses(module):
    """The allowed numbers and names; fails on a value that is neither."""
    numbers, names = set(), set()
    for value in module.params["allowed_statuses"]:
        text = value.strip() if isinstance(value, str) else None
        if isinstance(value, int) and not isinstance(value, bool) and value >= 0:
            numbers.add(value)
        elif text is not None and text.isdigit():
            numbers.add(int(text))
        elif text in STATUS_NAMES:
            names.add(text)
        else:
            module.fail_json(msg="allowed_statuses: %r is no status number or name (names: %s)"
                             % (value, ", ".join(STATUS_NAMES)))
    return numbers, names


def explained(errors):
    """The effective declaration: the tool's --explain lines, one a record."""
    return [line for line in errors.splitlines() if line.startswith("record ")]


def diff_text(declaration, password_state):
    lines = list(declaration or [])
    if password_state:
        lines.append("password: " + password_state)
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
    secrets = declared_secrets(module)
    hide_declared_password(module, secrets)
    numbers, names = allowed_statuses(module)
    input_options, text = tool_input(module)
    password = module.params["password"]
    encoding = locale_encoding()
    try:
        data = text.encode(encoding)
        secret = None if password is None else as_line_input(password).encode(encoding)
    except UnicodeEncodeError:
        module.fail_json(msg="the declaration or password cannot be represented in the host's encoding %s" % encoding)
    if b"\0" in data or (secret is not None and b"\0" in secret):
        module.fail_json(msg="the declaration or password holds a NUL character")
    if password is not None:
        secrets.append(password)
    # Which secrets were applied is kept as one hash; the order tells a
    # declared password from the one given apart.
    secret_material = json.dumps(secrets).encode("utf-8", "surrogatepass") if secrets else None
    try:
        executable = find_executable(module)
    except ToolFailure as failure:
        module.fail_json(msg=str(failure))
    strict = ["--strict"] if module.params["strict"] else []
    result = dict(ConfigureModule.ALWAYS, changed=False)

    def run(command):
        try:
            rc, answer, errors = run_json(executable, command + strict + input_options, data, secret)
        except ToolFailure as failure:
            module.fail_json(msg=str(failure), **dict(result, command=command[0], exit_status=failure.exit_status))
        warnings = answer.get("warnings") or []
        result.update(command=command[0], exit_status=rc, status=answer.get("status"),
                      status_name=answer.get("status_name"), messages=answer.get("messages") or [],
                      record_warnings=warnings)
        # Exit statuses 2 to 5: the tool itself refused (with --strict,
        # warnings about the records); the library then ran nothing.
        if rc not in (0, 1) or answer.get("status") is None:
            module.fail_json(msg="cvclientcfg %s: %s" % (command[0], answer.get("error") or "the library did not run"),
                             **result)
        return warnings, errors

    def fail_unless_allowed():
        status = result["status"]
        if status != 0 and status not in numbers and result["status_name"] not in names:
            module.fail_json(msg="cvclientcfg %s gave status %d (%s), which is not allowed"
                             % (result["command"], status, result["status_name"]), **result)

    warnings, errors = run(["check", "--explain"])
    for warning in warnings:
        module.warn("record %s (%s): %s" % (warning.get("position"), warning.get("key"), warning.get("kind")))
    declaration = explained(errors)
    path = module.params["applied_file"]
    try:
        applied = read_applied(path)
    except AppliedFileError as error:
        module.fail_json(msg=str(error), **result)
    same_secret = applied is not None and secret_matches(applied.get("password"), secret_material)
    unchanged = applied is not None and applied["declaration"] == declaration and same_secret
    changed = module.params["reapply"] or not unchanged
    if module._diff:
        before_password = "***" if applied is not None and applied.get("password") else ""
        after_password = ("***" + ("" if same_secret else " (changed)")) if secret_material else ""
        result["diff"] = dict(before=diff_text(applied and applied["declaration"], before_password),
                              after=diff_text(declaration, after_password),
                              before_header=path, after_header=path)
    if changed and not module.check_mode:
        run(["configure"])
        result["changed"] = True
        fail_unless_allowed()
        try:
            write_applied(path, declaration, hash_secret(secret_material))
        except AppliedFileError as error:
            module.fail_json(msg="configured, but %s" % error, **result)
    else:
        result["changed"] = changed
        fail_unless_allowed()
    module.exit_json(**result)


if __name__ == "__main__":
    main()
