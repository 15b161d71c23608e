#!/usr/bin/env bash
# Runs a development build of the program against the sample page:
#   dev/demo.sh build/dev/quorvane
# Starts dev/serve.py on port 3000 (the origin development builds load), runs the program in the
# foreground and stops the server when the program exits. Exits with the program's status.
set -u

PORT=3000
program=${1:-}
if [[ -z $program ]]; then
  echo "usage: $0 PATH-TO-DEVELOPMENT-BUILD [ARGS...]" >&2
  exit 2
fi
shift
if [[ ! -x $program ]]; then
  echo "demo: $program is not an executable program" >&2
  exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

port_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null
}

# Something else on the port would be served to the program in place of the sample page.
if port_answers; then
  echo "demo: port $PORT is already in use; stop whatever listens there and try again" >&2
  exit 1
fi

python3 "$here/serve.py" --port "$PORT" &
server=$!

stop_server() {
  if kill -0 "$server" 2>/dev/null; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
}
# Also runs when a signal ends this script, e.g. Ctrl+C in the terminal.
trap stop_server EXIT

for ((tries = 0; ; tries++)); do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "demo: the page server did not start" >&2
    exit 1
  fi
  port_answers && break
  if ((tries >= 100)); then
    echo "demo: the page server did not answer on port $PORT within 10 s" >&2
    exit 1
  fi
  sleep 0.1
done

"$program" "$@"
exit $?
