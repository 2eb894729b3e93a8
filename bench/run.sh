#!/usr/bin/env bash
# One benchmark run: every measurement of hostpulse beside its peer on this
# machine, written to bench/RESULTS.md (figures, ratios, the machine, the date,
# how to rerun). `make bench` builds the release tree and runs this.
#   bench/run.sh [BUILD_DIR]          (default: build-bench)
# Knobs (environment): STORE_DAYS (14), STORE_HOUR_DAYS (60: the hour tier's own fill at a 60 s step), PEER_DAYS (1: the recording looped for the peer's store), STORE_IDLE_SECONDS (120; section store_idle alone), STORE_DIR (a new folder in /dev/shm), WRK_DURATION (6s), WRK_ROUNDS (3), IDLE_SECONDS (60),
# IDLE_CONNECTIONS (5000), LATENCY_REQUESTS (1000), LIVE_SECONDS (60; section charts), STATIC_MODES
# ("quiet loaded": the static tables on the machine as it is, and beside two spinning processes),
# RESULTS (bench/RESULTS.md),
# SECTIONS (all of: json static idle snapshot history scale metrics readings codec store dashboard charts), HOSTPULSE_BIN (the binary
# to measure; default BUILD_DIR/hostpulse), BEFORE_REF (the commit the "scale"
# section compares with; default d129c29).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
bin=${HOSTPULSE_BIN:-$build/hostpulse}
probe=$build/bench/httpprobe
results=${RESULTS:-$root/bench/RESULTS.md}
wrk_duration=${WRK_DURATION:-6s}
wrk_rounds=${WRK_ROUNDS:-3}
idle_seconds=${IDLE_SECONDS:-60}
idle_connections=${IDLE_CONNECTIONS:-5000}
latency_requests=${LATENCY_REQUESTS:-1000}
port_base=${PORT_BASE:-18080}
# The ports of the sections that put hostpulse beside nginx (static, idle, …).
hp_port=$port_base
ngx_port=$((port_base + 1))
sections=" ${SECTIONS:-json static idle snapshot history scale metrics readings codec store dashboard charts} "
want() { [[ $sections == *" $1 "* ]]; }

# Thousands of connections need as many descriptors, in this shell and in the
# servers it starts (as many as the hard limit allows, which must be enough).
hard=$(ulimit -Hn)
[ "$hard" = unlimited ] && hard=65536
ulimit -n $((hard < 65536 ? hard : 65536))
if [ "$(ulimit -n)" -lt $((idle_connections + 100)) ]; then
  echo "bench: open-file limit $(ulimit -n) is too small for $idle_connections connections" >&2; exit 1
fi

work=$(mktemp -d /tmp/hostpulse-bench.XXXXXX)
chmod 755 "$work" # nginx workers started by root read the site as another user
pids=()
busy_pids=()
cleanup() {
  for p in "${pids[@]}" "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
report=$work/report.md
: >"$report"
say() { echo "bench: $*" >&2; }
# A "name=value" figure from httpprobe's output line.
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }
md() { printf '%s\n' "$@" >>"$report"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
inverse_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }'; }

wait_port() {
  for _ in $(seq 100); do
    curl -fs -o /dev/null "http://127.0.0.1:$1${2:-/}" && return 0
    sleep 0.1
  done
  say "nothing answers on port $1"; return 1
}

