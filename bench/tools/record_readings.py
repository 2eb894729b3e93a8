#!/usr/bin/env python3
"""Records this machine's readings from /proc every STEP seconds as quantised
integer series (the store's scales: percent x100, bytes and bytes/s x1), one
CSV row a step, so the block codec can be measured on real data.

usage: record_readings.py OUT.csv SECONDS [STEP]
Compress the result afterwards (xz -9) for bench/data/.
"""
import os
import sys
import time


def cpu_times():
    """{'cpu': (busy, total), 'core.0': ...} from /proc/stat."""
    out = {}
    with open('/proc/stat') as f:
        for line in f:
            if not line.startswith('cpu'):
                break
            parts = line.split()
            vals = [int(x) for x in parts[1:9]]
            total = sum(vals)
            idle = vals[3] + vals[4]
            name = 'cpu' if parts[0] == 'cpu' else 'core.' + parts[0][3:]
            out[name] = (total - idle, total)
    return out


def memory_used():
    info = {}
    with open('/proc/meminfo') as f:
        for line in f:
            k, v = line.split(':', 1)
            info[k] = int(v.split()[0]) * 1024
    return info['MemTotal'] - info['MemAvailable']


def net_bytes():
    out = {}
    with open('/proc/net/dev') as f:
        for line in list(f)[2:]:
            name, rest = line.split(':', 1)
            name = name.strip()
            if name == 'lo':
                continue
            v = rest.split()
            out[name] = (int(v[0]), int(v[8]))
    return out


def disk_stats():
    out = {}
    with open('/proc/diskstats') as f:
        for line in f:
            v = line.split()
            name = v[2]
            if name.startswith(('loop', 'ram')) or not os.path.exists('/sys/block/' + name):
                continue
            # sectors are 512 bytes whatever the device's sector size
            out[name] = (int(v[5]) * 512, int(v[9]) * 512, int(v[12]))
    return out


def volumes():
    out = {}
    seen = set()
    with open('/proc/self/mounts') as f:
        for line in f:
            dev, mnt, fstype = line.split()[:3]
            if not dev.startswith('/dev/') or dev in seen:
                continue
            seen.add(dev)
            try:
                st = os.statvfs(mnt)
            except OSError:
                continue
            size = st.f_blocks * st.f_frsize
            free = st.f_bavail * st.f_frsize
            out[mnt] = (size - free, free)
    return out


def process_count():
    return sum(1 for d in os.listdir('/proc') if d.isdigit())


def sample():
    return cpu_times(), net_bytes(), disk_stats(), time.monotonic()


def main():
    out_path, seconds = sys.argv[1], float(sys.argv[2])
    step = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    prev = sample()
    cores = sorted((k for k in prev[0] if k != 'cpu'), key=lambda k: int(k[5:]))
    ifs = sorted(prev[1])
    disks = sorted(prev[2])
    vols = sorted(volumes())
    header = ['time', 'cpu.busy_percent'] + ['core.busy_percent[%s]' % c[5:] for c in cores]
    header += ['memory.used_bytes']
    for i in ifs:
        header += ['network.receive_bytes_per_second[%s]' % i, 'network.transmit_bytes_per_second[%s]' % i]
    for d in disks:
        header += ['disk.read_bytes_per_second[%s]' % d, 'disk.write_bytes_per_second[%s]' % d,
                   'disk.busy_percent[%s]' % d]
    for v in vols:
        header += ['volume.used_bytes[%s]' % v, 'volume.free_bytes[%s]' % v]
    header += ['processes.count']
    end = time.monotonic() + seconds
    next_at = time.monotonic() + step
    with open(out_path, 'w') as out:
        out.write(','.join(header) + '\n')
        while time.monotonic() < end:
            time.sleep(max(0.0, next_at - time.monotonic()))
            next_at += step
            cur = sample()
            dt = cur[3] - prev[3]

            def pct(name):
                b0, t0 = prev[0][name]
                b1, t1 = cur[0][name]
                return round(10000 * (b1 - b0) / (t1 - t0)) if t1 > t0 else 0

            row = [str(int(time.time())), str(pct('cpu'))] + [str(pct(c)) for c in cores]
            row.append(str(memory_used()))
            for i in ifs:
                a, b = prev[1].get(i, (0, 0)), cur[1].get(i, (0, 0))
                row += [str(round(max(0, b[0] - a[0]) / dt)), str(round(max(0, b[1] - a[1]) / dt))]
            for d in disks:
                a, b = prev[2].get(d, (0, 0, 0)), cur[2].get(d, (0, 0, 0))
                row += [str(round(max(0, b[0] - a[0]) / dt)), str(round(max(0, b[1] - a[1]) / dt)),
                        str(min(10000, round(10000 * max(0, b[2] - a[2]) / 1000 / dt)))]
            vs = volumes()
            for v in vols:
                row += [str(x) for x in vs.get(v, (0, 0))]
            row.append(str(process_count()))
            out.write(','.join(row) + '\n')
            out.flush()
            prev = cur


if __name__ == '__main__':
    main()
