#!/usr/bin/env bash
# The loan calculator as the quick start runs it, on a real terminal (tmux):
# a new principal typed in, the data file saved through the File menu (Save,
# the offered name, Replace), the program left through the menu's Quit with
# nothing to ask; the terminal comes back in its modes with the shell's
# screen, and the data file holds the value for the next start. Then a
# change left unsaved: Quit asks, No stays, Yes ends and the file keeps the
# saved value.
set -euo pipefail
bin=$(cd "${1:?usage: loan_save_quit.sh BIN_DIR}" && pwd)
run="$bin/tarvo-run"
[ -x "$run" ] || { echo "no $run" >&2; exit 1; }
examples="$bin/../examples"
[ -f "$examples/LOAN.OVR" ] || { echo "no $examples/LOAN.OVR" >&2; exit 1; }
session=savequit
# shellcheck source=../support/tmux_session.bash
source "$(dirname "$0")/../support/tmux_session.bash"

# The built example, copied: the session writes its data file.
cp "$examples"/LOAN.OVR "$examples"/LOAN.WK1 "$examples"/LOAN.HLP "$work"/

new_session -s savequit -x 100 -y 30 "cd '$work' && PS1='$ ' bash --norc --noprofile"
tm set-option -t savequit status off >/dev/null
tm set-option -t savequit escape-time 0 >/dev/null
tm send-keys -t savequit "stty -g > modes.before; echo SHELL-UP" Enter
wait_for SHELL-UP

# Each run ends with its own line, EXIT1=0, EXIT2=0.
runs=0
start() {
    runs=$((runs + 1))
    tm send-keys -t savequit "VMPATH='$work' '$run' LOAN; echo \"EXIT$runs=\$?\"; stty -g > modes.after" Enter
    wait_for "READY"
}
principal() {
    "$bin/tarvo-calc" --app "$work/LOAN" +B3 | tr -d '\n'
}

start
wait_for '$311.06'
tm send-keys -t savequit Down Down Right
wait_for "B3:"
tm send-keys -t savequit 2 0 0 0 0 Enter
wait_for '$622.12'

tm send-keys -t savequit /
wait_for "Loan Worksheet Range Copy"
tm send-keys -t savequit F
wait_for "Retrieve Save"
tm send-keys -t savequit S
wait_for "File to save:"
wait_for "LOAN.WK1"
tm send-keys -t savequit Enter
wait_for "Replace"
tm send-keys -t savequit R
wait_for "READY"
tm send-keys -t savequit /
wait_for "Loan Worksheet Range Copy"
tm send-keys -t savequit Q
wait_for "EXIT1=0"
tm capture-pane -p -t savequit | grep -qF 'Monthly payment' && fail "the program's screen stayed after the end"
tm capture-pane -p -t savequit | grep -qF SHELL-UP || fail "the shell's screen did not come back"
cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes not restored"
[ "$(principal)" = 20000 ] || fail "the data file holds $(principal), not 20000"

# Unsaved: Quit asks; No goes back, Yes ends without saving.
start
wait_for '$622.12'
tm send-keys -t savequit Down Down Right 3 0 0 0 0 Enter
wait_for '$933.19'
tm send-keys -t savequit / Q
wait_for "Yes"
tm send-keys -t savequit N
wait_for "READY"
wait_for '$933.19'
tm send-keys -t savequit / Q
wait_for "Yes"
tm send-keys -t savequit Y
wait_for "EXIT2=0"
cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes not restored"
[ "$(principal)" = 20000 ] || fail "the data file holds $(principal), not 20000"
echo "loan save and quit: ok"
