#!/usr/bin/env bash
# The sales example on a real terminal (tmux): F10 shows the current graph
# in coloured block characters (tmux has no pixel graphics, and says so when
# asked), a key brings the sheet back exactly as it was, and the menu's
# Shares item shows another graph the same way.
set -euo pipefail
bin=$(cd "${1:?usage: sales_graph.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$bin/tarvo-run"
[ -x "$run" ] || { echo "no $run" >&2; exit 1; }
session=graph
# shellcheck source=../support/tmux_session.bash
source "$(dirname "$0")/../support/tmux_session.bash"

blocks='[▀▄█▌▐▖▗▘▝▚▞▙▛▜▟]'
pane() { tm capture-pane -p -t graph; }
wait_for_blocks() {
    for _ in $(seq 1 100); do
        if [ "$(pane | grep -c "$blocks")" -ge 5 ]; then return 0; fi
        sleep 0.1
    done
    fail "the pane never showed a graph in block characters"
}

"$bin/tarvo-build" "$here/../../examples/sales.toml" -o "$work/SALES.OVR" >/dev/null

new_session -s graph -x 100 -y 30 "cd '$work' && PS1='$ ' bash --norc --noprofile"
tm set-option -t graph status off >/dev/null
tm set-option -t graph escape-time 0 >/dev/null
tm send-keys -t graph "echo SHELL-UP" Enter
wait_for SHELL-UP
tm send-keys -t graph "clear; TARVO_GRAPHICS= VMPATH='$work' '$run' SALES; echo \"EXIT=\$?\"" Enter
wait_for "READY"
wait_for "1,266"
before=$(pane)

tm send-keys -t graph F10
wait_for_blocks
pane | grep -q "READY" && fail "the sheet stayed under the graph"
pane | grep -qF "Gi=" && fail "escape sequences reached the pane"
tm send-keys -t graph x
wait_for "READY"
wait_for "1,266"
[ "$(pane)" = "$before" ] || fail "the sheet did not come back as it was"

# Sales views, Shares: the pie until a key, then the sheet.
tm send-keys -t graph / v s
wait_for_blocks
tm send-keys -t graph x
wait_for "READY"
[ "$(pane)" = "$before" ] || fail "the sheet did not come back after the menu's graph"

shell_pid=$(tm display-message -p -t graph '#{pane_pid}')
run_pid=$(pgrep -P "$shell_pid" -x tarvo-run) || fail "tarvo-run not found under the pane's shell"
kill -TERM "$run_pid"
wait_for "EXIT=0"
echo "sales graph session: ok"
