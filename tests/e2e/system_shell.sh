#!/usr/bin/env bash
# The system command on a real terminal: from the loan calculator's menu a
# real shell runs on the terminal in its ordinary modes, below the return
# message; a command typed there runs; ending the shell brings the
# worksheet back drawn in full, and the program goes on where it was.
set -euo pipefail
bin=$(cd "${1:?usage: system_shell.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$bin/tarvo-run"
[ -x "$run" ] || { echo "no $run" >&2; exit 1; }
session=system
# shellcheck source=../support/tmux_session.bash
source "$(dirname "$0")/../support/tmux_session.bash"

"$bin/tarvo-build" "$here/../../examples/loan.toml" -o "$work/LOAN.OVR" >/dev/null

new_session -s system -x 100 -y 30 "cd '$work' && PS1='$ ' bash --norc --noprofile"
tm set-option -t system status off >/dev/null
tm set-option -t system escape-time 0 >/dev/null
tm send-keys -t system "stty -g > modes.before; echo SHELL-UP" Enter
wait_for SHELL-UP

tm send-keys -t system "COMSPEC=/bin/sh PS1='child> ' VMPATH='$work' '$run' LOAN; echo \"EXIT=\$?\"; stty -g > modes.after" Enter
wait_for "READY"
wait_for '$311.06'

# A value typed before the shell is still there after it.
tm send-keys -t system Down Down Right
wait_for "B3:"
tm send-keys -t system 2 0 0 0 0 Enter
wait_for '$622.12'

tm send-keys -t system /
wait_for "System"
tm send-keys -t system S
wait_for "Type EXIT and press Enter to return to RUN"
wait_for "child>"
tm capture-pane -p -t system | grep -qF 'Monthly payment' && fail "the worksheet stayed on the screen under the shell"
# The child has the terminal in its ordinary (canonical, echoing) modes.
tm send-keys -t system "stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; echo; echo CHILD-\$((6*7))" Enter
wait_for "CHILD-42"
tm capture-pane -p -t system | grep -qF "icanon echo" || fail "the child's terminal is not in its ordinary modes"
# The child leaves the terminal in other modes; the program takes it back
# in its own, and gives it back at the end as it found it.
tm send-keys -t system "stty -echo -icanon; exit" Enter

wait_for "READY"
wait_for '$622.12'
wait_for '$20,000.00'
tm capture-pane -p -t system | grep -qF 'CHILD-42' && fail "the shell's output stayed on the redrawn screen"
# The program still takes keys: a recalculated entry after the shell.
tm send-keys -t system 3 0 0 0 0 Enter
wait_for '$933.19'

shell_pid=$(tm display-message -p -t system '#{pane_pid}')
run_pid=$(pgrep -P "$shell_pid" -x tarvo-run) || fail "tarvo-run not found under the pane's shell"
kill -TERM "$run_pid"
wait_for "EXIT=0"
cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes not restored"
echo "system shell: ok"
