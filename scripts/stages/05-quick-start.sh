#!/usr/bin/env bash
# The first command of the README's quick start, in a tree of its own: it
# must build the library and the tool and print this host's UID list. Then
# the README's C and C++ examples, taken from it as they are written, must
# compile against that build without a warning and run, and the commands of
# its session with the tool must print what it shows: a newcomer copies
# them first.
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

readme="$CVCLIENTCFG_SOURCE_DIR/README.md"
examples="$CVCLIENTCFG_BUILD_ROOT/quick-start-examples"
rm -rf "$examples"
mkdir -p "$examples"
# code_block LANGUAGE: the README's one code block fenced as LANGUAGE.
code_block() {
    awk -v fence="\`\`\`$1" '
        $0 == fence { inside = 1; blocks++; next }
        inside && $0 == "```" { inside = 0; next }
        inside { print }
        END { if (blocks != 1) exit 1 }
    ' "$readme"
}
code_block c >"$examples/example.c" || fail "README.md must hold exactly one C example (a \`\`\`c block)"
code_block cpp >"$examples/example.cpp" || fail "README.md must hold exactly one C++ example (a \`\`\`cpp block)"

# The headers of the source and the one the build makes (the version).
library=(-I "$CVCLIENTCFG_SOURCE_DIR/src/common/include" -I "$build/include" -L "$build/lib" -lcvclientcfg "-Wl,-rpath,$build/lib")
warnings=(-Wall -Wextra -Wpedantic -Werror)
gcc -std=c11 "${warnings[@]}" "$examples/example.c" "${library[@]}" -o "$examples/example-c" 2>"$examples/c.log" ||
    { show_log "$examples/c.log"; fail "the README's C example does not compile"; }
g++ -std=c++17 "${warnings[@]}" "$examples/example.cpp" "${library[@]}" -o "$examples/example-cpp" 2>"$examples/cpp.log" ||
    { show_log "$examples/cpp.log"; fail "the README's C++ example does not compile"; }
output="$("$examples/example-c")" || fail "the README's C example exited with status $?"
[[ "$output" == "FSSTANDARD" ]] || fail "the README's C example printed '$output', not FSSTANDARD"
"$examples/example-cpp" || fail "the README's C++ example exited with status $?"
echo "the README's C and C++ examples compiled and ran"

# The session with the tool: each "$ " line runs, as written, with the tool
# of that build first on PATH, and prints (standard output and error
# together) exactly the lines that follow it up to the next command.
code_block console >"$examples/session.txt" || fail "README.md must hold exactly one session with the tool (a \`\`\`console block)"
commands=0
run_command() {
    local actual
    actual="$(cd "$examples" && env LC_ALL=C.UTF-8 PATH="$build/bin:$PATH" bash -c "$command" 2>&1)" || true
    if [[ "$actual" != "$expected" ]]; then
        diff -u --label "README.md" --label "printed" <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
        fail "the README's command '$command' printed other lines than it shows (above)"
    fi
    commands=$((commands + 1))
}
command=""
expected=""
while IFS= read -r line; do
    if [[ "$line" == '$ '* ]]; then
        [[ -z "$command" ]] || run_command
        command="${line#\$ }"
        expected=""
    elif [[ -z "$command" ]]; then
        fail "the README's session with the tool starts with '$line', not with a command ('$ ...')"
    else
        expected+="${expected:+$'\n'}$line"
    fi
done <"$examples/session.txt"
[[ -n "$command" ]] || fail "the README's session with the tool holds no command"
run_command
echo "the README's $commands commands of the tool printed what it shows"
