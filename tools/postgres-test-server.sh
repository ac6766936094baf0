#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the account service's tests.
#   tools/postgres-test-server.sh start [STATE_DIR]   initialise and start it; prints
#                                                     "export QM_TEST_POSTGRES_URL=..."
#   tools/postgres-test-server.sh stop [STATE_DIR]    stop it (by its PID) and delete it
# STATE_DIR (default $QM_PG_STATE_DIR or /tmp/qm-postgres-test) keeps the URL (file "url"), the
# cluster's directory and the server's PID between the two calls. The cluster listens on
# 127.0.0.1 at a free port, with a random password; nothing else on the machine is touched.
# Without PostgreSQL installed, start says so and exits 0: the PostgreSQL tests then skip.
set -euo pipefail

cmd="${1:-}"
state="${2:-${QM_PG_STATE_DIR:-/tmp/qm-postgres-test}}"

log() { printf 'postgres-test-server: %s\n' "$*" >&2; }

find_bin() {
  local dir
  for dir in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    [[ -x "$dir/initdb" && -x "$dir/pg_ctl" ]] && { echo "$dir"; return 0; }
  done
  return 1
}

# initdb refuses to run as root: as root the cluster belongs to the postgres user.
as_owner() {
  if [[ $EUID -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  if command -v python3 >/dev/null 2>&1; then
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
  else
    echo $((20000 + RANDOM % 20000))
  fi
}

alive() { [[ -f "$state/pid" ]] && kill -0 "$(cat "$state/pid")" 2>/dev/null; }

start() {
  local bin
  if ! bin="$(find_bin)"; then
    log "PostgreSQL is not installed (no initdb under /usr/lib/postgresql); its tests will be skipped"
    rm -f "$state/url"
    exit 0
  fi
  if alive && [[ -f "$state/url" ]]; then
    echo "export QM_TEST_POSTGRES_URL=$(cat "$state/url")"
    return 0
  fi
  mkdir -p "$state"
  chmod 700 "$state"
  rm -f "$state/url" "$state/pid"
  local cluster password port
  cluster="$(mktemp -d /tmp/qm-pg.XXXXXX)"
  echo "$cluster" > "$state/cluster"
  [[ $EUID -eq 0 ]] && chown postgres: "$cluster"
  chmod 700 "$cluster"
  password="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  (umask 077; printf '%s\n' "$password" > "$cluster/pwfile")
  [[ $EUID -eq 0 ]] && chown postgres: "$cluster/pwfile"
  # The socket sits in the cluster's own directory (0700), so trusting local connections lets
  # in only its owner; TCP connections need the password.
  as_owner "$bin/initdb" -D "$cluster/data" -U postgres --pwfile="$cluster/pwfile" \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$cluster/initdb.log" 2>&1 \
    || { log "initdb failed:"; cat "$cluster/initdb.log" >&2; exit 1; }
  rm -f "$cluster/pwfile"
  local tries=0
  while :; do
    port="$(free_port)"
    if as_owner "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 30 \
      -o "-k $cluster -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" \
      start >/dev/null; then
      break
    fi
    tries=$((tries + 1))
    if ((tries >= 3)); then log "the server did not start:"; cat "$cluster/server.log" >&2; exit 1; fi
  done
  head -1 "$cluster/data/postmaster.pid" > "$state/pid"
  local url="postgresql://postgres:${password}@127.0.0.1:${port}/postgres"
  (umask 077; echo "$url" > "$state/url")
  log "started (PID $(cat "$state/pid"), port $port, cluster $cluster)"
  echo "export QM_TEST_POSTGRES_URL=$url"
}

stop() {
  local bin cluster=""
  [[ -f "$state/cluster" ]] && cluster="$(cat "$state/cluster")"
  if alive; then
    local pid
    pid="$(cat "$state/pid")"
    if bin="$(find_bin)" && [[ -n "$cluster" && -d "$cluster/data" ]]; then
      as_owner "$bin/pg_ctl" -D "$cluster/data" -m fast -w -t 20 stop >/dev/null 2>&1 || true
    fi
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
    fi
    log "stopped (PID $pid)"
  fi
  # Only a directory this script made is removed.
  if [[ -n "$cluster" && "$cluster" == /tmp/qm-pg.* && -d "$cluster" ]]; then rm -rf "$cluster"; fi
  rm -f "$state/url" "$state/pid" "$state/cluster"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
