#!/usr/bin/env bash
# A protected cell on a real terminal (a detached tmux session on a server
# of its own). A message clears the keys typed ahead, so what follows it is
# typed once the message shows: an entry the cell refuses ends with the
# message, the cell keeps its value and the next Enter is READY's own; the
# unprotected input cell then takes an entry.
set -euo pipefail
bin=$(cd "${1:?usage: locked_session.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$bin/tarvo-run"
[ -x "$run" ] || { echo "no $run" >&2; exit 1; }
session=locked
# shellcheck source=../support/tmux_session.bash
source "$(dirname "$0")/../support/tmux_session.bash"

"$bin/tarvo-build" "$here/../shell/apps/locked.toml" -o "$work/LOCKED.OVR" >/dev/null

row() { tm capture-pane -p -t locked | sed -n "${1}p"; }

new_session -s locked -x 80 -y 25 "cd '$work' && PS1='$ ' bash --norc --noprofile"
tm set-option -t locked status off >/dev/null
tm set-option -t locked escape-time 0 >/dev/null
tm send-keys -t locked "VMPATH='$work' '$run' LOCKED; echo \"EXIT=\$?\"" Enter
wait_for "READY"

# B1 holds 5 and is protected.
tm send-keys -t locked Right 9 Enter
wait_for "This cell is protected"
tm send-keys -t locked Enter
wait_for "B1:PR"
[ -z "$(row 2 | tr -d ' ')" ] || fail "the edit line kept the refused typing: $(row 2)"
row 25 | grep -qF READY || fail "not back in READY: $(row 25)"
row 5 | grep -qF "Protected       5" || fail "B1 changed: $(row 5)"

# Enter in READY stores nothing and shows no message; had the edit gone on,
# it would take the Down as the key after the message and refuse the 8.
tm send-keys -t locked Enter Down 8 Enter
wait_for "Entered: 8"
row 6 | grep -qE '^2 +8( |$)' || fail "B2 did not take the entry: $(row 6)"
row 5 | grep -qF "Protected       5" || fail "B1 changed: $(row 5)"

shell_pid=$(tm display-message -p -t locked '#{pane_pid}')
run_pid=$(pgrep -P "$shell_pid" -x tarvo-run) || fail "tarvo-run not found under the pane's shell"
kill -TERM "$run_pid"
wait_for "EXIT=0"
echo "locked session: ok"
