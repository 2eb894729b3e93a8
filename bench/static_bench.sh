#!/usr/bin/env bash
# Static files under load: hostpulse against nginx serving the same directory,
# side by side, with keep-alive. Files: / (a 2 KiB index.html) and a 1 MiB file.
#   bench/static_bench.sh [path/to/hostpulse]   (default: build/hostpulse)
# Needs wrk and nginx (scripts/install-deps bench).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/hostpulse}
duration=${DURATION:-10s}
threads=${THREADS:-2}
conns=${CONNECTIONS:-32}
hp_port=${HP_PORT:-18080}
ngx_port=${NGX_PORT:-18081}

work=$(mktemp -d /tmp/hostpulse-static-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The site: a 2 KiB page and 1 MiB of random bytes.
mkdir -p "$work/Website" "$work/json" "$work/Trayicon" "$work/nginx"
{
  echo '<!DOCTYPE html><html><head><title>bench</title></head><body><pre>'
  head -c 1536 /dev/zero | tr '\0' 'x' | fold -w 64
  echo '</pre></body></html>'
} | head -c 2048 >"$work/Website/index.html"
head -c $((1024 * 1024)) /dev/urandom >"$work/Website/big.bin"
echo "{\"port\": $hp_port, \"update_interval_seconds\": 1, \"save_history_seconds\": 3600}" >"$work/json/config.json"
: >"$work/Trayicon/trayicon.ps1"

cat >"$work/nginx/nginx.conf" <<NGX
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  types { text/html html; application/octet-stream bin; }
  server {
    listen 127.0.0.1:$ngx_port;
    root $work/Website;
  }
}
NGX

(cd "$work" && PATH="$root/scripts/bin:$PATH" exec "$bin" >"$work/hostpulse.out" 2>&1) &
pids+=($!)
nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)

for port in $hp_port $ngx_port; do
  for _ in $(seq 50); do
    curl -fs -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
done

rps() { awk '/Requests\/sec/ { print $2 }'; }
printf '%-12s %14s %14s %8s\n' target hostpulse nginx ratio
for target in / /big.bin; do
  hp=$(wrk -t"$threads" -c"$conns" -d"$duration" "http://127.0.0.1:$hp_port$target" | rps)
  ngx=$(wrk -t"$threads" -c"$conns" -d"$duration" "http://127.0.0.1:$ngx_port$target" | rps)
  ratio=$(awk -v a="$hp" -v b="$ngx" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-12s %14s %14s %8s\n' "$target" "$hp" "$ngx" "$ratio"
done
