#!/usr/bin/env bash
# An application that asks for 50 lines on a real terminal (a detached tmux
# session on a server of its own): in an 80 x 50 terminal the worksheet runs
# to row 49 and the status line is on row 50; on an EGA, which cannot give
# 50 lines, the screen keeps 25 with the status line on row 25.
set -euo pipefail
bin=$(cd "${1:?usage: tall_screen.sh BIN_DIR}" && pwd)
run="$bin/tarvo-run"
[ -x "$run" ] || { echo "no $run" >&2; exit 1; }
session=tall
# shellcheck source=../support/tmux_session.bash
source "$(dirname "$0")/../support/tmux_session.bash"

printf '[screen]\nrows = 50\n[cells]\nA45 = "'"'"'last row"\n' > "$work/tall.toml"
"$bin/tarvo-build" "$work/tall.toml" -o "$work/TALL.OVR" >/dev/null

row() { tm capture-pane -p -t tall | sed -n "${1}p"; }

# One run: the adapter, the row the status line must be on, the row of the
# worksheet shown just above it, and a text that row must show (or "").
check() {
    local adapter=$1 status=$2 last=$3 text=$4
    tm kill-session -t tall >/dev/null 2>&1 || true
    new_session -s tall -x 80 -y 50 "cd '$work' && PS1='$ ' bash --norc --noprofile"
    tm set-option -t tall status off >/dev/null
    tm send-keys -t tall "clear; VMPATH='$work' '$run' --adapter $adapter TALL; echo \"EXIT=\$?\"" Enter
    wait_for "READY"
    row "$status" | grep -qE 'READY *$' || fail "$adapter: no status line on row $status: $(row "$status")"
    row $((status - 1)) | grep -qE "^$last( |\$)" || fail "$adapter: row $((status - 1)) is not sheet row $last"
    row $((status - 1)) | grep -qF -- "$text" || fail "$adapter: row $((status - 1)) lacks '$text'"
    shell_pid=$(tm display-message -p -t tall '#{pane_pid}')
    run_pid=$(pgrep -P "$shell_pid" -x tarvo-run) || fail "tarvo-run not found under the pane's shell"
    kill -TERM "$run_pid"
    wait_for "EXIT=0"
}

check vga 50 45 "last row"
check ega 25 20 ""
echo "tall screen: ok"
