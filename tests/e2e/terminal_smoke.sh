#!/usr/bin/env bash
# Drives tarvo-run on a real terminal: a detached tmux session on a server of
# its own. Checks that the usage line shows, that a terminal too small gets
# its message until it is made larger, that a key ends the failed start with
# exit status 1 and its message repeated on the shell's screen, and that the
# terminal modes and the shell's screen come back, also when the program is
# ended by SIGTERM.
set -euo pipefail
bin=${1:?usage: terminal_smoke.sh BIN_DIR}
run="$bin/tarvo-run"
[ -x "$run" ] || { echo "no $run" >&2; exit 1; }
session=smoke
# shellcheck source=../support/tmux_session.bash
source "$(dirname "$0")/../support/tmux_session.bash"

start_shell() {  # columns rows
    tm kill-session -t smoke >/dev/null 2>&1 || true
    new_session -s smoke -x "$1" -y "$2" "cd '$work' && PS1='$ ' bash --norc --noprofile"
    tm set-option -t smoke status off >/dev/null
    tm set-option -t smoke escape-time 0 >/dev/null
    tm send-keys -t smoke "stty -g > modes.before; echo READY" Enter
    wait_for READY
}

usage="Correct Syntax is: RUN ProgramName [DataFileName]"

# 1. The usage line at the bottom of the 80 x 25 screen, a key, exit status
#    1 with the line on standard error, modes and screen back.
start_shell 100 30
tm send-keys -t smoke "'$run'; echo \"EXIT=\$?\"; stty -g > modes.after" Enter
wait_for "$usage"
row=$(tm capture-pane -p -t smoke | grep -nF -- "$usage" | cut -d: -f1)
[ "$row" = 25 ] || fail "usage line on row $row, expected 25"
tm capture-pane -p -t smoke | grep -qF READY && fail "the program's screen is not on the alternate screen"
tm send-keys -t smoke x
wait_for "EXIT=1"
tm capture-pane -p -t smoke | grep -qxF -- "$usage" && fail "the program's screen stayed after the end"
tm capture-pane -p -t smoke | grep -qxF -- "tarvo-run: $usage" ||
    fail "the failure's message is not on the shell's screen"
tm capture-pane -p -t smoke | grep -qF READY || fail "the shell's screen did not come back"
cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes not restored"

# 2. A terminal too small gets a message; made larger, the screen shows.
start_shell 70 20
tm send-keys -t smoke "'$run'; echo \"EXIT=\$?\"; stty -g > modes.after" Enter
wait_for "This terminal is 70 x 20"
tm resize-window -t smoke -x 90 -y 28
wait_for "$usage"
tm send-keys -t smoke Enter
wait_for "EXIT=1"
cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes not restored after resize"

# 3. SIGTERM while the program waits: it ends through its normal way out
#    (still a failed start) and gives the terminal back.
start_shell 100 30
tm send-keys -t smoke "'$run'; echo \"EXIT=\$?\"; stty -g > modes.after" Enter
wait_for "$usage"
shell_pid=$(tm display-message -p -t smoke '#{pane_pid}')
run_pid=$(pgrep -P "$shell_pid" -x tarvo-run) || fail "tarvo-run not found under the pane's shell"
kill -TERM "$run_pid"
wait_for "EXIT=1"
tm capture-pane -p -t smoke | grep -qF READY || fail "the shell's screen did not come back after SIGTERM"
cmp -s "$work/modes.before" "$work/modes.after" || fail "terminal modes not restored after SIGTERM"

echo "terminal smoke test passed"
