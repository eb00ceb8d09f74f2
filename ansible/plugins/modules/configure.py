#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import annotations

DOCUMENTATION = r"""
---
module: configure
short_description: Apply a libcvclientcfg declaration on the managed host
description:
  - Applies a declaration with the C(cvclientcfg) tool installed on the managed
    host (C(cvclientcfg --json configure)) and returns the status, its name,
    the message lines and the tool's warnings about the records.
  - In check mode it runs C(cvclientcfg check), which declares and runs the
    pre-check only and configures nothing.
  - The task fails for a nonzero status unless the status is listed in
    C(allowed_statuses).
  - The library cannot tell whether a configure run changed anything, so
    C(changed) is true after every run of configure, and false in check mode.
version_added: "1.1.0"
author: libcvclientcfg developers
options:
  declaration:
    description:
      - A declaration string, whose first character is the record separator
        (C(;FILESYSTEM=STANDARD;CVUSER_NAME=operator)), or a mapping of keys to
        values, joined with a separator that occurs in no key or value.
      - Mapping values may be strings or numbers.
    type: raw
    required: true
  password:
    description:
      - The service account's password, added as the record C(CVUSER_PWD), last.
      - It reaches the tool on standard input (C(--password-stdin)), never on a
        command line, and is never logged or returned.
    type: str
  force:
    description:
      - Configure even after a failed pre-check (adds the record C(FORCE_CONFIGURE=YES)).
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
      - Nonzero statuses that do not fail the task, as numbers (C(2)) or names
        (C(account_incomplete)). Status 0 never fails it.
    type: list
    elements: raw
    default: []
  executable:
    description:
      - The tool, a name looked up on C(PATH) or a path.
    type: str
    default: cvclientcfg
attributes:
  check_mode:
    support: full
    description: Runs C(cvclientcfg check) instead of C(configure); nothing is configured.
  diff_mode:
    support: none
notes:
  - Requires the cvclientcfg tool and library on the managed host.
  - The declaration is passed in a file readable only by the user the module
    runs as, the password on standard input.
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
  description: The tool's command that ran, C(configure), or C(check) in check mode.
  returned: always
  type: str
  sample: configure
exit_status:
  description: The tool's exit status (0 for status 0, 1 for another status, 5 for warnings with C(strict)).
  returned: always
  type: int
  sample: 0
status:
  description: The library's exact status; null when the tool stopped before the library ran.
  returned: always
  type: int
  sample: 0
status_name:
  description: >-
    The status's name: ok, agent_failed, account_incomplete, missing_group,
    invalid_argument, invalid_encoding or other.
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
      description: unknown_key, no_effect, no_equals, overridden or blanks_around_key.
      type: str
  sample: [{"position": 2, "key": "FILESYSTEMS", "kind": "unknown_key"}]
"""

import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.declaration import (
    FORCE_RECORD, PASSWORD_KEY, SeparatorError, as_line_input, join_records, split_records, with_records)
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.tool import (
    locale_encoding, run_json, status_name)


def declaration_text(module):
    declaration = module.params["declaration"]
    added = [FORCE_RECORD] if module.params["force"] else []
    try:
        if isinstance(declaration, str):
            return with_records(declaration, added)
        if isinstance(declaration, dict):
            records = []
            for key, value in declaration.items():
                if isinstance(value, bool) or not isinstance(value, (str, int, float)):
                    module.fail_json(msg="declaration: the value of %s is no string or number" % key)
                records.append((str(key), str(value)))
            return join_records(records + added)
    except ValueError as error:  # also SeparatorError
        module.fail_json(msg="declaration: %s" % error)
    module.fail_json(msg="declaration must be a string or a mapping")


def hide_declared_password(module):
    """A password written into the declaration, not given as `password`, is
    masked in all the module returns, its invocation included. In a string
    that is everything after the first record's "CVUSER_PWD=", since a
    password may hold the separator; the record's value alone is not masked
    as well, because masking it first would leave the rest of that text
    unmatched."""
    declaration = module.params["declaration"]
    secrets = []
    if isinstance(declaration, dict):
        secrets = [str(value) for key, value in declaration.items() if str(key) == PASSWORD_KEY]
    elif isinstance(declaration, str) and any(key == PASSWORD_KEY for key, _ in split_records(declaration)):
        marker = declaration.find(declaration[0] + PASSWORD_KEY + "=")
        if marker >= 0:
            secrets.append(declaration[marker + len(PASSWORD_KEY) + 2:])
    # An empty text would mask everything.
    secrets = [secret for secret in secrets if secret]
    module.no_log_values.update(secrets)
    if secrets:
        module.warn("the declaration holds a CVUSER_PWD record: give the password with the password option; "
                    "module arguments other than it are logged on the managed host")


def is_allowed(status, allowed):
    return status == 0 or status in allowed or status_name(status) in allowed or str(status) in allowed


def main():
    module = AnsibleModule(
        argument_spec=dict(
            declaration=dict(type="raw", required=True),
            password=dict(type="str", no_log=True),
            force=dict(type="bool", default=False),
            strict=dict(type="bool", default=False),
            allowed_statuses=dict(type="list", elements="raw", default=[]),
            executable=dict(type="str", default="cvclientcfg"),
        ),
        supports_check_mode=True,
    )
    hide_declared_password(module)
    command = "check" if module.check_mode else "configure"
    encoding = locale_encoding()
    text = declaration_text(module)
    password = module.params["password"]
    try:
        declaration_bytes = as_line_input(text).encode(encoding)
        password_bytes = None if password is None else as_line_input(password).encode(encoding)
    except UnicodeEncodeError:
        module.fail_json(msg="the declaration or password cannot be represented in the host's encoding %s" % encoding)
    if b"\0" in declaration_bytes or (password_bytes is not None and b"\0" in password_bytes):
        module.fail_json(msg="the declaration or password holds a NUL character")

    arguments = (["--strict"] if module.params["strict"] else []) + [command]
    handle, path = tempfile.mkstemp(prefix="declaration-", dir=module.tmpdir)
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(declaration_bytes)
        arguments += ["--file", path]
        if password_bytes is not None:
            arguments.append("--password-stdin")
        rc, answer, _ = run_json(module, arguments, password_bytes)
    finally:
        os.unlink(path)

    status = answer.get("status")
    record_warnings = answer.get("warnings") or []
    for warning in record_warnings:
        module.warn("record %s (%s): %s" % (warning.get("position"), warning.get("key"), warning.get("kind")))
    # Exit statuses 2 to 5: the tool itself refused (with --strict, warnings
    # about the records); configure then ran nothing.
    tool_failed = rc not in (0, 1) or status is None
    result = dict(
        changed=command == "configure" and not tool_failed,
        command=command,
        status=status,
        status_name=answer.get("status_name"),
        messages=answer.get("messages") or [],
        record_warnings=record_warnings,
        exit_status=rc,
    )
    if tool_failed:
        module.fail_json(msg="cvclientcfg %s: %s" % (command, answer.get("error") or "the library did not run"), **result)
    allowed = module.params["allowed_statuses"]
    if not is_allowed(status, allowed):
        module.fail_json(msg="cvclientcfg %s gave status %d (%s), which is not allowed"
                         % (command, status, result["status_name"]), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
