#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

DOCUMENTATION = r"""
---
module: uids_info
short_description: List the application data libcvclientcfg discovers on the managed host
description:
  - Runs C(cvclientcfg --json uids) on the managed host and returns the UIDs of
    the discovered application data. Changes nothing.
  - Fails when the library's status is not 0, with the C(status) and
    C(status_name) the tool gave.
version_added: "1.1.0"
author: libcvclientcfg developers (@corvane)
options:
  executable:
    description:
      - The tool, a name looked up on C(PATH) or a path.
    type: str
    default: cvclientcfg
attributes:
  check_mode:
    support: full
    description:
      - Runs as in a normal run; it changes nothing.
      - A host without the tool yet (a preview before the install role has
        run for real) has nothing to list; the task is skipped, with
        RV(uids) empty.
  diff_mode:
    support: none
"""

EXAMPLES = r"""
- name: What does each host hold?
  corvane.cvclientcfg.uids_info:
  register: discovered

- name: Configure the file-system agent where it is discovered
  corvane.cvclientcfg.configure:
    declaration: ";FILESYSTEM=STANDARD"
  when: "'FSSTANDARD' in discovered.uids"
"""

RETURN = r"""
uids:
  description: The UIDs, in the library's order.
  returned: success
  type: list
  elements: str
  sample: ["FSSTANDARD"]
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.cvclientcfg.plugins.module_utils.tool import ToolFailure, find_executable, run_json


def main():
    module = AnsibleModule(
        argument_spec=dict(executable=dict(type="str", default="cvclientcfg")),
        supports_check_mode=True,
    )
    try:
        rc, answer = run_json(module, find_executable(module, dict(changed=False, uids=[])), ["uids"], utf_8=False)
    except ToolFailure as failure:
        module.fail_json(msg=str(failure), rc=failure.exit_status)
    status = answer.get("status")
    # A library that found nothing and one that failed both give no UIDs:
    # only status 0, exit status 0, is an answer.
    if rc != 0:
        module.fail_json(msg="cvclientcfg uids failed: %s" % (answer.get("error") or "status %s" % status),
                         rc=rc, status=status, status_name=answer.get("status_name"))
    module.exit_json(changed=False, uids=answer.get("uids") or [])


if __name__ == "__main__":
    main()
