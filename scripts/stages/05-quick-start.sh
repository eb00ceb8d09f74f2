#!/usr/bin/env bash
# The README's first command, in a tree of its own: it must build the
# library and the tool and print this host's UID list.
set -euo pipefail
source "$CVCLIENTCFG_SOURCE_DIR/scripts/lib/common.sh"
CVCLIENTCFG_STAGE=05-quick-start
build="$CVCLIENTCFG_BUILD_ROOT/quick-start"
mkdir -p "$CVCLIENTCFG_BUILD_ROOT"
log="$CVCLIENTCFG_BUILD_ROOT/quick-start.log"
if ! output="$(CVCLIENTCFG_BUILD_DIR="$build" "$CVCLIENTCFG_SOURCE_DIR/scripts/build.sh" 2>"$log")"; then
    show_log "$log"
    fail "scripts/build.sh failed"
fi
[[ "$output" == "FSSTANDARD" ]] || fail "scripts/build.sh printed '$output', not the UID list FSSTANDARD"
echo "scripts/build.sh built the library and the tool and printed FSSTANDARD"