# Sums an awk program's figure over /proc/<pid>/<file> of a process and its
# children (nginx: master + workers).
sum_over_tree() {
  local pid=$1 file=$2 program=$3 total=0 p
  for p in "$pid" $(pgrep -P "$pid" || true); do
    total=$((total + $(awk "$program" "/proc/$p/$file" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
# Resident memory in KiB.
rss_kib() { sum_over_tree "$1" status '/^VmRSS:/ { print $2 }'; }
# CPU time in clock ticks (user + system).
cpu_ticks() { sum_over_tree "$1" stat '{ print $14 + $15 }'; }

# A working directory for one hostpulse instance: config, site, tray script.
make_service_dir() { # dir port update_interval save_history
  mkdir -p "$1/json" "$1/Trayicon"
  ln -sfn "$work/site" "$1/Website"
  echo "{\"port\": $2, \"update_interval_seconds\": $3, \"save_history_seconds\": $4}" >"$1/json/config.json"
  : >"$1/Trayicon/trayicon.ps1"
}
start_hostpulse() { # dir
  # A binary just built sits in the page cache unwritten, and its mapped pages
  # would count as the process's private dirty memory until written back.
  sync "$bin"
  (cd "$1" && PATH="$root/scripts/bin:$PATH" exec "$bin" >"$1/out.log" 2>&1) &
  pids+=($!)
  started=$!
}
# nginx gets as many workers as hostpulse has event loops (one a core, 2 to 8),
# so the two are compared with the same number of serving threads.
ngx_workers=$(nproc)
if [ "$ngx_workers" -lt 2 ]; then ngx_workers=2; fi
if [ "$ngx_workers" -gt 8 ]; then ngx_workers=8; fi
start_nginx() { # port dir
  mkdir -p "$2"
  cat >"$2/nginx.conf" <<NGX
worker_processes $ngx_workers;
worker_rlimit_nofile $(ulimit -n);
pid $2/nginx.pid;
error_log $2/error.log;
events { worker_connections 16384; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $2;
  proxy_temp_path $2;
  fastcgi_temp_path $2;
  uwsgi_temp_path $2;
  scgi_temp_path $2;
  types { text/html html; application/octet-stream bin; }
  server {
    listen 127.0.0.1:$1;
    root $work/site;
  }
}
NGX
  nginx -c "$2/nginx.conf" -g 'daemon off;' &
  pids+=($!)
  started=$!
}
stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

hz=$(getconf CLK_TCK)

# --- the machine -------------------------------------------------------------------
cpu_model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
cores=$(nproc)
ram_gib=$(awk '/^MemTotal:/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo)
kernel=$(uname -sr)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started_at=$(date -u '+%Y-%m-%d %H:%M UTC')

# The site both servers serve: a 2 KiB page, the same page as the directory's
# index, and 1 MiB of random bytes.
mkdir -p "$work/site"
{
  echo '<!DOCTYPE html><html><head><title>bench</title></head><body><pre>'
  head -c 1536 /dev/zero | tr '\0' 'x' | fold -w 64
  echo '</pre></body></html>'
} | head -c 2048 >"$work/site/small.html"
cp "$work/site/small.html" "$work/site/index.html"
head -c $((1024 * 1024)) /dev/urandom >"$work/site/big.bin"

# --- JSON --------------------------------------------------------------------------
if want json; then
say "JSON reader and writer"
"$build/bench/json_bench" --benchmark_out="$work/json.json" --benchmark_out_format=json >"$work/json.txt"
python3 - "$work/json.json" >>"$report" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def mbs(name): return runs[name]["MB/s"]
size = runs["BM_WriteOurs"]["bytes"] / 1e6
print("## JSON: the 100,000-sample history document (%.1f MB of text)" % size)
print()
print("Text to records (read) and records to text (write), in MB/s of JSON text; nlohmann/json goes")
print("through its document and its conversions for the same records (`bench/json_bench.cpp`).")
print()
print("| | hostpulse MB/s | nlohmann/json MB/s | ratio |")
print("|---|---:|---:|---:|")
rows = [("read, into fresh records", "BM_ReadOursFresh", "BM_ReadNlohmann"),
        ("read, onto records that hold the same samples", "BM_ReadOursOntoStore", "BM_ReadNlohmann"),
        ("write", "BM_WriteOurs", "BM_WriteNlohmann")]
for label, ours, peer in rows:
    print("| %s | %.0f | %.0f | **%.2f×** |" % (label, mbs(ours), mbs(peer), mbs(ours) / mbs(peer)))
print("| (nlohmann/json parse to its document only, no records) | | %.0f | |" % mbs("BM_ParseNlohmannDom"))
print()
PY
fi

# --- static files ----------------------------------------------------------------
if want static; then
say "static files: wrk against hostpulse and nginx"
make_service_dir "$work/hp-static" "$hp_port" 1 3600
start_hostpulse "$work/hp-static"; hp_pid=$started
start_nginx "$ngx_port" "$work/nginx-static"; ngx_pid=$started
wait_port "$hp_port"; wait_port "$ngx_port"

# wrk's figures, requests/s and transfer in MB/s, and the server's CPU time
# (user + system, all its processes) per request in microseconds. The CPU cost
# moves much less than the rates when others load the machine.
wrk_run() { # url pid -> "rps mbs cpu_us"
  local t0 t1
  t0=$(cpu_ticks "$2")
  wrk -t2 -c32 -d"$wrk_duration" "$1" >"$work/wrk.out"
  t1=$(cpu_ticks "$2")
  awk -v ticks=$((t1 - t0)) -v hz="$hz" '
    / requests in / { n = $1 }
    /Requests\/sec/ { rps = $2 }
    /Transfer\/sec/ { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[A-Za-z]+$/, "", v)
                      f = (u == "GB") ? 1024 : (u == "MB") ? 1 : (u == "KB") ? 1 / 1024 : 1 / 1048576
                      mbs = v * f * 1.048576 }
    END { printf "%s %.1f %.1f\n", rps, mbs, (n > 0 ? ticks / hz * 1e6 / n : 0) }' "$work/wrk.out"
}
better() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x); split(b, y); exit !(x[1] > y[1]) }'; }
cheaper() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == 0 || (a > 0 && a < b)) }'; }
# Two processes that only spin, to measure both servers on a busy machine.
busy_pids=()
start_busy() { for _ in 1 2; do (while :; do :; done) & busy_pids+=($!); done; }
stop_busy() { for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; busy_pids=(); }
md "## Static files: wrk, keep-alive, 2 threads, 32 connections" ""
md "hostpulse (its $ngx_workers event loops) and nginx (\`worker_processes $ngx_workers\`, sendfile on, access log off) serve the same directory on"
md "loopback; $wrk_rounds runs of $wrk_duration each, the two servers taking turns. Rates: the best run. CPU: the"
md "server's own CPU time (user + system) per request in the cheapest run, in µs. Transfer in MB/s (10^6 bytes)."
md "Each table twice: on the machine as it is (\"quiet\"), and with two processes that only spin"
md "running beside both servers and wrk the whole time (\"loaded\")."
for mode in ${STATIC_MODES:-quiet loaded}; do
if [ "$mode" = loaded ]; then start_busy; fi
md "" "### $mode (load average $(cut -d' ' -f1 /proc/loadavg) at its start)" ""
md "| file | hostpulse req/s | nginx req/s | ratio | hostpulse MB/s | nginx MB/s | ratio | hostpulse CPU µs/req | nginx CPU µs/req | ratio |"
md "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for target in /small.html / /big.bin; do
  best_hp="0 0 0"; best_ngx="0 0 0"; cpu_hp=0; cpu_ngx=0
  for _ in $(seq "$wrk_rounds"); do
    r=$(wrk_run "http://127.0.0.1:$hp_port$target" "$hp_pid")
    if better "$r" "$best_hp"; then best_hp=$r; fi
    c=$(cut -d' ' -f3 <<<"$r"); if cheaper "$c" "$cpu_hp"; then cpu_hp=$c; fi
    r=$(wrk_run "http://127.0.0.1:$ngx_port$target" "$ngx_pid")
    if better "$r" "$best_ngx"; then best_ngx=$r; fi
    c=$(cut -d' ' -f3 <<<"$r"); if cheaper "$c" "$cpu_ngx"; then cpu_ngx=$c; fi
  done
  read -r hp_rps hp_mbs _ <<<"$best_hp"
  read -r ngx_rps ngx_mbs _ <<<"$best_ngx"
  case $target in
    /small.html) label="2 KiB page \`/small.html\`" ;;
    /) label="2 KiB index \`/\` (directory + index.html)" ;;
    *) label="1 MiB file \`/big.bin\`" ;;
  esac
  md "| $label | $hp_rps | $ngx_rps | **$(ratio "$hp_rps" "$ngx_rps")×** | $hp_mbs | $ngx_mbs | **$(ratio "$hp_mbs" "$ngx_mbs")×** | $cpu_hp | $cpu_ngx | **$(inverse_ratio "$cpu_hp" "$cpu_ngx")×** |"
done
if [ "$mode" = loaded ]; then stop_busy; fi
done
md "" "Ratios: ours over nginx's for the rates, nginx's CPU over ours for the cost (above 1 is better for us in both)."
md ""
stop "$hp_pid"; stop "$ngx_pid"
fi

