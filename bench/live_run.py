"""The live server (LiveServer on a synthetic camera, live_serve_bench) side by side with Debian's nginx
and motion in one run; writes its section of BENCHMARKS.md and its panel of BENCHMARKS-stream.svg.
Started by `bench/run --live-server` (alone) or after the rest of `bench/run`.

Static files (10 KB, 1 MB) without keep-alive (http_load) and with it (wrk), /snapshot against nginx
serving a file of the same size, the stream to 1 ... 1000 viewers read from one epoll thread
(stream_epoll), the server's memory with 1000 viewers, a viewer on a 100 kB/s link, and Stop Server
with 1000 streaming viewers. Everything on 127.0.0.1; every process started here is ended by its pid.
"""

import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as base  # noqa: E402  (the helpers of bench/run.py)

ROOT = base.ROOT
BIN = base.BIN
TARGETS = ["live_serve_bench", "stream_epoll", "http_load"]
FPS, WIDTH, HEIGHT, QUALITY = 30, 640, 480, 35
COUNTS = [1, 10, 50, 500, 1000]
BEGIN = "<!-- live server: written by bench/live_run.py -->"
END = "<!-- end of the live server's section -->"

NGINX_CONF = """daemon off;
master_process on;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {dir}/tmp;
    proxy_temp_path {dir}/tmp;
    fastcgi_temp_path {dir}/tmp;
    uwsgi_temp_path {dir}/tmp;
    scgi_temp_path {dir}/tmp;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 65;
    keepalive_requests 1000000;
    server {{
        listen 127.0.0.1:{port};
        root {www};
    }}
}}
"""

log = base.log


