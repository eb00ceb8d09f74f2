# shellcheck shell=bash
# The tool as the fleet-engine stages run it: through a wrapper that
# records each call's arguments and the process list at that moment, with
# the library stand-in preloaded, and a sampler of the process list beside
# it, so that a password on any argument list is found. Sourced by the
# stages that need it.

# write_recorded_tool WRAPPER CALLS RECORD PROCESS_LIST STAND_IN TOOL: writes
# the wrapper WRAPPER, which appends its arguments to CALLS and the process
# list to PROCESS_LIST, and runs TOOL with STAND_IN preloaded, recording the
# declarations into RECORD.
write_recorded_tool() {
    local wrapper="$1" calls="$2" record="$3" process_list="$4" stand_in="$5" tool="$6"
    cat >"$wrapper" <<WRAPPER
#!/bin/sh
printf '%s\n' "\$*" >>"$calls"
ps -eo args >>"$process_list"
LD_PRELOAD="$stand_in" STANDIN_RECORD="$record" STANDIN_UIDS=FSSTANDARD exec "$tool" "\$@"
WRAPPER
    chmod +x "$wrapper"
}

# start_process_sampler PROCESS_LIST: appends the process list to
# PROCESS_LIST every 50 ms until stop_process_sampler; the sampler's PID is
# in $sampler, for the stage's own cleanup.
start_process_sampler() {
    local process_list="$1"
    (while :; do ps -eo args >>"$process_list"; sleep 0.05; done) &
    sampler=$!
}

stop_process_sampler() {
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
    sampler=""
}