# --- idle connections ----------------------------------------------------------
if want idle; then
say "idle connections: $idle_connections held open"
idle_run() { # pid port -> "before after"
  local before after fifo=$work/hold.fifo
  sleep 0.5
  before=$(rss_kib "$1")
  rm -f "$fifo"; mkfifo "$fifo"
  "$probe" hold 127.0.0.1 "$2" /small.html "$idle_connections" <"$fifo" >"$work/hold.out" &
  local holder=$!
  exec 9>"$fifo"
  for _ in $(seq 600); do grep -q ready "$work/hold.out" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$work/hold.out" || { say "the holder did not get its connections"; exit 1; }
  sleep 1
  after=$(rss_kib "$1")
  exec 9>&-
  wait "$holder"
  echo "$before $after"
}
make_service_dir "$work/hp-idle" "$hp_port" 1 3600
start_hostpulse "$work/hp-idle"; hp_pid=$started
start_nginx "$ngx_port" "$work/nginx-idle"; ngx_pid=$started
wait_port "$hp_port"; wait_port "$ngx_port"
read -r hp_before hp_after <<<"$(idle_run "$hp_pid" "$hp_port")"
read -r ngx_before ngx_after <<<"$(idle_run "$ngx_pid" "$ngx_port")"
stop "$hp_pid"; stop "$ngx_pid"
per_conn() { awk -v a="$1" -v b="$2" -v n="$idle_connections" 'BEGIN { printf "%.2f", (b - a) * 1024 / n / 1024 }'; }
hp_per=$(per_conn "$hp_before" "$hp_after")
ngx_per=$(per_conn "$ngx_before" "$ngx_after")
md "## Idle keep-alive connections: $idle_connections open" ""
md "A client (\`bench/tools/httpprobe.cpp\`) opens the connections, makes one request on each and holds"
md "them idle. Resident memory of the server process (nginx: master and workers) before and with the"
md "connections open." ""
md "| | before KiB | with $idle_connections KiB | KiB per connection |"
md "|---|---:|---:|---:|"
md "| hostpulse | $hp_before | $hp_after | **$hp_per** |"
md "| nginx | $ngx_before | $ngx_after | **$ngx_per** |"
md "" "Ratio, nginx's memory per connection over ours: **$(ratio "$ngx_per" "$hp_per")×** (above 1: ours is smaller)." ""
fi

# --- the snapshot, idle cost ----------------------------------------------------
if want snapshot; then
say "snapshot services: $idle_seconds s idle, then $latency_requests requests each"
ne_port=$((port_base + 2))
gl_port=$((port_base + 3))
make_service_dir "$work/hp-info" "$hp_port" 0 1
start_hostpulse "$work/hp-info"; hp_pid=$started
prometheus-node-exporter --web.listen-address="127.0.0.1:$ne_port" >"$work/node-exporter.log" 2>&1 &
pids+=($!); ne_pid=$!
(cd "$work" && HOME="$work" exec glances -w --disable-webui --disable-check-update -B 127.0.0.1 -p "$gl_port" >"$work/glances.log" 2>&1) &
pids+=($!); gl_pid=$!
wait_port "$hp_port" /system_info; wait_port "$ne_port" /metrics; wait_port "$gl_port" /api/3/all
sleep 3
declare -A ticks0 rss_max
for name in hp ne gl; do
  pid_var=${name}_pid
  ticks0[$name]=$(cpu_ticks "${!pid_var}")
  rss_max[$name]=0
done
for _ in $(seq $((idle_seconds / 5))); do
  sleep 5
  for name in hp ne gl; do
    pid_var=${name}_pid
    r=$(rss_kib "${!pid_var}")
    if [ "$r" -gt "${rss_max[$name]}" ]; then rss_max[$name]=$r; fi
  done
done
idle_row() { # label name
  local pid_var=${2}_pid
  local used=$(( $(cpu_ticks "${!pid_var}") - ${ticks0[$2]} ))
  local rss=$(rss_kib "${!pid_var}")
  awk -v l="$1" -v t="$used" -v hz="$hz" -v s="$idle_seconds" -v r="$rss" -v m="${rss_max[$2]}" \
    'BEGIN { printf "| %s | %.1f | %.1f | %.2f | %.3f%% |\n", l, r / 1024, m / 1024, t / hz, 100 * t / hz / s }'
}
md "## Monitoring services: idle cost over $idle_seconds s" ""
md "All three run at once on loopback, nobody asking them anything. hostpulse samples CPU and memory"
md "every second and saves its history file each time (\`save_history_seconds\` 1); node_exporter and"
md "Glances (\`-w --disable-webui\`, its default 2 s refresh) run with Debian's defaults. Resident memory"
md "at the end and the most seen (every 5 s); CPU time used in the whole minute." ""
md "| service | RSS MiB | peak RSS MiB | CPU s | of one core |"
md "|---|---:|---:|---:|---:|"
idle_row "hostpulse" hp >>"$report"
idle_row "prometheus-node-exporter" ne >>"$report"
idle_row "glances" gl >>"$report"
md ""

# --- the snapshot, latency -------------------------------------------------------
lat() { "$probe" latency 127.0.0.1 "$1" "$2" "$latency_requests"; }
md "## Snapshot latency: $latency_requests sequential requests on one keep-alive connection" ""
md "hostpulse with \`update_interval_seconds\` 0 (no wait: every answer takes fresh readings). Glances"
md "answers from readings at most 1 s old (its \`--cached-time\`). When a server closes the connection"
md "after an answer, the next request's time includes a new connection (last column)." ""
md "| service, path | answer bytes | median ms | p99 ms | max ms | new connections |"
md "|---|---:|---:|---:|---:|---:|"
for spec in "hostpulse /system_info:$hp_port:/system_info" \
            "node_exporter /metrics:$ne_port:/metrics" \
            "glances /api/3/all:$gl_port:/api/3/all" \
            "glances /api/3/quicklook:$gl_port:/api/3/quicklook"; do
  IFS=: read -r label port path <<<"$spec"
  out=$(lat "$port" "$path")
  echo "$label $out" >>"$work/latency.txt"
  md "| $label | $(field bytes <<<"$out") | $(field median_ms <<<"$out") | $(field p99_ms <<<"$out") | $(field max_ms <<<"$out") | $(field reconnects <<<"$out") |"