def build():
    log("building the live server's benchmarks in Release (build/bench-release)")
    subprocess.run(["cmake", "-S", ROOT, "-B", base.BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBRIGHTOWL_TESTS=OFF",
                    "-DBRIGHTOWL_QT=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["nice", "-n", "10", "cmake", "--build", base.BUILD, "-j", "2", "--target", *TARGETS], check=True,
                   stdout=subprocess.DEVNULL)


class Host(base.Server):
    """live_serve_bench in folder cwd, asked for figures over its standard input."""

    def __init__(self, cwd, log_path):
        super().__init__([os.path.join(BIN, "live_serve_bench"), "--fps", str(FPS), "--width", str(WIDTH),
                          "--height", str(HEIGHT), "--quality", str(QUALITY), "--max-clients", "2000"], cwd, log_path)
        self.port = self.read_port()

    def ask(self, question, prefix):
        self.proc.stdin.write(question + "\n")
        self.proc.stdin.flush()
        end = time.monotonic() + 10
        while time.monotonic() < end:
            line = self.proc.stdout.readline()
            if not line:
                break
            if line.startswith(prefix):
                return base.fields(line)
        return {}

    def stop_timed(self):
        """Closes its input (so it calls StopServer) and returns its "stopped_ms" report."""
        self.proc.stdin.close()
        out = self.proc.stdout.read()
        self.proc.wait(timeout=30)
        self.log.close()
        line = base.last_line(out, "stopped_ms")
        return base.fields(line) if line else {}


def start_nginx(tmp, www):
    if not shutil.which("nginx"):
        return None, 0
    ndir = os.path.join(tmp, "nginx")
    os.makedirs(os.path.join(ndir, "tmp"))
    port = base.free_port()
    with open(os.path.join(ndir, "nginx.conf"), "w") as f:
        f.write(NGINX_CONF.format(dir=ndir, port=port, www=www))
    nginx = base.Server(["nginx", "-c", os.path.join(ndir, "nginx.conf"), "-p", ndir, "-e",
                         os.path.join(ndir, "error.log")], ndir, os.path.join(ndir, "out.log"))
    return (nginx, port) if base.wait_for_port(port, 10) else (nginx, 0)


def http_load(port, path, size, seconds):
    args = [os.path.join(BIN, "http_load"), "--port", str(port), "--path", path, "--clients", "8", "--seconds",
            str(seconds)]
    if size:
        args += ["--expect", str(size)]
    line = base.last_line(base.run(args, seconds + 30), "connect_failures")
    return base.fields(line) if line else None


WRK_UNITS = {"us": 0.001, "ms": 1.0, "s": 1000.0}


def wrk(port, path, seconds):
    """wrk, one thread, 8 kept-alive connections: answers a second and p50 / p99 in ms."""
    if not shutil.which("wrk"):
        return None
    out = base.run(["wrk", "-t1", "-c8", f"-d{seconds}s", "--latency", f"http://127.0.0.1:{port}{path}"], seconds + 30)
    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    result = {"rps": float(rps.group(1)) if rps else 0.0, "failures": float(errors.group(1)) if errors else 0.0}
    for name, key in (("50%", "p50_ms"), ("99%", "p99_ms")):
        m = re.search(rf"^\s+{re.escape(name)}\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
        if m:
            result[key] = float(m.group(1)) * WRK_UNITS[m.group(2)]
    return result if rps else None


def static_side_by_side(tmp, repeats, seconds):
    """The files and /snapshot, the live server and nginx alternating, with and without keep-alive."""
    www = os.path.join(tmp, "www")
    os.makedirs(www)
    for path in (tmp, www):
        os.chmod(path, 0o755)  # nginx's worker runs as an unprivileged user
    files = [("10 KB", "/10k.bin", 10 * 1024), ("1 MB", "/1m.bin", 1024 * 1024)]
    for _, name, size in files:
        with open(os.path.join(www, name[1:]), "wb") as f:
            f.write(os.urandom(size))
    host = Host(tmp, os.path.join(tmp, "host_static.log"))
    time.sleep(1)
    picture = int(host.ask("usage", "rss_kib").get("picture_bytes", 0))
    # nginx serves a file as large as the snapshot; the server's own size varies a little per picture.
    with open(os.path.join(www, "snap.jpg"), "wb") as f:
        f.write(os.urandom(picture))
    nginx, nginx_port = start_nginx(tmp, www)
    cases = [(label, path, path, size) for label, path, size in files]
    cases.append((f"/snapshot ({picture // 1024} KB)", "/snapshot", "/snap.jpg", 0))
    results = {}
    try:
        for label, ours, theirs, size in cases:
            for _ in range(repeats):
                for tool in ("http_load", "wrk"):
                    for server, port, path in (("live", host.port, ours), ("nginx", nginx_port, theirs)):
                        if not port:
                            continue
                        figures = http_load(port, path, size, seconds) if tool == "http_load" else \
                            wrk(port, path, seconds)
                        log(f"{tool} {server} {label}: {figures}")
                        if figures:
                            results.setdefault((label, tool, server), []).append(figures)
    finally:
        host.stop()
        if nginx:
            nginx.stop()
    return results, [c[0] for c in cases]


def epoll_watch(port, path, clients, seconds, warmup, pid=0, extra=()):
    args = [os.path.join(BIN, "stream_epoll"), "--port", str(port), "--path", path, "--clients", str(clients),
            "--seconds", str(seconds), "--warmup", str(warmup), *extra]
    if pid:
        args += ["--pid", str(pid)]
    return args


def watch_once(port, path, clients, seconds, warmup, pid=0, extra=()):
    out = base.run(epoll_watch(port, path, clients, seconds, warmup, pid, extra), seconds + warmup + 60)
    line = base.last_line(out, "clients")
    return base.fields(line) if line else None


def stream_runs(tmp, counts, repeats, seconds):
    """A fresh server per run: the stream's figures, and with the most viewers its memory."""
    results = {}
    for clients in counts:
        for _ in range(repeats):
            host = Host(tmp, os.path.join(tmp, "host_stream.log"))
            time.sleep(1)
            idle = host.ask("usage", "rss_kib")
            warmup = 2 + clients / 250
            with subprocess.Popen(epoll_watch(host.port, "/video", clients, seconds, warmup, host.proc.pid),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) as watcher:
                time.sleep(warmup + seconds / 2)
                busy = host.ask("usage", "rss_kib")
                viewers = host.ask("count", "connections")
                out, _ = watcher.communicate(timeout=seconds + warmup + 60)
            line = base.last_line(out, "clients")
            figures = base.fields(line) if line else None
            host.stop()
            if figures:
                figures["idle_rss_mib"] = idle.get("rss_kib", 0) / 1024
                figures["busy_rss_mib"] = busy.get("rss_kib", 0) / 1024
                figures["rss_growth_mib"] = figures["busy_rss_mib"] - figures["idle_rss_mib"]
                figures["viewers_counted"] = viewers.get("viewers", 0)
                results.setdefault(clients, []).append(figures)
            log(f"live stream {clients} viewers: {figures}")
    return results


def camera_share(tmp, seconds):
    """The synthetic camera's own CPU per second (its encoding), to tell serving apart."""
    host = Host(tmp, os.path.join(tmp, "host_camera.log"))
    time.sleep(1)
    a = host.ask("usage", "rss_kib")
    time.sleep(seconds)
    b = host.ask("usage", "rss_kib")
    host.stop()
    return {"camera_cpu_pct": (b.get("camera_cpu_s", 0) - a.get("camera_cpu_s", 0)) * 100 / seconds,
            "process_cpu_pct": (b.get("cpu_s", 0) - a.get("cpu_s", 0)) * 100 / seconds}


def motion_runs(tmp, clients, repeats, seconds):
    mjpeg, avi = base.make_frames(tmp, 40)
    if not avi or not shutil.which("motion"):
        return []
    runs = []
    for _ in range(repeats):
        mdir = tempfile.mkdtemp(dir=tmp, prefix="motion-")
        os.makedirs(os.path.join(mdir, "out"))
        mport = base.free_port()
        with open(os.path.join(mdir, "motion.conf"), "w") as f:
            f.write(base.MOTION_CONF.format(dir=mdir, movie=avi, width=WIDTH, height=HEIGHT, fps=FPS, port=mport,
                                            quality=QUALITY))
        motion = base.Server(["motion", "-n", "-c", os.path.join(mdir, "motion.conf")], mdir,
                             os.path.join(mdir, "stderr.log"))
        figures = None
        if base.wait_for_log(os.path.join(mdir, "motion.log"), "connected", 15):
            time.sleep(3)
            figures = watch_once(mport, "/", clients, seconds, 3, motion.proc.pid)
        motion.stop()
        log(f"motion {clients} viewers: {figures}")
        if figures and figures.get("served", 0) > 0:
            runs.append(figures)
    return runs


def slow_runs(tmp, repeats, seconds):
    """One viewer taking 100 kB a second: on a slow link (small receive buffer), and as a slow reader."""
    results = {}
    for _ in range(repeats):
        for case, extra in (("slow link", ["--rate", "100000", "--rcvbuf", "16384"]),
                            ("slow reader", ["--rate", "100000"])):
            host = Host(tmp, os.path.join(tmp, "host_slow.log"))
            time.sleep(1)
            figures = watch_once(host.port, "/video", 1, seconds, 2, 0, extra)
            host.stop()
            log(f"{case}: {figures}")
            if figures:
                results.setdefault(case, []).append(figures)
    return results


def stop_runs(tmp, clients, repeats):
    runs = []
    for _ in range(repeats):
        host = Host(tmp, os.path.join(tmp, "host_stop.log"))
        time.sleep(1)
        warmup = 2 + clients / 250
        with subprocess.Popen(epoll_watch(host.port, "/video", clients, 60, warmup), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) as watcher:
            time.sleep(warmup + 2)
            count = host.ask("count", "connections")
            figures = host.stop_timed()
            try:
                watcher.wait(timeout=30)
            except subprocess.TimeoutExpired:
                watcher.kill()
        figures["viewers_before"] = count.get("viewers", 0)
        log(f"Stop Server with {clients} viewers: {figures}")
        if "stopped_ms" in figures:
            runs.append(figures)
    return runs


# ---------------------------------------------------------------- the report

def values(runs, key):
    return [r[key] for r in runs if key in r]


def med(runs, key):
    v = values(runs, key)
    return statistics.median(v) if v else None


def fmt(value, digits=1):
    return "n/a" if value is None else f"{value:.{digits}f}"


def verdict(ok):
    return "n/a" if ok is None else ("met" if ok else "**missed**")


def target_rows(static, labels, stream, motion, slow, stops, counts):
    rows = []
    for label in labels:
        for tool, name in (("http_load", "no keep-alive"), ("wrk", "keep-alive")):
            ours, peer = static.get((label, tool, "live"), []), static.get((label, tool, "nginx"), [])
            x, y = med(ours, "rps"), med(peer, "rps")
            ok = None if x is None or y is None else x >= y
            rows.append((f"{label}, {name}: answers / s at least nginx's", fmt(x), f"nginx {fmt(y)}",
                         fmt(x / y if x and y else None, 2), verdict(ok)))
            if label.startswith("/snapshot"):
                continue
            x, y = med(ours, "p99_ms"), med(peer, "p99_ms")
            ok = None if x is None or y is None else x <= 1.5 * y
            rows.append((f"{label}, {name}: p99 ms at most 1.5 x nginx's", fmt(x, 2), f"nginx {fmt(y, 2)}",
                         fmt(x / y if x and y else None, 2), verdict(ok)))
    for c in counts:
        share = 0.97 if c >= 1000 else 0.99
        x = med(stream.get(c, []), "new_per_client_s")
        low = med(stream.get(c, []), "new_min_client_s")
        rows.append((f"stream, {c} viewers: new pictures / s per viewer at least {share} x {FPS}", fmt(x, 2),
                     f"slowest viewer {fmt(low, 2)}", fmt(x / FPS if x else None, 3),
                     verdict(None if x is None else x >= share * FPS)))
    x, y = med(stream.get(50, []), "server_cpu_ms_per_new"), med(motion, "server_cpu_ms_per_new")
    rows.append(("stream, 50 viewers: server CPU ms per picture delivered at most 0.3 x motion's", fmt(x, 4),
                 f"motion {fmt(y, 4)}" if y else "motion not run", fmt(x / y if x and y else None, 3),
                 verdict(None if x is None or y is None else x <= 0.3 * y)))
    top = max(counts)
    x = med(stream.get(top, []), "age_p99_ms")
    rows.append((f"stream, {top} viewers: fan-out lag p99 ms (Publish to arrival) at most {1000 / FPS:.1f}",
                 fmt(x, 1), "", "", verdict(None if x is None else x <= 1000 / FPS)))
    x = med(stream.get(top, []), "rss_growth_mib")
    rows.append((f"RSS with {top} viewers minus idle RSS, MiB: at most 64", fmt(x, 1),
                 f"idle {fmt(med(stream.get(top, []), 'idle_rss_mib'))}", "", verdict(None if x is None else x <= 64)))
    x = med(slow.get("slow link", []), "age_p50_ms")
    rows.append(("a viewer on a 100 kB/s link: median age of its pictures ms at most 250", fmt(x, 1),
                 f"at the end of the part's head {fmt(med(slow.get('slow link', []), 'head_age_p50_ms'), 1)}", "",
                 verdict(None if x is None else x <= 250)))
    x = med(stops, "stopped_ms")
    rows.append((f"Stop Server with {top} streaming viewers, ms: at most 500", fmt(x, 1),
                 f"viewers open {fmt(med(stops, 'viewers_before'), 0)}", "", verdict(None if x is None else x <= 500)))
    return rows


def section(info, static, labels, stream, motion, slow, stops, camera, counts, repeats, seconds, stream_seconds,
            plotted):
    out = [BEGIN, "", "## The live server (`LiveServer`) against nginx and motion", ""]
    w = out.append
    w(f"Written by `bench/run --live-server` (`bench/live_run.py`) on {info['date']}: {info['cores']} cores, "
      f"{info['processor']}, load average {info['load']:.1f} at the start and {info['load_end']:.1f} at the end "
      f"(at most {base.PEAK_LOAD[0]:.1f} between). The machine is shared with other engineers' builds, so "
      f"absolute figures are noisy; peers are measured in the same run, alternating. Each figure is the median of "
      f"{repeats} runs. The server runs as `live_serve_bench`: the real `LiveServer` (client limit 2000) on a "
      f"synthetic camera that encodes a moving {WIDTH}x{HEIGHT} picture with TurboJPEG at quality {QUALITY}, "
      f"{FPS} times a second, into the frame slot, as the capture thread does "
      f"(the camera alone takes {fmt(camera.get('camera_cpu_pct'))} % of a core). nginx: one worker, no access "
      "log, sendfile on, keep-alive on. Stream viewers: `stream_epoll`, one thread and one epoll for all sockets.\n")
    w("### Targets\n")
    w("| target | live server | peer / detail | ratio | verdict |")
    w("|---|---|---|---|---|")
    for row in target_rows(static, labels, stream, motion, slow, stops, counts):
        w("| " + " | ".join(row) + " |")
    w("")
    w("### Static files and /snapshot\n")
    w(f"`http_load`: 8 clients, one HTTP/1.0 GET per connection; `wrk -t1 -c8 --latency`: 8 kept-alive "
      f"HTTP/1.1 connections; {seconds} s each. /snapshot is the newest picture; nginx serves a file of random "
      "bytes of the same size.\n")
    w("| file | load | figure | live | nginx | live / nginx |")
    w("|---|---|---|---|---|---|")
    for label in labels:
        for tool in ("http_load", "wrk"):
            ours, peer = static.get((label, tool, "live"), []), static.get((label, tool, "nginx"), [])
            for key, name, digits in (("rps", "answers / s", 0), ("p50_ms", "median ms", 2), ("p99_ms", "p99 ms", 2),
                                      ("failures", "failed answers", 0)):
                x, y = med(ours, key), med(peer, key)
                r = fmt(x / y if x and y and key != "failures" else None, 2)
                w(f"| {label} | {tool} | {name} | {base.summary(values(ours, key), digits)} | "
                  f"{base.summary(values(peer, key), digits)} | {r} |")
    w("")
    w("### The stream\n")
    w(f"{stream_seconds} s of reading after a warm-up of 2 s plus 4 ms per viewer; a fresh server per run. Age "
      "is arrival (the part's last byte) minus its X-Timestamp (Publish), both on the real-time clock: for one "
      "server it is the fan-out lag from Publish. Server CPU is the whole process (camera included) per new "
      "picture delivered, summed over the viewers. motion reads the same kind of source (ffmpeg's testsrc2, "
      f"{WIDTH}x{HEIGHT}, {FPS} a second, from an AVI file) and re-encodes at quality {QUALITY}; it has no "
      "X-Timestamp, so its lag is from a picture's first delivery to any viewer.\n")
    w("| viewers | server | new pictures / s per viewer | slowest viewer | age p50 ms | age p99 ms | "
      "lag after first viewer p99 ms | server CPU ms per picture | server CPU % | reader CPU % | MB/s | "
      "picture bytes | RSS MiB (idle) |")
    w("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    rowsets = [(c, "live", stream.get(c, [])) for c in counts] + [(50, "motion", motion)]
    for c, server, runs in rowsets:
        if not runs:
            continue
        rss = f"{fmt(med(runs, 'busy_rss_mib'))} ({fmt(med(runs, 'idle_rss_mib'))})" if server == "live" else ""
        w(f"| {c} | {server} | {base.summary(values(runs, 'new_per_client_s'), 2)} | "
          f"{fmt(med(runs, 'new_min_client_s'), 2)} | {fmt(med(runs, 'age_p50_ms'), 2)} | "
          f"{fmt(med(runs, 'age_p99_ms'), 2)} | {fmt(med(runs, 'lag_p99_ms'), 2)} | "
          f"{fmt(med(runs, 'server_cpu_ms_per_new'), 4)} | {fmt(med(runs, 'server_cpu_pct'))} | "
          f"{fmt(med(runs, 'reader_cpu_pct'))} | {fmt(med(runs, 'mbytes_s'))} | {fmt(med(runs, 'part_bytes'), 0)} | "
          f"{rss} |")
    if not motion:
        w("\nmotion did not run here (not installed or it served nothing): no CPU comparison.")
    w("")
    if plotted:
        w("The lower panel of the plot below (`BENCHMARKS-stream.svg`) shows these figures.\n")
    w("### A viewer that takes 100 kB a second\n")
    w(f"`stream_epoll --rate 100000`: one viewer reading at most 100 kB a second, {stream_seconds + 3} s; as a "
      "slow link (`--rcvbuf 16384`, so what waits, waits at the server) and as a slow reader (the receive "
      "buffer as the kernel sizes it).\n")
    w("| viewer | new pictures / s | age p50 ms | age p99 ms | age at the end of the head p50 ms | picture bytes |")
    w("|---|---|---|---|---|---|")
    for case in ("slow link", "slow reader"):
        runs = slow.get(case, [])
        w(f"| {case} | {fmt(med(runs, 'new_per_client_s'), 2)} | {fmt(med(runs, 'age_p50_ms'))} | "
          f"{fmt(med(runs, 'age_p99_ms'))} | {fmt(med(runs, 'head_age_p50_ms'))} | {fmt(med(runs, 'part_bytes'), 0)} |")
    w("")
    w("### Stop Server\n")
    w(f"`live_serve_bench` times its own StopServer call with {max(counts)} viewers reading the stream: "
      f"{base.summary(values(stops, 'stopped_ms'))} ms, with {fmt(med(stops, 'viewers_before'), 0)} stream "
      "viewers open when it began.\n")
    notes = os.path.join(ROOT, "bench", "live_notes.md")
    if os.path.exists(notes):
        with open(notes) as f:
            w(f.read().rstrip() + "\n")
    w(END)
    return "\n".join(out) + "\n"


def write_section(text):
    path = os.path.join(ROOT, "BENCHMARKS.md")
    old = open(path).read() if os.path.exists(path) else "# Benchmarks\n"
    if BEGIN in old and END in old:
        head, rest = old.split(BEGIN, 1)
        new = head + text.rstrip("\n") + rest.split(END, 1)[1]
    else:
        new = old.rstrip("\n") + "\n\n" + text
    with open(path, "w") as f:
        f.write(new)


PANEL_BEGIN = '<g id="live-server"'


def plot(path, counts, stream, motion):
    """The live server's panel, stacked under what bench/run.py drew (kept when it is there)."""
    if not shutil.which("gnuplot"):
        return False
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "live.dat")
        with open(data, "w") as f:
            for c in counts:
                runs = stream.get(c, [])
                f.write(f"{c} {fmt(med(runs, 'new_per_client_s'), 2)} {fmt(med(runs, 'age_p99_ms'), 2)}\n".replace(
                    "n/a", "NaN"))
        mdata = os.path.join(tmp, "motion.dat")
        with open(mdata, "w") as f:
            f.write(f"50 {fmt(med(motion, 'new_per_client_s'), 2)} {fmt(med(motion, 'lag_p99_ms'), 2)}\n".replace(
                "n/a", "NaN"))
        panel = os.path.join(tmp, "panel.svg")
        script = f"""set terminal svg size 900,420 dynamic font "sans,12"
set output "{panel}"
set multiplot layout 1,2
set logscale x
set xrange [0.8:1400]
set xtics (1, 10, 50, 500, 1000)
set key below
set xlabel "viewers"
set grid
set title "live server: new pictures per second, per viewer"
set yrange [0:{FPS + 3}]
plot "{data}" using 1:2 with linespoints lw 2 pt 7 title "live server", "{mdata}" using 1:2 with points pt 5 ps 1.5 title "motion", {FPS} with lines dt 2 lc rgb "gray" title "source"
set title "live server: Publish to arrival, p99 (ms)"
set yrange [0:*]
plot "{data}" using 1:3 with linespoints lw 2 pt 7 title "live server", {1000 / FPS:.1f} with lines dt 2 lc rgb "gray" title "one frame interval"
unset multiplot
"""
        script_path = os.path.join(tmp, "plot.gp")
        with open(script_path, "w") as f:
            f.write(script)
        base.run(["gnuplot", script_path], 60)
        if not os.path.exists(panel):
            return False
        mine = open(panel).read()
        mine = mine[mine.index("<svg"):]
        old = open(path).read() if os.path.exists(path) else ""
        if PANEL_BEGIN in old:
            old = old.split('<g id="bench-run">', 1)[1].rsplit("</g>" + PANEL_BEGIN, 1)[0] if '<g id="bench-run">' in old \
                else ""
        elif "<svg" in old:
            old = old[old.index("<svg"):]
        top = 0
        if old:
            m = re.search(r'height="(\d+)', old)
            top = int(m.group(1)) if m else 420
        with open(path, "w") as f:
            f.write(f'<?xml version="1.0" encoding="utf-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" '
                    f'xmlns:xlink="http://www.w3.org/1999/xlink" width="900" height="{top + 420}" '
                    f'viewBox="0 0 900 {top + 420}">\n')
            if old:
                f.write(f'<g id="bench-run">{old}</g>')
            f.write(f'{PANEL_BEGIN} transform="translate(0,{top})">{mine}</g>\n</svg>\n')
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--smoke", action="store_true", help="each measurement once, briefly; writes nothing")
    args = parser.parse_args()
    smoke = args.smoke
    repeats = 1 if smoke else 3
    seconds = 1 if smoke else 5
    stream_seconds = 2 if smoke else 5
    counts = [1, 50] if smoke else COUNTS
    info = base.machine()
    info["date"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    build()
    tmp = tempfile.mkdtemp(prefix="brightowl-live-bench-")
    os.chmod(tmp, 0o755)
    try:
        log("live server: static files and /snapshot against nginx")
        static, labels = static_side_by_side(os.path.join(tmp, "static"), repeats, seconds)
        os.makedirs(os.path.join(tmp, "run", "www"))
        camera = camera_share(os.path.join(tmp, "run"), 2 if smoke else 5)
        log(f"synthetic camera: {camera}")
        stream = stream_runs(os.path.join(tmp, "run"), counts, repeats, stream_seconds)
        motion = motion_runs(tmp, 50, repeats, stream_seconds)
        slow = slow_runs(os.path.join(tmp, "run"), repeats, stream_seconds + 3)
        stops = stop_runs(os.path.join(tmp, "run"), max(counts) if not smoke else 50, repeats)
        info["load_end"] = os.getloadavg()[0]
        svg = os.path.join(ROOT, "BENCHMARKS-stream.svg") if not smoke else os.path.join(tmp, "stream.svg")
        plotted = plot(svg, counts, stream, motion)
        text = section(info, static, labels, stream, motion, slow, stops, camera, counts, repeats, seconds,
                       stream_seconds, plotted)
        if smoke:
            print(text)
        else:
            write_section(text)
            log("wrote the live server's section of BENCHMARKS.md" + (" and its plot" if plotted else ""))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
