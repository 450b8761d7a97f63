#!/usr/bin/env bash
# The mouse in the loan calculator on a real terminal (tmux): the program asks
# for mouse reports, a press held on B3 walks the pointer there, a click on the
# pointer's cell and the right button are keys like any other, and the
# terminal comes back as it was (reports switched off) when the program ends.
set -euo pipefail
bin=$(cd "${1:?usage: loan_mouse.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$bin/tarvo-run"
[ -x "$run" ] || { echo "no $run" >&2; exit 1; }
session=mouse
# shellcheck source=../support/tmux_session.bash
source "$(dirname "$0")/../support/tmux_session.bash"

# An xterm SGR mouse report as the terminal would send it.
report() { tm send-keys -t mouse -l "$(printf '\033[<%s;%s;%s%s' "$1" "$2" "$3" "$4")"; }

"$bin/tarvo-build" "$here/../../examples/loan.toml" -o "$work/LOAN.OVR" >/dev/null

new_session -s mouse -x 100 -y 30 "cd '$work' && PS1='$ ' bash --norc --noprofile"
tm set-option -t mouse status off >/dev/null
tm set-option -t mouse escape-time 0 >/dev/null
tm send-keys -t mouse "stty -g > modes.before; echo SHELL-UP" Enter
wait_for SHELL-UP

tm send-keys -t mouse "VMPATH='$work' '$run' LOAN; echo \"EXIT=\$?\"; stty -g > modes.after" Enter
wait_for "READY"
wait_for '$311.06'
wait_for "A1:"
[ "$(tm display-message -p -t mouse '#{mouse_any_flag}')" = 1 ] || fail "no mouse reports asked for"

# Column B's letter in the column border (screen row 4); B3 is on row 7.
border=$(tm capture-pane -p -t mouse | sed -n 4p)
prefix=${border%%B*}
[ "$prefix" != "$border" ] || fail "no column B in the border"
column=$(( ${#prefix} + 1 ))

report 0 "$column" 7 M           # press on B3 and hold: the pointer walks there
wait_for "B3:"
report 0 "$column" 7 m
report 0 "$column" 7 M           # a click on the pointer's cell: Enter
report 0 "$column" 7 m
report 2 "$column" 7 M           # the right button: Escape
report 2 "$column" 7 m
sleep 0.3
tm capture-pane -p -t mouse | grep -qF "B3:" || fail "the pointer left B3"

shell_pid=$(tm display-message -p -t mouse '#{pane_pid}')
run_pid=$(pgrep -P "$shell_pid" -x tarvo-run) || fail "tarvo-run not found under the pane's shell"
kill -TERM "$run_pid"
wait_for "EXIT=0"
[ "$(tm display-message -p -t mouse '#{mouse_any_flag}')" = 0 ] || fail "mouse reports left on"
cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes not restored"
echo "loan mouse session: ok"
