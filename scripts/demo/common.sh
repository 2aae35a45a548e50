# shellcheck shell=bash disable=SC2034  # the variables set here are for the callers
# Shared by scripts/run and scripts/screenshot (sourced, not run): seeding
# the demo, starting and stopping its server, and the program's environment.
# Expects $build (the build folder).
: "${build:?}"

demo_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
demo_server_pid=""
demo_port=""
demo_tls=""

# The folder of the demo that `scripts/run --demo` keeps between runs.
demo_default_dir() {
    echo "${TELVANTO_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/telvanto-demo}"
}

# The data folder the demo program uses (its default under the demo's data home).
demo_data_folder() {
    echo "$1/home/data/Orrindel/Telvanto Transcriptionist"
}

# demo_seed DIR [seed options...]: a fresh job tree, the data folder kept.
demo_seed() {
    local dir="$1"
    shift
    /usr/bin/python3 "$demo_scripts/seed" "$dir" --crypt "$build/tools/telvanto-crypt/telvanto-crypt" "$@"
}

# demo_start_server DIR: starts the demo server in the background (its
# output goes to DIR/server.log) and waits until it listens; sets
# demo_server_pid, demo_port and demo_tls (explicit or none).
demo_start_server() {
    local dir="$1"
    rm -f "$dir/server.port"
    : >"$dir/server.log"
    /usr/bin/python3 "$demo_scripts/demo_server.py" --root "$dir/server" \
        --password-file "$dir/ftp-password" --cert "$dir/cert.pem" --key "$dir/key.pem" \
        --port-file "$dir/server.port" >>"$dir/server.log" 2>&1 &
    demo_server_pid=$!
    local _
    for _ in $(seq 1 150); do
        [ -s "$dir/server.port" ] && break
        if ! kill -0 "$demo_server_pid" 2>/dev/null; then
            demo_server_pid=""
            echo "The demo server did not start:" >&2
            cat "$dir/server.log" >&2
            return 1
        fi
        sleep 0.1
    done
    if [ ! -s "$dir/server.port" ]; then
        echo "The demo server did not start listening in time (see $dir/server.log)." >&2
        demo_stop_server
        return 1
    fi
    demo_port="$(sed -n 's/^port=//p' "$dir/server.port")"
    demo_tls="$(sed -n 's/^tls=//p' "$dir/server.port")"
    # Says so when the TLS port was taken and plain FTP stands in.
    grep -h "is taken" "$dir/server.log" >&2 || true
}

demo_stop_server() {
    if [ -n "$demo_server_pid" ]; then
        kill "$demo_server_pid" 2>/dev/null || true
        wait "$demo_server_pid" 2>/dev/null || true
        demo_server_pid=""
    fi
}

# demo_configure DIR [KEY=VALUE...]: the demo qorv.ini gets the port the
# server listens on (the port alone tells the program whether to use TLS).
demo_configure() {
    local dir="$1"
    shift
    local sets=(--set "FTPPort=$demo_port")
    local kv
    for kv in "$@"; do sets+=(--set "$kv"); done
    /usr/bin/python3 "$demo_scripts/seed" "$dir" "${sets[@]}"
}

# The certificate's SHA-256 fingerprint as the program shows it.
demo_fingerprint() {
    openssl x509 -in "$1/cert.pem" -noout -fingerprint -sha256 | sed 's/^[^=]*=//'
}

# demo_env DIR: sets demo_env_vars, the environment (for `env`) that gives
# the program the demo's own data home, settings store and single-instance
# name, so the user's real data folder, settings and running program are
# never touched. The program finds its settings store under
# XDG_CONFIG_HOME and makes its data folder under XDG_DATA_HOME.
demo_env() {
    local dir="$1"
    mkdir -p "$dir/home/data" "$dir/home/config"
    demo_env_vars=(XDG_DATA_HOME="$dir/home/data" XDG_CONFIG_HOME="$dir/home/config"
        TELVANTO_INSTANCE_NAME="$dir/instance")
}
