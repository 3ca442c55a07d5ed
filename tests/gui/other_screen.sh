#!/bin/sh
# Runs an editor test program on a private Xvfb with a screen of the given size:
#   other_screen.sh WIDTHxHEIGHT PROGRAM [ARGS...]
# The program's exit status is the script's; 77 when no Xvfb can be started.
size=$1
shift
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is missing"; exit 77; }
fifo=$(mktemp -u)
mkfifo "$fifo" || exit 77
# -displayfd picks a free display number and writes it to the fifo once it is ready.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
server=$!
read -r display <"$fifo"
rm -f "$fifo"
[ -n "$display" ] || { kill "$server" 2>/dev/null; echo "Xvfb did not start"; exit 77; }
DISPLAY=:$display "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
