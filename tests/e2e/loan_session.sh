#!/usr/bin/env bash
# The loan calculator on a real terminal (a detached tmux session on a server
# of its own): move to the principal, type a new value, press Enter and see
# the payment change; a terminate signal then ends the program through its
# way out, with exit status 0 and the terminal's modes and screen restored.
set -euo pipefail
bin=$(cd "${1:?usage: loan_session.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$bin/tarvo-run"
[ -x "$run" ] || { echo "no $run" >&2; exit 1; }
session=loan
# shellcheck source=../support/tmux_session.bash
source "$(dirname "$0")/../support/tmux_session.bash"

"$bin/tarvo-build" "$here/../../examples/loan.toml" -o "$work/LOAN.OVR" >/dev/null

new_session -s loan -x 100 -y 30 "cd '$work' && PS1='$ ' bash --norc --noprofile"
tm set-option -t loan status off >/dev/null
tm set-option -t loan escape-time 0 >/dev/null
tm send-keys -t loan "stty -g > modes.before; echo SHELL-UP" Enter
wait_for SHELL-UP

tm send-keys -t loan "VMPATH='$work' '$run' LOAN; echo \"EXIT=\$?\"; stty -g > modes.after" Enter
wait_for "READY"
wait_for '$311.06'

tm send-keys -t loan Down Down Right
wait_for "B3:"
tm send-keys -t loan 2 0 0 0 0
wait_for "20000"
tm send-keys -t loan Enter
wait_for '$622.12'
wait_for '$20,000.00'

shell_pid=$(tm display-message -p -t loan '#{pane_pid}')
run_pid=$(pgrep -P "$shell_pid" -x tarvo-run) || fail "tarvo-run not found under the pane's shell"
kill -TERM "$run_pid"
wait_for "EXIT=0"
tm capture-pane -p -t loan | grep -qF 'Monthly payment' && fail "the program's screen stayed after the end"
tm capture-pane -p -t loan | grep -qF SHELL-UP || fail "the shell's screen did not come back"
cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes not restored"
echo "loan session: ok"
