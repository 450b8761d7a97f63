# Shared by the terminal session tests: a tmux server of the test's own, a
# scratch directory, and helpers that wait for the pane. Source it after
# setting `session` (the tmux session name the test uses).
#   tm ...        tmux on the test's own server
#   fail MSG      reports MSG with the pane's contents and exits 1
#   wait_for TXT  waits up to about 10 s until the pane shows TXT
: "${session:?set session before sourcing tmux_session.bash}"
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }

socket="tarvo-$session-$$"
work=$(mktemp -d)
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    tm kill-server >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- pane:" >&2
    tm capture-pane -p -t "$session" >&2 || true
    exit 1
}

wait_for() {
    local text=$1
    for _ in $(seq 1 100); do
        if tm capture-pane -p -t "$session" | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    fail "the pane never showed: $text"
}

# Starts a detached session; a tmux server that dies while it starts (seen
# on a loaded machine) is tried again.
new_session() {
    for _ in 1 2 3; do
        if tm new-session -d "$@" 2>/dev/null; then return 0; fi
        tm kill-server >/dev/null 2>&1 || true
        sleep 0.3
    done
    fail "tmux could not start a session"
}
