#!/usr/bin/env bash
# Builds the host and runs the demo game against a local update server on 127.0.0.1.
# Each run starts from the game as shipped (the demo removes the download folder and the
# installed version), downloads the package made from examples/demo-update/ (with a
# progress bar) and then loads its copy of "demo_news". Type "quit" (or press Ctrl-D and
# Ctrl-C) to end the host. Remove build/demo-home to start over.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default
cmake --build build -j8 --target tolvo tolvo-update-server

portfile=$(mktemp)
server=""
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -f "$portfile"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

build/tests/tolvo-update-server --version "${TOLVO_DEMO_VERSION:-1.0.1}" --package-dir examples/demo-update \
    >"$portfile" </dev/null &
server=$!
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$portfile")
    [ -n "$port" ] && break
    kill -0 "$server" 2>/dev/null || { echo "demo.sh: the update server did not start" >&2; exit 1; }
    sleep 0.1
done
[ -n "$port" ] || { echo "demo.sh: the update server did not report its port" >&2; exit 1; }
echo "demo.sh: update server on http://127.0.0.1:$port"

export TOLVO_DEMO_UPDATE_URL="http://127.0.0.1:$port"
mkdir -p build/demo-home
status=0
build/app/tolvo --root examples/demo --home build/demo-home || status=$?
exit "$status"