done
hp_med=$(field median_ms <"$work/latency.txt" | sed -n 1p)
ne_med=$(field median_ms <"$work/latency.txt" | sed -n 2p)
gl_med=$(field median_ms <"$work/latency.txt" | sed -n 3p)
md "" "Median, theirs over ours: node_exporter **$(ratio "$ne_med" "$hp_med")×**, glances /api/3/all **$(ratio "$gl_med" "$hp_med")×** (above 1: ours answers sooner)." ""
stop "$hp_pid"; stop "$ne_pid"; stop "$gl_pid"
fi

# --- history scaling ---------------------------------------------------------------
if want history; then
  say "history scaling"
  md "## History scaling" ""
  if [ -x "$build/bench/history_bench" ]; then
    "$build/bench/history_bench" --benchmark_out="$work/history.json" --benchmark_out_format=json >"$work/history.txt"
    md "In process (\`bench/history_bench.cpp\`):" ""
    python3 - "$work/history.json" >>"$report" <<'PY'
import json, sys
print("| benchmark | time | unit |")
print("|---|---:|---|")
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate": continue
    print("| %s | %.3f | %s |" % (b["name"], b["real_time"], b["time_unit"]))
print()
PY
  fi
  # Over HTTP: the service is given a history of N samples with one
  # /save_historical_data (decode, replace, save the file), then answers
  # /history (load the file onto the store, write it out) a few times.
  make_service_dir "$work/hp-history" "$hp_port" 1 3600
  start_hostpulse "$work/hp-history"; hp_pid=$started
  wait_port "$hp_port"
  if [ "$(curl -s -o /dev/null -w '%{http_code}' -X POST --data-binary '{"historical_data":[]}' \
          "http://127.0.0.1:$hp_port/save_historical_data")" = 200 ]; then
    md "Over HTTP, on loopback: one \`/save_historical_data\` of the whole history (decode, replace, write the"
    md "file) and \`/history\` (read the file back onto the store, answer it; median of repeated requests)." ""
    md "| samples | document bytes | save ms | /history median ms | /history p99 ms | requests |"
    md "|---:|---:|---:|---:|---:|---:|"
    for n in 1000 10000 100000; do
      python3 - "$n" >"$work/history-$n.json" <<'PY'
import json, random, sys
n = int(sys.argv[1]); random.seed(42)
entries = []
for i in range(n):
    t = 21 * 3600 + 5 * 60 + 3 + 5 * i
    entries.append({"timestamp": "03/%02d/2024 %02d:%02d:%02d" % (4 + t // 86400, t // 3600 % 24, t // 60 % 60, t % 60),
                    "cpu_history": random.uniform(0, 100), "memory_history": float(random.randint(20, 90))})
print(json.dumps({"historical_data": entries}, separators=(",", ":")))
PY
      saved=$("$probe" post 127.0.0.1 "$hp_port" /save_historical_data "$work/history-$n.json")
      count=$(( n >= 100000 ? 20 : 100 ))
      got=$("$probe" latency 127.0.0.1 "$hp_port" /history "$count")
      md "| $n | $(field bytes <<<"$got") | $(field ms <<<"$saved") | $(field median_ms <<<"$got") | $(field p99_ms <<<"$got") | $count |"
    done
    md ""
  else
    md "The service here has no \`/save_historical_data\` yet: no HTTP figures." ""
  fi
  stop "$hp_pid"
fi

# --- history at scale ------------------------------------------------------------
# bench/tools/history_scale.cpp, built straight from the sources with -O2: this
# tree, and the tree at BEFORE_REF for the figures before. One process per size,
# so that its resident memory is the store's.
if want scale; then
  say "history at scale"
  before_ref=${BEFORE_REF:-d129c29}
  scale_build() { # out source_root [flags...]
    local out=$1 src=$2 extra
    shift 2
    extra=$(ls "$src/src/history/sample_list.cpp" "$src/src/history/history_feed.cpp" 2>/dev/null || true)
    grep -q 'T& value()' "$src/src/base/result.hpp" || set -- "$@" -DHISTORY_SCALE_VALUE_MEMBER
    [ -n "$extra" ] || set -- "$@" -DHISTORY_SCALE_NO_SINCE
    g++ -std=c++20 -O2 -DNDEBUG -I"$src/src" "$@" -o "$out" "$root/bench/tools/history_scale.cpp" \
      "$src/src/history/history_store.cpp" $extra "$src"/src/base/json/*.cpp "$src/src/os/linux/file_io.cpp"
  }
  mkdir -p "$work/before-tree" "$work/scale"
  git -C "$root" archive "$before_ref" src | tar -x -C "$work/before-tree"
  scale_build "$work/scale-before" "$work/before-tree"
  scale_build "$work/scale-after" "$root"
  md "## History at scale: before ($before_ref) and after" ""
  md "A store filled with N samples as the sampler makes them, its file saved; then one sample's append"
  md "and save as the sampler does it (bytes the process wrote, from \`/proc/self/io\`, and median time;"
  md "all times are processor time of the process, since the machine is shared),"
  md "resident memory per sample (the fill's growth), \`/history\` as its handler forms it under the lock"
  md "(the file is the store's own: load check and document; median), and \`/history/since\` for a client"
  md "that holds everything (body bytes; the HTTP head adds about 110). In process"
  md "(\`bench/tools/history_scale.cpp\`); before there was no incremental answer: a client fetched \`/history\`." ""
  md "| samples | | save bytes | save ms | RSS B/sample | /history ms | /history bytes | since bytes | since ms |"
  md "|---:|---|---:|---:|---:|---:|---:|---:|---:|"
  for n in 10000 100000 1000000; do
    for side in before after; do
      line=$("$work/scale-$side" "$n" "$work/scale")
      since_bytes=$(field since_bytes <<<"$line"); since_ms=$(field since_ms <<<"$line")
      md "| $n | $side | $(field save_bytes <<<"$line") | $(field save_ms <<<"$line") | $(field rss_bytes_per_sample <<<"$line") | $(field history_ms <<<"$line") | $(field history_bytes <<<"$line") | ${since_bytes:--} | ${since_ms:--} |"
    done
  done
  md ""

  # Over HTTP: the resident memory of the whole service around one post of
  # 500,000 samples and one /history of them, natively and for the Windows build
  # under Wine (WINDOWS_BIN, default build-windows/hostpulse.exe, when Wine is
  # here). The heap is handed back on the history's lane after the answer: a
  # short pause before each reading.
  rss_samples=500000
  python3 - "$rss_samples" >"$work/history-rss.json" <<'PY'
import json, random, sys
n = int(sys.argv[1]); random.seed(42)
entries = []
for i in range(n):
    t = 21 * 3600 + 5 * 60 + 3 + 5 * i
    entries.append({"timestamp": "03/%02d/2024 %02d:%02d:%02d" % (4 + t // 86400 % 28, t // 3600 % 24, t // 60 % 60, t % 60),
                    "cpu_history": random.uniform(0, 100), "memory_history": float(random.randint(20, 90))})
print(json.dumps({"historical_data": entries}, separators=(",", ":")))
PY
  rss_port=$((port_base + 4))
  # One row: "label pid"; the service answers on $rss_port.
  rss_row() {
    local label=$1 pid=$2 empty posted answered code
    sleep 2
    empty=$(rss_kib "$pid")
    code=$(curl -s -o /dev/null -w '%{http_code}' --data-binary @"$work/history-rss.json" \
      "http://127.0.0.1:$rss_port/save_historical_data")
    sleep 2
    posted=$(rss_kib "$pid")
    curl -s -o /dev/null "http://127.0.0.1:$rss_port/history"
    sleep 2
    answered=$(rss_kib "$pid")
    md "| $label | $code | $((empty / 1024)) | $((posted / 1024)) | $(awk -v a="$posted" -v e="$empty" -v n="$rss_samples" 'BEGIN { printf "%.1f", (a - e) * 1024 / n }') | $((answered / 1024)) | $(awk -v a="$answered" -v e="$empty" -v n="$rss_samples" 'BEGIN { printf "%.1f", (a - e) * 1024 / n }') |"
  }
  md "Over HTTP: the service's resident memory (VmRSS; for the Windows build the Wine process's, which"
  md "is indicative only: Wine's own heap and mappings are not Windows's working set) when empty, after one"
  md "\`/save_historical_data\` of $rss_samples samples ($(( $(stat -c %s "$work/history-rss.json") / 1000000 )) MB of JSON), and after one \`/history\` of them;"
  md "bytes per stored sample above the empty service (target ≤ 64)." ""
  md "| build | post status | empty MiB | after the post MiB | B/sample | after /history MiB | B/sample |"
  md "|---|---:|---:|---:|---:|---:|---:|"
  make_service_dir "$work/hp-rss" "$rss_port" 1 3600
  start_hostpulse "$work/hp-rss"; rss_pid=$started
  wait_port "$rss_port"
  rss_row "native ($(basename "$bin"))" "$rss_pid"
  stop "$rss_pid"
  windows_bin=${WINDOWS_BIN:-$root/build-windows/hostpulse.exe}
  if [ -x "$windows_bin" ] && command -v wine >/dev/null; then
    say "history at scale: the Windows build under Wine"
    export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree="
    wineboot -i >/dev/null 2>&1; wineserver -w
    make_service_dir "$work/hp-rss-wine" "$rss_port" 1 3600
    cp "$windows_bin" "$work/hp-rss-wine/hostpulse.exe"
    (cd "$work/hp-rss-wine" && exec wine ./hostpulse.exe >"$work/hp-rss-wine/out.log" 2>&1) &
    pids+=($!); wine_pid=$!
    wait_port "$rss_port"
    # The Wine process of this folder's hostpulse.exe (other runs may have theirs).
    exe_pid=
    for p in $(pgrep -f 'hostpulse\.exe' || true); do
      [ "$(readlink "/proc/$p/cwd")" = "$work/hp-rss-wine" ] && exe_pid=$p
    done
    [ -n "$exe_pid" ] && rss_row "Windows, under Wine" "$exe_pid"
    stop "$wine_pid"
    [ -n "$exe_pid" ] && kill "$exe_pid" 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    unset WINEPREFIX
  fi
  md ""
fi

# --- the Prometheus scrape ---------------------------------------------------------
if want metrics; then
  say "metrics scrape beside node_exporter"
  md "## Prometheus scrape: /metrics beside node_exporter" ""
  if [ -x "$build/bench/metrics_bench" ]; then
    "$build/bench/metrics_bench" --benchmark_out="$work/metrics.json" --benchmark_out_format=json >"$work/metrics.txt"
    md "In process (\`bench/metrics_bench.cpp\`): a whole scrape (every reading of the machine and the"
    md "process, written into a reused buffer) and the writer alone." ""
    python3 - "$work/metrics.json" >>"$report" <<'PY'
import json, sys
print("| benchmark | real µs | CPU µs | answer bytes |")
print("|---|---:|---:|---:|")
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate": continue
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
    print("| %s | %.2f | %.2f | %s |" % (b["name"], b["real_time"] * scale, b["cpu_time"] * scale,
                                        int(b["bytes"]) if "bytes" in b else ""))
print()
PY
  fi
  hp_port=$port_base
  ne_port=$((port_base + 2))
  make_service_dir "$work/hp-metrics" "$hp_port" 0 3600
  start_hostpulse "$work/hp-metrics"; hp_pid=$started
  prometheus-node-exporter --web.listen-address="127.0.0.1:$ne_port" >"$work/node-exporter-metrics.log" 2>&1 &
  pids+=($!); ne_pid=$!
  wait_port "$hp_port" /metrics; wait_port "$ne_port" /metrics
  sleep 1
  md "Over HTTP, on loopback: $latency_requests sequential scrapes on one keep-alive connection (the"
  md "client is \`bench/tools/httpprobe.cpp\`), and the server's CPU time (user + system, from /proc)"
  md "per scrape over the same run. node_exporter runs with Debian's default collectors." ""
  md "| service, path | answer bytes | median ms | p99 ms | max ms | server CPU µs per scrape |"
  md "|---|---:|---:|---:|---:|---:|"
  : >"$work/scrape.txt"
  for spec in "hostpulse /metrics:$hp_port:hp" "node_exporter /metrics:$ne_port:ne"; do
    IFS=: read -r label port name <<<"$spec"
    pid_var=${name}_pid
    before=$(cpu_ticks "${!pid_var}")
    out=$("$probe" latency 127.0.0.1 "$port" /metrics "$latency_requests")
    used=$(( $(cpu_ticks "${!pid_var}") - before ))
    per=$(awk -v t="$used" -v hz="$hz" -v n="$latency_requests" 'BEGIN { printf "%.0f", t / hz / n * 1e6 }')
    echo "$name $per $out" >>"$work/scrape.txt"
    md "| $label | $(field bytes <<<"$out") | $(field median_ms <<<"$out") | $(field p99_ms <<<"$out") | $(field max_ms <<<"$out") | $per |"
  done
  hp_med=$(field median_ms <"$work/scrape.txt" | sed -n 1p)
  ne_med=$(field median_ms <"$work/scrape.txt" | sed -n 2p)
  hp_cpu=$(awk 'NR == 1 { print $2 }' "$work/scrape.txt")
  ne_cpu=$(awk 'NR == 2 { print $2 }' "$work/scrape.txt")
  md "" "Theirs over ours: median latency **$(ratio "$ne_med" "$hp_med")×**, CPU per scrape **$(ratio "$ne_cpu" "$hp_cpu")×** (above 1: ours is cheaper)."
  md "node_exporter exposes far more series (every CPU, disk, file system, network device); the figures"
  md "compare what each costs to scrape, not equal content." ""
  stop "$hp_pid"; stop "$ne_pid"
fi

# --- the wider readings ----------------------------------------------------------
if want readings; then
  say "readings: the collector's step, /readings and an hour of rings"
  md "## Readings: the collector, /readings and the rings" ""
  count_processes() { local all=(/proc/[0-9]*); echo "${#all[@]}"; }
  "$build/bench/collector_bench" --benchmark_filter='BM_(Step|Readings)' --benchmark_out="$work/collector.json" \
    --benchmark_out_format=json --benchmark_repetitions=5 --benchmark_report_aggregates_only=true >"$work/collector.txt"
  # The rings in a process of their own, so that its growth is theirs.
  "$build/bench/collector_bench" --benchmark_filter=BM_HourOfRings --benchmark_out="$work/collector-rings.json" \
    --benchmark_out_format=json --benchmark_repetitions=5 --benchmark_report_aggregates_only=true >"$work/collector-rings.txt"
  procs_before=$(count_processes)
  # 1,000 more processes, asleep for the run.
  sleepers=()
  for _ in $(seq 1000); do sleep 600 & sleepers+=($!); done
  procs_with=$(count_processes)
  "$build/bench/collector_bench" --benchmark_filter=BM_StepWithProcesses --benchmark_out="$work/collector-1000.json" \
    --benchmark_out_format=json --benchmark_repetitions=5 --benchmark_report_aggregates_only=true >"$work/collector-1000.txt"
  kill "${sleepers[@]}" 2>/dev/null || true
  wait "${sleepers[@]}" 2>/dev/null || true
  md "In process (\`bench/collector_bench.cpp\`, the machine's own readings; processor time of the"
  md "measuring thread, median of 5 runs). Targets: a step without processes ≤ 300 µs, the process table"
  md "≤ 10 µs per process, rings ≤ 2 MiB." ""
  python3 - "$work/collector.json" "$work/collector-1000.json" "$procs_before" "$procs_with" "$work/collector-rings.json" >>"$report" <<'PY'
import json, sys
def medians(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"].split("/")[0]] = b
    return out
runs, more = medians(sys.argv[1]), medians(sys.argv[2])
runs.update(medians(sys.argv[5]))
n0, n1 = int(sys.argv[3]), int(sys.argv[4])
us = lambda b: b["cpu_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
bare = us(runs["BM_StepWithoutProcesses"])
with0 = us(runs["BM_StepWithProcesses"])
with1 = us(more["BM_StepWithProcesses"])
per = (with1 - with0) / max(n1 - n0, 1)
print("| measurement | figure | target |")
print("|---|---:|---:|")
print("| one step without the process table | %.0f µs CPU | ≤ 300 µs |" % bare)
print("| one step with the process table, %d processes | %.0f µs CPU | |" % (runs["BM_StepWithProcesses"]["processes"], with0))
print("| one step with the process table, %d processes (1,000 asleep added) | %.0f µs CPU | |" % (more["BM_StepWithProcesses"]["processes"], with1))
print("| process table, per process (the 1,000 added) | %.1f µs | ≤ 10 µs |" % per)
print("| collector at the default 2 s step, nobody asking /readings | %.3f %% of one core | ≤ 0.1 %% |" % (bare / 2e6 * 100))
print("| collector at 2 s with a /readings client, %d processes | %.3f %% of one core | |" % (runs["BM_StepWithProcesses"]["processes"], with0 / 2e6 * 100))
a = runs["BM_ReadingsAnswer"]
print("| /readings answer formed (JSON of the last step) | %.1f µs, %d bytes | |" % (us(a), a["bytes"]))
f = runs["BM_ReadingsFamilies"]
print("| the readings' /metrics families formed | %.1f µs, %d bytes | |" % (us(f), f["bytes"]))
h = runs["BM_HourOfRings"]
print("| rings of an hour at 2 s: 64 cores, 16 interfaces, 16 disks | %.2f MiB held (RSS grew %.2f MiB) | ≤ 2 MiB |" % (h["ring_bytes"] / 1048576, h["rss_growth_bytes"] / 1048576))
print("| /readings/history of that hour, formed | %.1f ms, %d bytes | |" % (us(h) / 1000, h["history_bytes"]))
print()
PY
  # Over HTTP, and the running service's own processor time.
  hp_port=$port_base
  make_service_dir "$work/hp-readings" "$hp_port" 0 3600
  start_hostpulse "$work/hp-readings"; hp_pid=$started
  wait_port "$hp_port" /readings
  sleep 3
  t0=$(cpu_ticks "$hp_pid"); sleep "$idle_seconds"; t1=$(cpu_ticks "$hp_pid")
  idle_share=$(awk -v t=$((t1 - t0)) -v hz="$hz" -v s="$idle_seconds" 'BEGIN { printf "%.3f", 100 * t / hz / s }')
  curl -fs -o /dev/null "http://127.0.0.1:$hp_port/readings"; sleep 5
  got=$("$probe" latency 127.0.0.1 "$hp_port" /readings "$latency_requests")
  hist=$("$probe" latency 127.0.0.1 "$hp_port" /readings/history 100)
  stop "$hp_pid"
  md "Over HTTP on loopback ($latency_requests sequential requests on one connection; the history after a"
  md "few seconds of running). The idle service's whole processor time over $idle_seconds s, nobody asking:"
  md "**$idle_share %** of one core (the collector's 2 s steps are nearly all of it)." ""
  md "| path | answer bytes | median ms | p99 ms |"
  md "|---|---:|---:|---:|"
  md "| /readings | $(field bytes <<<"$got") | $(field median_ms <<<"$got") | $(field p99_ms <<<"$got") |"
  md "| /readings/history | $(field bytes <<<"$hist") | $(field median_ms <<<"$hist") | $(field p99_ms <<<"$hist") |"
  md ""
fi

# --- the store's block codec -------------------------------------------------------
if want codec; then
  say "codec: bytes per value on recorded and synthetic readings, encode and decode time"
  md "## Store: codec" ""
  md "The step tier's block codec (\`src/archive/codec.cpp\`, format in docs/store.md) on one-hour blocks"
  md "(1,800 values at a 2 s step): readings recorded on a real machine (\`bench/data/readings.csv\`, taken"
  md "by \`bench/tools/record_readings.py\`) and a seeded synthetic machine; the chosen format beside the"
  md "published methods it was measured against, each block rounded up to whole bytes. Target: ≤ 0.6"
  md "bytes per stored value (\`bench/codec_bench.cpp\`)." ""
  "$build/bench/codec_bench" --sizes | sed 's/^### /### Store: codec, /' >>"$report"
  "$build/bench/codec_bench" --benchmark_out="$work/codec.json" --benchmark_out_format=json \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true >"$work/codec.txt"
  python3 - "$work/codec.json" >>"$report" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
print("Speed (processor time, median of 5 runs), every block of the set encoded value by value as the")
print("store appends them, or decoded whole:")
print()
print("| readings | encode ns/value | decode ns/value |")
print("|---|---:|---:|")
for label, key in (("recorded", "Recorded"), ("synthetic", "Synthetic")):
    e, d = runs.get("BM_Encode" + key), runs.get("BM_Decode" + key)
    if e and d:
        print("| %s | %.1f | %.1f |" % (label, e["ns_per_value"], d["ns_per_value"]))
print()
PY
fi

# --- the store of readings ---------------------------------------------------------
if want store; then
  store_days=${STORE_DAYS:-14}
  say "store: $store_days days filled at accelerated time, recorded and synthetic; then the queries"
  md "## Store" ""
  md "The store through its own functions (\`bench/store_bench.cpp\`): openStore, recordStep and"
  md "flushStore on a temporary file with a fake clock, the readings recorded on this machine"
  md "(\`bench/data/readings.csv\`, 49 minutes at 2 s, looped) and the seeded synthetic machine of the"
  md "codec bench (64 cores, 16 interfaces, 16 disks, 16 volumes) with 600 processes. Load average at the"
  md "start of the section: $(cut -d' ' -f1-3 /proc/loadavg)." ""
  # The fill flushes every 30 s of fake time: on tmpfs, so that 40,000 fsyncs do not set the pace
  # (the bytes written are counted at write(), the same on any file system).
  store_dir=${STORE_DIR:-$(mktemp -d /dev/shm/hostpulse-store.XXXXXX 2>/dev/null || mktemp -d "$work/store.XXXXXX")}
  md "The files are in \`$(dirname "$store_dir")\` ($(df --output=fstype "$store_dir" | tail -1))." ""
  loaded=
  if awk -v c="$cores" '{ exit !($1 > 0.5 * c) }' /proc/loadavg; then loaded=--loaded; fi
  nice -n "${STORE_NICE:-0}" "$build/bench/store_bench" --days="$store_days" --dir="$store_dir" --report="$work/store.md" $loaded \
    --benchmark_out="$work/store.json" --benchmark_out_format=json --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true >"$work/store.txt"
  cat "$work/store.md" >>"$report"
  md "" "### Store: queries" ""
  md "On the synthetic store just filled, reopened as the service opens it (the hour under way rebuilt);"
  md "processor time per call, median of 5 runs (a fill shorter than 7 days leaves the week's query"
  md "less data than a full week)." ""
  python3 - "$work/store.json" >>"$report" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
rows = [("`/readings/range`, one series, 7 days, 1,000 points", "BM_RangeOneSeries7Days", 10, "points"),
        ("`/readings/range`, every series, 24 h, 1,000 points", "BM_RangeEverySeries24h", 100, "points"),
        ("`/readings/processes`, one minute", "BM_ProcessesOneMinute", 5, "rows")]
print("| query | CPU ms | real ms | answer | target |")
print("|---|---:|---:|---:|---|")
for label, key, target, unit in rows:
    b = runs.get(key)
    if not b: continue
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
    ms = b["cpu_time"] * scale
    extra = ("%d series, " % b["series"]) if "series" in b else ""
    print("| %s | %.2f | %.2f | %s%d %s | ≤ %d ms: %s |" % (label, ms, b["real_time"] * scale, extra, b[unit], unit,
          target, "met" if ms <= target else "**not met**"))
print()
print("The query functions form the answer's columns; the route's JSON is not included.")
print()
PY
  md "### Store: the hour tier over its whole block" ""
  "$build/bench/store_bench" --hour-days="${STORE_HOUR_DAYS:-60}" --dir="$store_dir" >>"$report"
  md ""
fi
# The idle service with its store (also alone: SECTIONS=store_idle): the checked-in config (on
# a port of its own) and site; memory after 2 minutes, processor time over STORE_IDLE_SECONDS.
if want store || want store_idle; then
  idle_s=${STORE_IDLE_SECONDS:-120}
  say "store: the idle service with the store for $idle_s s"
  sdir=$work/hp-store
  mkdir -p "$sdir/json" "$sdir/Trayicon"
  cp -r "$root/Website" "$sdir/Website"
  python3 -c 'import json, sys; c = json.load(open(sys.argv[1])); c["port"] = int(sys.argv[2]); print(json.dumps(c))' \
    "$root/json/config.json" "$((port_base + 5))" >"$sdir/json/config.json"
  : >"$sdir/Trayicon/trayicon.ps1"
  start_hostpulse "$sdir"; sp=$started
  wait_port "$((port_base + 5))"
  memory_s=$((idle_s < 120 ? idle_s : 120))
  t0=$(cpu_ticks "$sp"); sleep "$memory_s"
  s_rss=$(awk '/^Rss:/ { print $2 }' "/proc/$sp/smaps_rollup")
  s_dirty=$(awk '/^Private_Dirty:/ { print $2 }' "/proc/$sp/smaps_rollup")
  sleep $((idle_s - memory_s)); t1=$(cpu_ticks "$sp")
  s_cpu=$(awk -v t=$((t1 - t0)) -v hz="$hz" -v s="$idle_s" 'BEGIN { printf "%.3f", 100 * t / hz / s }')
  s_db=$(stat -c %s "$sdir/readings.db" 2>/dev/null || echo 0)
  stop "$sp"
  met() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "met" : "**not met**") }'; }
  md "### Store: the idle service" ""
  md "The release build (\`$(basename "$bin")\`) started in a temporary folder with the checked-in"
  md "\`json/config.json\` (its port changed to $((port_base + 5))) and \`Website/\`, the stand-in powershell on PATH;"
  md "nobody asking. Memory from /proc/PID/smaps_rollup after $memory_s s; processor time (user + system)"
  md "over $idle_s s (the target is over 600 s). readings.db then: $((s_db / 1024)) KiB. Load average at the end:"
  md "$(cut -d' ' -f1-3 /proc/loadavg)." ""
  md "| figure | measured | target |" "|---|---:|---|"
  md "| resident memory (Rss) | $(awk -v k="$s_rss" 'BEGIN { printf "%.1f", k / 1024 }') MiB | ≤ 8 MiB: $(met "$s_rss" 8192) |"
  md "| private dirty | $(awk -v k="$s_dirty" 'BEGIN { printf "%.1f", k / 1024 }') MiB | ≤ 3 MiB: $(met "$s_dirty" 3072) |"
  md "| CPU over $idle_s s | $s_cpu % of one core | ≤ 0.05 %: $(met "$s_cpu" 0.05) |"
  md ""
fi
if want store; then
  md "### Store: a peer's storage on the same recorded readings" ""
  md "The step tier beside a Prometheus server's storage, fed the readings recorded here as \`/readings\`"
  md "reports them (\`bench/tools/peer_store.py\`: OpenMetrics with timestamps, turned into the server's"
  md "blocks by its own \`promtool\`). Bytes a stored value: the data alone, then all it takes on disk." ""
  md "| store | readings | data | on disk |" "|---|---|---:|---:|"
  ours=$(grep -m1 '^| recorded .* | step (value) |' "$work/store.md" | awk -F'|' '{ gsub(/ /, "", $5); gsub(/ /, "", $6); print $5, $6 }')
  [ -n "$ours" ] && md "| ours, the step tier (\`store_bench\`) | 19 series, $store_days days looped | ${ours%% *} (blocks' payload) | ${ours##* } (the table's pages and indexes) |"
  python3 "$root/bench/tools/peer_store.py" "$root/bench/data/readings.csv" "$store_dir-peer" "${PEER_DAYS:-1}" >>"$report" ||
    md "| Prometheus | not measured: promtool missing or failed | | |"
  rm -rf "$store_dir-peer"
  md "" "A widely used per-second Linux monitor publishes about 0.6 bytes per sample for its tiered store"
  md "(its own figure; it was not installed or run here), and Prometheus about 1.3 for its own" "series." ""
fi

# --- the dashboard's steady cost with a month of samples, in headless Chromium ----------
if want dashboard; then
  say "dashboard: the browser test with a 500,000-sample history, measured for ${MEASURE_SECONDS:-60} s a case"
  (cd "$root" && DASHBOARD_COST_MD="$work/dashboard.md" MEASURE_SECONDS="${MEASURE_SECONDS:-60}" scripts/browser-test >"$work/dashboard.log" 2>&1) ||
    { say "dashboard: the browser test failed (see $work/dashboard.log)"; tail -20 "$work/dashboard.log" >&2; }
  [ -f "$work/dashboard.md" ] && cat "$work/dashboard.md" >>"$report"
fi

# --- the charts over time against the service, its store filled with days of readings -----
if want charts; then
  say "charts: the dashboard's charts over time, ${STORE_DAYS:-14} days in the store (first draw, range switch, cursor, live view, hidden tab)"
  (cd "$root" && STORE_DAYS="${STORE_DAYS:-14}" LIVE_SECONDS="${LIVE_SECONDS:-60}" node bench/dashboard_bench.mjs "$build" "$work/charts.md" \
    >"$work/charts.log" 2>&1) ||
    { say "charts: the bench failed (see $work/charts.log)"; tail -20 "$work/charts.log" >&2; }
  [ -f "$work/charts.md" ] && cat "$work/charts.md" >>"$report"
fi

# --- the report --------------------------------------------------------------------
{
  echo "# hostpulse benchmark results"
  echo
  echo "Written by \`make bench\` on $started_at."
  echo
  echo "Machine: $cpu_model, $cores cores, $ram_gib GiB RAM, $kernel. Load average at the start: $load_before"
  echo "(the machine is shared: wall-clock figures move between runs; each ratio comes from one run with"
  echo "both sides measured back to back)."
  echo
  cat "$report"
  echo "## Rerun"
  echo
  echo '```'
  echo "make bench                      # installs the peers, builds build-bench/, runs bench/run.sh"
  echo "bench/run.sh build-bench        # the measurements alone, with an existing build"
  echo "WRK_DURATION=20s WRK_ROUNDS=5 IDLE_SECONDS=120 bench/run.sh   # longer runs"
  echo "SECTIONS=\"static idle\" bench/run.sh   # some sections only (json static idle snapshot history scale metrics readings codec store dashboard charts)"
  echo "SECTIONS=charts bench/run.sh    # the charts over time against the service with 14 days in its store"
  echo "node bench/dashboard_bench.mjs build-bench   # the same alone (STORE_DAYS, LIVE_SECONDS, ROUNDS, MACHINE=synthetic)"
  echo "build-bench/bench/json_bench    # any single Google Benchmark"
  echo "build-bench/bench/codec_bench --sizes   # the codec's bytes per value, recorded and synthetic"
  echo "SECTIONS=store STORE_DAYS=14 bench/run.sh   # the store: fill, work per step, file size, queries, idle service"
  echo "build-bench/bench/store_bench --days=1   # the store's fill and queries alone (Markdown on stdout)"
  echo "SECTIONS=store_idle STORE_IDLE_SECONDS=600 bench/run.sh   # the idle service with its store alone"
  echo "bench/tools/record_readings.py bench/data/readings.csv 3600   # record an hour of this machine anew"
  echo '```'
} >"$results"
say "wrote $results"
