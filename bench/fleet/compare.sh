# shellcheck shell=bash
# shellcheck disable=SC2154 # fleet_* are tests/fleet/fleet.sh's
# The collection's configure module beside ansible.builtin.command running
# the tool, over a fleet that is up (tests/fleet/fleet.sh) and has the
# packages installed. Sourced by bench/fleet.sh and the fleet stage.
#
#   fleet_compare WORK ROUNDS [summary.py OPTION...]
#
# One playbook, without become, runs ROUNDS rounds of three tasks on every
# host with the same declaration: the module configuring (reapply, so that
# it configures and records every time), the command configuring,
# and the module on a converged host (it checks and configures nothing); the
# order of the first two alternates from round to round. The callback
# tests/fleet/callback/fleet_record.py takes each task's wall time, the
# controller's CPU time and the CPU time of every process of the hosts;
# bench/fleet/summary.py prints the medians and their ratios.

fleet_bench_source="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

fleet_compare() {
    local work="$1" rounds="$2" round playbook="$1/compare.yml" record="$1/compare.record"
    shift 2
    {
        echo "- name: The configure module beside the command"
        echo "  hosts: fleet"
        echo "  gather_facts: false"
        echo "  vars:"
        echo "    fleet_declaration: \";FILESYSTEM=STANDARD;CVUSER_NAME=svc-{{ inventory_hostname }}\""
        echo "  tasks:"
        # Every connection up before the first figure.
        echo "    - name: warm-up"
        echo "      ansible.builtin.ping:"
        for ((round = 1; round <= rounds; round++)); do
            if ((round % 2)); then
                fleet_compare_module "$round"
                fleet_compare_command "$round"
            else
                fleet_compare_command "$round"
                fleet_compare_module "$round"
            fi
            echo "    - name: \"module, converged #$round\""
            echo "      corvane.cvclientcfg.configure:"
            echo "        declaration: \"{{ fleet_declaration }}\""
            echo "        applied_file: ~/bench/applied.json"
        done
    } >"$playbook"
    rm -f "$record"
    fleet_controller env FLEET_RECORD="$record" FLEET_SSHD_PIDS="${fleet_sshd_pids[*]}" \
        ANSIBLE_CALLBACK_PLUGINS="$fleet_source/callback" ANSIBLE_CALLBACKS_ENABLED=fleet_record \
        ansible-playbook "$playbook" >"$work/compare.out" 2>&1 ||
        { tail -n 20 "$work/compare.out" >&2; return 1; }
    /usr/bin/python3 "$fleet_bench_source/summary.py" "$record" "${#fleet_names[@]}" "$@"
}

fleet_compare_module() {
    echo "    - name: \"module, configuring #$1\""
    echo "      corvane.cvclientcfg.configure:"
    echo "        declaration: \"{{ fleet_declaration }}\""
    echo "        reapply: true"
    echo "        applied_file: ~/bench/applied.json"
}

fleet_compare_command() {
    echo "    - name: \"command, configuring #$1\""
    echo "      ansible.builtin.command:"
    echo "        argv: [cvclientcfg, --json, configure, --file, \"-\"]"
    echo "        stdin: \"{{ fleet_declaration }}\""
    echo "      changed_when: true"
}
