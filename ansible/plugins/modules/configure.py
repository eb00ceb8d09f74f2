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
    of the tool that breaks its contract (no status, no explanation) fails
    the task.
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
        salted slow hash of it.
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
      - Where the module records what it last applied on the host, by the
        rules of the project's docs/applied-record.md, which the project's
        Puppet module follows too. Folders made for it are mode 0700 whatever
        the umask; the file is mode 0600, replaced in one step, under a lock
        on the file C(<applied_file>.lock) taken before the record is read
        and held until it is written, also by the tool while it configures,
        so that two runs at once record the one configured last.
      - It is trusted as sudo trusts its files. The file, its lock and every
        folder on its path must belong to root or to the module's user and
        be writable by nobody else (a folder writable by all is accepted
        only when it is root's and sticky, as C(/tmp)); a symbolic link on
        the path in such a folder must be root's or the module's user's;
        otherwise the task fails and configures nothing.
      - Anything at the path that is not a record of the module (JSON of
        another shape, a file that is not JSON or larger than 8 MiB, a FIFO,
        a folder, a symbolic link) is never overwritten; the task fails and
        leaves it as it is. A record whose password entry is not one of the
        two the engines write counts as nothing applied and is replaced.
      - The record is removed before the tool configures, so that a
        configure that fails, is not allowed or is killed leaves nothing
        recorded and the next run configures again.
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
    a pipe of its own, both in UTF-8 (C(cvclientcfg --utf-8)); the tool
    refuses text that the host's locale cannot hold, and configures nothing.
  - Give the password with C(password), never as a C(CVUSER_PWD) record of
    C(declaration), since Ansible logs the other arguments on the managed
    host. Such a record, and one whose key begins as the password's does in
    any letter case and with blanks or invisible characters around it
    (C(CVUSER_PWD:secret=), C(cvuser_pwd x=)), is warned about and masked
    in what the module returns.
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
    - The tool's warnings about the records, all of them; as many as the
      tool's answer says (its C(shown_warnings_limit)) are also shown as
      Ansible warnings (the C(warnings) of the result), and one more line
      counts the rest.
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
    password:
      description: >-
        The tool's verdict on the key: exact (the password), mistyped (the
        password typed wrongly, left unapplied and never shown) or null.
      type: str
  sample: [{"position": 1, "key": "FILESYSTEM", "shown": "FILESYSTEM", "value": "STANDARD",
            "does": "enables agent 1 (FSSTANDARD)", "password": null}]
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.declaration import (
    DECLARED_PASSWORD_WARNING, Refused, declared_secrets, request_of, shown_declaration)
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.run import ALWAYS, RunFailure, execute
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.tool import Tool, ToolFailure, find_executable

ARGUMENTS = dict(
    declaration=dict(type="raw", required=True),
    password=dict(type="str", no_log=True),
    force=dict(type="bool", default=False),
    reapply=dict(type="bool", default=False),
    strict=dict(type="bool", default=False),
    allowed_statuses=dict(type="list", elements="raw", default=[]),
    applied_file=dict(type="path", default="/var/lib/cvclientcfg/applied.json"),
    executable=dict(type="str", default="cvclientcfg"),
)


class ConfigureModule(AnsibleModule):
    """Every failure, the module's own and Ansible's refusal of its options
    included, carries the keys documented as always returned, so that a
    playbook may test them on a failed task too."""

    def fail_json(self, msg, **kwargs):
        result = dict(ALWAYS, changed=False)
        result.update(kwargs)
        super(ConfigureModule, self).fail_json(msg=msg, **result)


def main():
    module = ConfigureModule(argument_spec=ARGUMENTS, supports_check_mode=True)
    declaration = module.params["declaration"]
    # Hidden before anything can fail: Ansible logs the invocation.
    hidden = declared_secrets(declaration)
    module.no_log_values.update(hidden)
    module.params["declaration"] = shown_declaration(declaration)
    if hidden:
        module.warn(DECLARED_PASSWORD_WARNING)
    try:
        request = request_of(declaration, module.params, module.check_mode, module._diff)
        tool = Tool(module, find_executable(module, dict(ALWAYS, changed=False)))
        result = execute(request, tool, module.warn)
    except (Refused, ToolFailure) as refusal:
        module.fail_json(msg=str(refusal))
    except RunFailure as failure:
        module.fail_json(msg=str(failure), **failure.result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
