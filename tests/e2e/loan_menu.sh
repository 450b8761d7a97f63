#!/usr/bin/env bash
# The loan calculator's menu on a real terminal (tmux): "/" opens the main
# menu with the application's Loan item first, its hot key opens the Loan
# menu, Escape leads back out, and Inputs runs its macro to the principal;
# a click on the panel opens the menu, a click on an item chooses it, the
# right button goes back a level.
set -euo pipefail
bin=$(cd "${1:?usage: loan_menu.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$bin/tarvo-run"
[ -x "$run" ] || { echo "no $run" >&2; exit 1; }
session=menu
# shellcheck source=../support/tmux_session.bash
source "$(dirname "$0")/../support/tmux_session.bash"

report() { tm send-keys -t menu -l "$(printf '\033[<%s;%s;%s%s' "$1" "$2" "$3" "$4")"; }
click() { report 0 "$1" "$2" M; report 0 "$1" "$2" m; }
screen_row() { tm capture-pane -p -t menu | sed -n "${1}p"; }

"$bin/tarvo-build" "$here/../../examples/loan.toml" -o "$work/LOAN.OVR" >/dev/null

new_session -s menu -x 100 -y 30 "cd '$work' && PS1='$ ' bash --norc --noprofile"
tm set-option -t menu status off >/dev/null
tm set-option -t menu escape-time 0 >/dev/null
tm send-keys -t menu "echo SHELL-UP" Enter
wait_for SHELL-UP
tm send-keys -t menu "VMPATH='$work' '$run' LOAN; echo \"EXIT=\$?\"" Enter
wait_for "READY"
wait_for '$311.06'

tm send-keys -t menu /
wait_for "Loan Worksheet Range Copy"
wait_for "MENU"
tm send-keys -t menu l
wait_for "Inputs Table Menu of the sheet"
wait_for "Go to the principal"
tm send-keys -t menu Escape
wait_for "Loan Worksheet Range Copy"
tm send-keys -t menu Escape
wait_for "READY"
screen_row 2 | grep -qF "Worksheet" && fail "the menu line stayed on the panel"

# Loan, then Inputs: its macro takes the pointer to the principal.
tm send-keys -t menu / l i
wait_for "B3:"
wait_for "READY"
tm send-keys -t menu Home
wait_for "A1:"

# With the mouse: the panel opens the menu, an item is chosen by a click.
click 10 1
wait_for "Loan Worksheet Range Copy"
line=$(screen_row 2)
prefix=${line%%Worksheet*}
click $(( ${#prefix} + 2 )) 2
wait_for "Global Column Titles Window"
report 2 5 10 M
report 2 5 10 m
wait_for "Loan Worksheet Range Copy"
tm send-keys -t menu Escape
wait_for "READY"

shell_pid=$(tm display-message -p -t menu '#{pane_pid}')
run_pid=$(pgrep -P "$shell_pid" -x tarvo-run) || fail "tarvo-run not found under the pane's shell"
kill -TERM "$run_pid"
wait_for "EXIT=0"
echo "loan menu session: ok"
