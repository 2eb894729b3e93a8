#!/usr/bin/env python3
"""Bytes per sample of a Prometheus server's storage on the readings recorded
here (bench/data/readings.csv), beside the store's step tier: the recording,
looped to DAYS of 2 s steps, written as OpenMetrics with timestamps and turned
into storage blocks by `promtool tsdb create-blocks-from openmetrics` (the
same blocks a server writes; its compaction would join them into longer ones).
Values as /readings reports them (percent to 0.01, bytes and bytes/s whole).

usage: peer_store.py READINGS.csv WORKDIR [DAYS]
Prints one Markdown table row per figure; exits 2 when promtool is missing.
"""
import json
import os
import shutil
import subprocess
import sys

STEP = 2


def scale(name):
    """The store's scale of a series (docs/store.md): percent to 0.01, the rest whole."""
    return 0.01 if name.endswith('_percent') or '_percent[' in name else 1


def read_recording(path):
    with open(path) as f:
        names = f.readline().strip().split(',')[1:]
        rows = [[int(c) for c in line.strip().split(',')[1:]] for line in f if line.strip()]
    return names, [r for r in rows if len(r) == len(names)]


def number(v, s):
    return '%.2f' % (v * s) if s != 1 else '%d' % v


def write_openmetrics(path, names, rows, steps, start):
    # One family per series, its samples together and in time order, as the format asks.
    with open(path, 'w') as out:
        for i, name in enumerate(names):
            family = 'readings_%d' % i
            label = name.replace('\\', '\\\\').replace('"', '\\"')
            s = scale(name)
            out.write('# TYPE %s gauge\n' % family)
            for k in range(steps):
                v = rows[k % len(rows)][i]
                out.write('%s{series="%s"} %s %d\n' % (family, label, number(v, s), start + k * STEP))
        out.write('# EOF\n')


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 1
    csv, work = sys.argv[1], sys.argv[2]
    days = float(sys.argv[3]) if len(sys.argv) > 3 else 1
    promtool = shutil.which('promtool')
    if not promtool:
        print('peer_store: promtool not found', file=sys.stderr)
        return 2
    names, rows = read_recording(csv)
    steps = int(days * 86400 / STEP)
    os.makedirs(work, exist_ok=True)
    text = os.path.join(work, 'readings.om')
    blocks = os.path.join(work, 'blocks')
    shutil.rmtree(blocks, ignore_errors=True)
    write_openmetrics(text, names, rows, steps, 1797465600)
    subprocess.run([promtool, 'tsdb', 'create-blocks-from', 'openmetrics', '-q', text, blocks], check=True)
    os.remove(text)
    samples = chunks_bytes = index_bytes = all_bytes = n_blocks = 0
    for block in sorted(os.listdir(blocks)):
        folder = os.path.join(blocks, block)
        if not os.path.isdir(folder):
            continue
        n_blocks += 1
        with open(os.path.join(folder, 'meta.json')) as f:
            samples += json.load(f)['stats']['numSamples']
        for root, _, files in os.walk(folder):
            for name in files:
                size = os.path.getsize(os.path.join(root, name))
                all_bytes += size
                if os.path.basename(root) == 'chunks':
                    chunks_bytes += size
                elif name == 'index':
                    index_bytes += size
    shutil.rmtree(blocks, ignore_errors=True)
    version = subprocess.run([promtool, '--version'], capture_output=True, text=True).stdout.split()[2]
    print('| Prometheus %s, its storage blocks (%d of 2 h, `promtool tsdb create-blocks-from openmetrics`) '
          '| %d series, %.4g day%s looped, %d samples | %.3f (chunks) | %.3f (whole blocks; the index %.3f) |' %
          (version, n_blocks, len(names), days, '' if days == 1 else 's', samples, chunks_bytes / samples, all_bytes / samples,
           index_bytes / samples))
    return 0


if __name__ == '__main__':
    sys.exit(main())
