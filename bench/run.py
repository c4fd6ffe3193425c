"""Every benchmark of the project and the side-by-side runs against Debian's nginx and motion, in
one run on one machine; rewrites BENCHMARKS.md and BENCHMARKS-stream.svg. Started by bench/run.

Everything talks over 127.0.0.1 only, every step is bounded in time, and every process it starts
is ended by its own process id. --smoke runs each benchmark once at its smallest size and writes
nothing into the tree.
"""

import argparse
import datetime
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench-release")
BIN = os.path.join(BUILD, "bench")
TARGETS = ["bench_encode_jpeg", "bench_pipeline", "stream_bench", "v4l2_frame_bench", "silent_clients_bench",
           "serve_bench", "http_load", "stream_watch", "tcp_throughput"]


# The classic server, measured in the same run as the peers; a list so that every table names its
# rows and columns the same way.
MODES = [("default", [])]


# The highest one-minute load average seen at any step of the run (other builds share the machine).
PEAK_LOAD = [0.0]


def log(text):
    PEAK_LOAD[0] = max(PEAK_LOAD[0], os.getloadavg()[0])
    print(f"[bench/run {time.strftime('%H:%M:%S')}] {text}", flush=True)


def run(cmd, timeout, cwd=None):
    """Output of a command that must end within timeout seconds (its group is ended otherwise)."""
    with subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          start_new_session=True) as proc:
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, _ = proc.communicate()
            out += f"\n(ended after {timeout} s)"
        return out


def fields(line):
    """The key value pairs of a benchmark's one-line report."""
    words = line.split()
    result = {}
    for key, value in zip(words[0::2], words[1::2]):
        try:
            result[key] = float(value)
        except ValueError:
            pass
    return result


def last_line(out, prefix):
    lines = [line for line in out.splitlines() if line.startswith(prefix)]
    return lines[-1] if lines else ""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def wait_for_log(path, text, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            with open(path, errors="replace") as f:
                if text in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.2)
    return False


class Server:
    """A server process started here, ended by its own pid (SIGTERM, then SIGKILL)."""

    def __init__(self, cmd, cwd, log_path):
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log, text=True)

    def read_port(self, seconds=10):
        """For serve_bench: the port of its "port N" line."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            line = self.proc.stdout.readline()
            match = re.match(r"port (\d+)", line or "")
            if match:
                return int(match.group(1))
            if not line and self.proc.poll() is not None:
                return 0
        return 0

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()  # serve_bench ends when its input closes
            except OSError:
                pass
            try:
                self.proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.proc.send_signal(signal.SIGTERM)
                try:
                    self.proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
        self.log.close()


def summary(values, digits=1):
    """Median with the spread (lowest to highest) of several runs."""
    if not values:
        return "n/a"
    med = statistics.median(values)
    if len(values) == 1:
        return f"{med:.{digits}f}"
    return f"{med:.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def ratio(ours, peer, digits=3):
    if not ours or not peer:
        return "n/a"
    a, b = statistics.median(ours), statistics.median(peer)
    return f"{a / b:.{digits}f}" if b else "n/a"


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return {"cores": os.cpu_count(), "processor": model, "load": os.getloadavg()[0]}


def peer_version(cmd):
    try:
        out = run(cmd, 10)
    except OSError:
        return None
    match = re.search(r"(\d+\.\d+\.\d+)", out)
    return match.group(1) if match else None


def build():
    log("configuring and building the benchmarks in Release (build/bench-release)")
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBRIGHTOWL_TESTS=OFF",
                    "-DBRIGHTOWL_QT=OFF"], check=True, stdout=subprocess.DEVNULL)
    jobs = str(max(1, min(2, os.cpu_count() or 1)))
    subprocess.run(["cmake", "--build", BUILD, "-j", jobs, "--target", *TARGETS], check=True,
                   stdout=subprocess.DEVNULL)


# ---------------------------------------------------------------- the project's own benchmarks

def own_benchmarks(smoke):
    runs = []
    plan = [
        ("bench_encode_jpeg", ["3" if smoke else "300"], 300),
        ("bench_pipeline", ["1" if smoke else "10"], 120),
        ("v4l2_frame_bench", [], 180),
        ("silent_clients_bench", ["--clients", "5", "--seconds", "2" if smoke else "10"], 60),
    ]
    for name, args, timeout in plan:
        binary = os.path.join(BIN, name.split()[0])
        if not os.path.exists(binary):
            runs.append((name, args, "(not built here)"))
            continue
        log(f"{name} {' '.join(args)}")
        runs.append((name, args, run([binary, *args], timeout).strip()))
    return runs


STREAM_BENCH_LINE = re.compile(r"encoded ([\d.]+)/s \| pictures/client/s ([\d.]+) \| distinct share mean ([\d.]+).*"
                               r"new-picture delay ms median ([\d.]+) p99 ([\d.]+) \| age ms median ([\d.]+) "
                               r"p99 ([\d.]+) max ([\d.]+) \| server threads CPU ([\d.]+)%")


def stream_bench(args, seconds):
    """One stream_bench run: its figures, or None."""
    out = run([os.path.join(BIN, "stream_bench"), *args, "--seconds", str(seconds)], seconds + 60)
    m = STREAM_BENCH_LINE.search(last_line(out, "clients"))
    if not m:
        log(f"stream_bench {' '.join(args)}: no figures: {out.strip()[-300:]}")
        return None
    encoded, pictures, share, delay, delay99, age, age99, age_max, cpu = map(float, m.groups())
    return {"encoded": encoded, "pictures": pictures, "new": encoded * share, "delay": delay, "delay99": delay99,
            "age": age, "age99": age99, "age_max": age_max, "cpu": cpu}


def stream_fanout(smoke, counts, repeats):
    """stream_bench (the test pattern, encode-to-arrival delay measured inside) per number of viewers."""
    result = {}
    for clients in counts:
        for _ in range(repeats):
            for mode, flags in MODES:
                figures = stream_bench(["--clients", str(clients), *flags], 2 if smoke else 5)
                result.setdefault((clients, mode), [])
                if figures:
                    result[(clients, mode)].append(figures)
        log(f"stream_bench {clients} viewers: " + "; ".join(f"{m} {result.get((clients, m))}" for m, _ in MODES))
    return result


# The slow viewer's two cases: a reader that takes 100 kB a second out of an ordinary receive buffer
# (a player that decodes slowly: the queue can fill the receiver's buffer), and a link of 100 kB a
# second (a small receive buffer, so the queue is the server's).
SLOW_CASES = [("slow reader", []), ("slow link", ["--rcvbuf", "16384"])]


def slow_viewer(smoke, repeats):
    """One viewer that takes 100 kB a second: how old the pictures it gets are."""
    result = {}
    for _ in range(repeats):
        for case, extra in SLOW_CASES:
            for mode, flags in MODES:
                figures = stream_bench(["--clients", "1", "--rate", "100000", *extra, *flags], 2 if smoke else 8)
                result.setdefault((case, mode), [])
                if figures:
                    result[(case, mode)].append(figures)
    log(f"slow viewer: {result}")
    return result


# ---------------------------------------------------------------- static files against nginx

NGINX_CONF = """daemon off;
master_process on;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 256; }}
http {{
    access_log off;
    client_body_temp_path {dir}/tmp;
    proxy_temp_path {dir}/tmp;
    fastcgi_temp_path {dir}/tmp;
    uwsgi_temp_path {dir}/tmp;
    scgi_temp_path {dir}/tmp;
    keepalive_timeout 0;
    server {{
        listen 127.0.0.1:{port};
        root {www};
    }}
}}
"""

FILES = [("10 KB", "10k.bin", 10 * 1024), ("1 MB", "1m.bin", 1024 * 1024)]


def static_files(tmp, smoke, repeats, seconds):
    www = os.path.join(tmp, "www")
    os.makedirs(www)
    for _, name, size in FILES:
        with open(os.path.join(www, name), "wb") as f:
            f.write(os.urandom(size))
    # nginx's worker runs as an unprivileged user: the folder must be readable to all.
    for path in (tmp, www):
        os.chmod(path, 0o755)
    ours = {}
    for mode, flags in MODES:
        ours[mode] = Server([os.path.join(BIN, "serve_bench"), *flags], tmp, os.path.join(tmp, f"serve_{mode}.log"))
    ports = [(mode, ours[mode].read_port()) for mode, _ in MODES]
    nginx = None
    nginx_port = 0
    if shutil.which("nginx"):
        ndir = os.path.join(tmp, "nginx")
        os.makedirs(os.path.join(ndir, "tmp"))
        nginx_port = free_port()
        with open(os.path.join(ndir, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF.format(dir=ndir, port=nginx_port, www=www))
        nginx = Server(["nginx", "-c", os.path.join(ndir, "nginx.conf"), "-p", ndir, "-e",
                        os.path.join(ndir, "error.log")], ndir, os.path.join(ndir, "out.log"))
        if not wait_for_port(nginx_port, 10):
            nginx_port = 0
    ports.append(("nginx", nginx_port))
    results = {}
    try:
        for label, name, size in FILES:
            for server, port in ports:
                results.setdefault((label, server), [])
            for _ in range(repeats):
                # Alternate the servers so that a change in the machine's load hits all of them.
                for server, port in ports:
                    if not port:
                        continue
                    out = run([os.path.join(BIN, "http_load"), "--port", str(port), "--path", "/" + name,
                               "--clients", "8", "--seconds", str(seconds), "--expect", str(size)], seconds + 30)
                    line = last_line(out, "connect_failures")
                    log(f"{server} {label}: {line}")
                    if line:
                        results[(label, server)].append(fields(line))
    finally:
        for server in ours.values():
            server.stop()
        if nginx:
            nginx.stop()
    return results


# ---------------------------------------------------------------- camera stream against motion

MOTION_CONF = """daemon off
setup_mode off
log_level 6
log_file {dir}/motion.log
target_dir {dir}/out
netcam_url file://{movie}
width {width}
height {height}
framerate {fps}
pause on
emulate_motion off
threshold 2147483647
noise_tune off
picture_output off
movie_output off
stream_port {port}
stream_localhost on
stream_maxrate 100
stream_quality {quality}
stream_motion off
stream_limit 0
webcontrol_port 0
"""

WIDTH, HEIGHT, FPS, QUALITY = 640, 480, 30, 35
# Long enough for viewers whose connection waited in a full listen queue (SYN sent again after 1 s, 3 s).
WARMUP = 4


def make_frames(tmp, seconds):
    """The same pictures for both servers: ffmpeg's moving test source as Motion-JPEG, once as the
    bare pictures (replayed by serve_bench) and once in an AVI file (read by motion)."""
    mjpeg = os.path.join(tmp, "frames.mjpeg")
    avi = os.path.join(tmp, "frames.avi")
    if not shutil.which("ffmpeg"):
        return None, None
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         f"testsrc2=size={WIDTH}x{HEIGHT}:rate={FPS}", "-frames:v", str(FPS * seconds), "-c:v", "mjpeg",
         "-q:v", "3", "-f", "mjpeg", mjpeg], 120)
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "mjpeg", "-framerate", str(FPS), "-i", mjpeg,
         "-c", "copy", avi], 120)
    if not (os.path.exists(mjpeg) and os.path.exists(avi)):
        return None, None
    return mjpeg, avi


def watch(port, path, clients, seconds, pid):
    out = run([os.path.join(BIN, "stream_watch"), "--port", str(port), "--path", path, "--clients", str(clients),
               "--seconds", str(seconds), "--warmup", str(WARMUP), "--pid", str(pid)], seconds + 30)
    line = last_line(out, "clients")
    return fields(line) if line else None


def stream_side_by_side(tmp, smoke, counts, repeats, seconds):
    mjpeg, avi = make_frames(tmp, 3 if smoke else 40)
    results = {}
    notes = []
    if not mjpeg:
        notes.append("ffmpeg is missing: no frames to replay, so no side-by-side stream run.")
        return results, notes
    have_motion = shutil.which("motion") is not None
    if not have_motion:
        notes.append("motion is not installed here: only this server's figures.")
    for clients in counts:
        for _ in range(repeats):
            for mode, flags in MODES:
                ours = Server([os.path.join(BIN, "serve_bench"), *flags, "--replay", mjpeg, "--fps", str(FPS),
                               "--quality", str(QUALITY)], tmp, os.path.join(tmp, "serve_stream.log"))
                port = ours.read_port()
                if port:
                    time.sleep(1)
                    figures = watch(port, "/video", clients, seconds, ours.proc.pid)
                    if figures:
                        results.setdefault((clients, mode), []).append(figures)
                ours.stop()
            if not have_motion:
                continue
            figures = motion_run(tmp, avi, clients, seconds)
            if figures:
                results.setdefault((clients, "motion"), []).append(figures)
        log(f"stream {clients} viewers: " + "; ".join(f"{m} {results.get((clients, m))}"
                                                     for m in [m for m, _ in MODES] + ["motion"]))
    return results, notes


def motion_run(tmp, avi, clients, seconds):
    """One measurement of a freshly started motion; a second start when the first served nothing."""
    for attempt in range(2):
        mdir = tempfile.mkdtemp(dir=tmp, prefix="motion-")
        os.makedirs(os.path.join(mdir, "out"))
        mport = free_port()
        with open(os.path.join(mdir, "motion.conf"), "w") as f:
            f.write(MOTION_CONF.format(dir=mdir, movie=avi, width=WIDTH, height=HEIGHT, fps=FPS, port=mport,
                                       quality=QUALITY))
        motion = Server(["motion", "-n", "-c", os.path.join(mdir, "motion.conf")], mdir,
                        os.path.join(mdir, "stderr.log"))
        figures = None
        # Viewers that come (or a probe connection that closes) before motion has a picture were
        # seen here to get nothing for good; its log says when the camera is connected, and it
        # gets a few seconds more.
        if wait_for_log(os.path.join(mdir, "motion.log"), "connected", 15):
            time.sleep(3)
            figures = watch(mport, "/", clients, seconds, motion.proc.pid)
        motion.stop()
        if figures and figures.get("served", 0) > 0:
            return figures
        log(f"motion served no picture (start {attempt + 1}): {figures}")
    return None


# ---------------------------------------------------------------- Stop Server

def stalled_viewer(port):
    """A viewer that asks for the stream and never reads: the server's sends soon block for good."""
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.settimeout(20)  # a connection that waits in the listen queue is completed by a SYN retry
    try:
        sock.connect(("127.0.0.1", port))
        sock.sendall(b"GET /video HTTP/1.0\r\n\r\n")
    except OSError:
        sock.close()
        return None
    return sock


def stop_once(tmp, flags, streaming, stalled):
    """How long Stop Server takes with that many streaming and stalled viewers: serve_bench's own
    timing of StopServer, the time its window would be frozen."""
    server = Server([os.path.join(BIN, "serve_bench"), *flags], tmp, os.path.join(tmp, "serve_stop.log"))
    port = server.read_port()
    watcher = None
    sockets = []
    figures = None
    try:
        if not port:
            return None
        if streaming:
            watcher = subprocess.Popen([os.path.join(BIN, "stream_watch"), "--port", str(port), "--clients",
                                        str(streaming), "--seconds", "60", "--warmup", "0"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        sockets = [s for s in (stalled_viewer(port) for _ in range(stalled)) if s]
        wanted = streaming + stalled
        # At most 15 s: connections beyond the listen backlog wait for SYN
        # retries (1 s, 3 s, 7 s, 15 s, ...); the table says how many were open.
        end = time.monotonic() + 15
        connections = 0
        while time.monotonic() < end and connections < wanted:
            server.proc.stdin.write("count\n")
            server.proc.stdin.flush()
            match = re.match(r"connections (\d+)", server.proc.stdout.readline())
            connections = int(match.group(1)) if match else 0
            time.sleep(0.2)
        time.sleep(1.5)  # the stalled viewers' buffers fill; the streaming ones run steadily
        server.proc.stdin.close()
        end = time.monotonic() + 30
        while time.monotonic() < end:
            line = server.proc.stdout.readline()
            if not line:
                break
            match = re.match(r"stopped_ms ([\d.]+) connections (\d+)", line)
            if match:
                figures = {"stop_ms": float(match.group(1)), "connections": int(match.group(2))}
                break
    finally:
        server.stop()
        if watcher and watcher.poll() is None:
            os.killpg(watcher.pid, signal.SIGKILL)
            watcher.wait()
        for sock in sockets:
            sock.close()
    return figures


def stop_server(tmp, smoke, repeats):
    cases = [("streaming", 5 if smoke else 50, 0), ("stalled", 0, 3 if smoke else 20)]
    result = {}
    for _ in range(repeats):
        for case, streaming, stalled in cases:
            for mode, flags in MODES:
                figures = stop_once(tmp, flags, streaming, stalled)
                result.setdefault((case, mode), [])
                if figures:
                    result[(case, mode)].append(figures)
    log(f"stop server: {result}")
    return result, {case: streaming + stalled for case, streaming, stalled in cases}


def loopback(smoke, repeats):
    values = []
    for _ in range(repeats):
        line = last_line(run([os.path.join(BIN, "tcp_throughput"), "--seconds", "1" if smoke else "3"], 30),
                         "gbytes_s")
        if line:
            values.append(fields(line)["gbytes_s"])
    return values
# ---------------------------------------------------------------- the report

STREAM_SERVERS = [mode for mode, _ in MODES] + ["motion"]
NAMES = {"default": "Brightowl", "motion": "motion", "nginx": "nginx"}


def values(runs, key):
    return [r[key] for r in runs if key in r]


def med(runs, key):
    found = values(runs, key)
    return statistics.median(found) if found else None


def plot(path, counts, stream):
    if not shutil.which("gnuplot"):
        return False
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "stream.dat")
        with open(data, "w") as f:
            f.write("# clients " + " ".join(f"{s}_new" for s in STREAM_SERVERS) + " " +
                    " ".join(f"{s}_lag99" for s in STREAM_SERVERS) + "\n")
            for c in counts:
                row = [str(c)]
                for key in ("new_per_client_s", "lag_p99_ms"):
                    for server in STREAM_SERVERS:
                        m = med(stream.get((c, server), []), key)
                        row.append(f"{m:.2f}" if m is not None else "NaN")
                f.write(" ".join(row) + "\n")
        n = len(STREAM_SERVERS)
        new_lines = ", ".join(f'"{data}" using 1:{2 + i} with linespoints lw 2 pt 7 title "{NAMES[s]}"'
                              for i, s in enumerate(STREAM_SERVERS))
        lag_lines = ", ".join(f'"{data}" using 1:{2 + n + i} with linespoints lw 2 pt 7 title "{NAMES[s]}"'
                              for i, s in enumerate(STREAM_SERVERS))
        script = f"""set terminal svg size 900,420 dynamic font "sans,12"
set output "{path}"
set multiplot layout 1,2
set logscale x
set xrange [0.8:70]
set xtics ({", ".join(str(c) for c in counts)})
set key below
set xlabel "viewers"
set grid
set title "new pictures per second, per viewer (source: {FPS})"
set yrange [0:{FPS + 3}]
plot {new_lines}, {FPS} with lines dt 2 lc rgb "gray" title "source"
set title "fan-out lag p99 (ms)"
set yrange [0:*]
plot {lag_lines}, {1000 / FPS:.1f} with lines dt 2 lc rgb "gray" title "one frame interval"
unset multiplot
"""
        script_path = os.path.join(tmp, "plot.gp")
        with open(script_path, "w") as f:
            f.write(script)
        run(["gnuplot", script_path], 60)
    return os.path.exists(path)


def report(info, static, stream, stream_notes, counts, fanout, stops, slow, tcp, own, versions, repeats, seconds,
           stream_seconds, plotted):
    nginx, motion = versions.get("nginx"), versions.get("motion")
    out = []
    w = out.append
    w("# Benchmarks\n")
    w(f"Written by `bench/run` on {info['date']} on this machine: {info['cores']} cores, {info['processor']}, "
      f"load average {info['load']:.1f} when the run began, {info.get('load_end', 0):.1f} when it ended and at "
      f"most {PEAK_LOAD[0]:.1f} in between (the "
      "machine is shared with other builds, so absolute figures are noisy; the ratios against motion and nginx, "
      "measured in the same run, are the fairer figures). Brightowl runs as the classic server (**default**). "
      "Every comparison is measured in the same run, alternating the "
      f"sides; each figure is the median of {repeats} runs with the spread (lowest-highest) in brackets. Run "
      "`bench/run` to measure again (about 20 minutes); `bench/run --smoke` checks that every benchmark still "
      "works, without writing this file. Everything talks over 127.0.0.1 only. No figure here is a test: nothing "
      "fails on a timing.\n")

    w(f"## Static files: Brightowl against nginx {nginx or '(not installed)'}\n")
    w("The same `www/` folder (a 10 KB and a 1 MB file of random bytes) served by `serve_bench` (the real "
      "`ServerController`, with the test pattern streaming as in the program) and by Debian's "
      "nginx (one worker, no access log, no keep-alive, in the foreground with a generated configuration). Load: "
      f"`http_load`, 8 clients, each sending one HTTP/1.0 GET per connection and reading until the server closes, "
      f"for {seconds} s; an answer counts only with the 200 status line and the whole file. wrk is not used: it "
      "speaks HTTP/1.1 and takes a closed connection as an error. Times are connect to close.\n")
    w("| file | figure | default | nginx | default / nginx |")
    w("|---|---|---|---|---|")
    for label, _, _ in FILES:
        runs = {s: static.get((label, s), []) for s in ("default", "nginx")}
        for key, name, digits in (("rps", "answers / s", 1), ("p50_ms", "median ms", 2), ("p99_ms", "p99 ms", 2),
                                  ("max_ms", "max ms", 1), ("failures", "failed answers", 0)):
            v = {s: values(r, key) for s, r in runs.items()}
            ratios = "| |" if key == "failures" else f"| {ratio(v['default'], v['nginx'])} |"
            w(f"| {label} | {name} | {summary(v['default'], digits)} | {summary(v['nginx'], digits)} {ratios}")
    w("")
    w(f"## Camera stream: Brightowl against motion {motion or '(not installed)'}\n")
    w(f"All servers get the same pictures: ffmpeg's moving `testsrc2` at {WIDTH}x{HEIGHT}, {FPS} frames a second, "
      "as Motion-JPEG. motion reads the AVI file (`netcam_url file://...`, detection paused, threshold at its "
      "maximum, no picture or movie output, stream on 127.0.0.1 only, `stream_maxrate 100`); Brightowl's "
      "`serve_bench --replay` loops the same pictures as an MJPG camera would deliver "
      f"them through the real capture path. All re-encode every frame at quality {QUALITY}. `stream_watch` opens N "
      f"viewers that read as fast as they can for {stream_seconds} s after a {WARMUP} s warm-up. A new picture is "
      "one that differs from the one before on the same connection (motion and Brightowl send the newest "
      "picture again when nothing new has come); fan-out lag is how long after its first "
      "delivery to any viewer a new picture reached each other viewer (0 with one viewer); CPU is the server "
      "process's own (`/proc/<pid>/stat`, all its threads: decoding, encoding, sending) per new picture delivered "
      "(summed over the viewers) and per picture delivered (repeats included).\n")
    w("| viewers | figure | default | motion | default / motion |")
    w("|---|---|---|---|---|")
    for c in counts:
        runs = {s: stream.get((c, s), []) for s in STREAM_SERVERS}
        for key, name, digits in (("served", "viewers that got pictures", 0),
                                  ("new_per_client_s", "new pictures / s per viewer", 2),
                                  ("pictures_per_client_s", "pictures / s per viewer", 1),
                                  ("lag_p50_ms", "fan-out lag median ms", 1), ("lag_p99_ms", "fan-out lag p99 ms", 1),
                                  ("cpu_ms_per_new", "server CPU ms per new picture delivered", 3),
                                  ("cpu_ms_per_picture", "server CPU ms per picture delivered", 3),
                                  ("mbytes_s", "stream MB/s, all viewers", 1)):
            v = {s: values(r, key) for s, r in runs.items()}
            w(f"| {c} | {name} | {summary(v['default'], digits)} | {summary(v['motion'], digits)} | "
              f"{ratio(v['default'], v['motion'])} |")
    for note in stream_notes:
        w(f"\n{note}")
    w("")
    if plotted:
        w("![new pictures per second and fan-out lag against the number of viewers](BENCHMARKS-stream.svg)\n")
    w("### Delay inside Brightowl (`stream_bench`)\n")
    w("The test pattern in the same process as the viewers, so that the moment each JPEG entered the slot is "
      "known: the delay is from the encoding of a picture to its first arrival at a viewer.\n")
    w("| viewers | mode | encoded / s | pictures / s per viewer | new pictures / s per viewer | delay median ms | "
      "delay p99 ms |")
    w("|---|---|---|---|---|---|---|")
    for c in counts:
        for mode, _ in MODES:
            runs = fanout.get((c, mode), [])
            w(f"| {c} | {mode} | {summary(values(runs, 'encoded'))} | {summary(values(runs, 'pictures'))} | "
              f"{summary(values(runs, 'new'))} | {summary(values(runs, 'delay'))} | "
              f"{summary(values(runs, 'delay99'))} |")
    w("")
    stop_runs, viewers = stops
    w("## Stop Server\n")
    w("`serve_bench` times its own `StopServer` call (the time the window is frozen) with the test pattern "
      f"streaming: once with {viewers['streaming']} viewers reading the stream as fast as they can (`stream_watch`), "
      f"once with {viewers['stalled']} viewers that asked for the stream and never read (4 KB receive buffers, "
      "so the server's sends block); the call is made 1.5 s after the last of them was connected.\n")
    w("| viewers | mode | Stop Server ms | connections open when it began |")
    w("|---|---|---|---|")
    for case in ("streaming", "stalled"):
        for mode, _ in MODES:
            runs = stop_runs.get((case, mode), [])
            w(f"| {viewers[case]} {case} | {mode} | {summary(values(runs, 'stop_ms'))} | "
              f"{summary(values(runs, 'connections'), 0)} |")
    w("")
    w("## A viewer that takes 100 kB a second\n")
    w("`stream_bench --clients 1 --rate 100000` (the test pattern in process, pictures of about 11 KB, so the "
      "viewer can take about 9 of the 30 a second), as a slow reader (the receive buffer as the kernel sizes it) "
      "and as a slow link (`--rcvbuf 16384`: little room at the receiver, so what waits, waits at the server). Age "
      "is the time from a picture's encoding to its arrival, over every part the viewer got, repeats included.\n")
    w("| viewer | mode | pictures / s | new pictures / s | age median ms | age p99 ms | age max ms | "
      "server threads CPU % |")
    w("|---|---|---|---|---|---|---|---|")
    for case, _ in SLOW_CASES:
        for mode, _ in MODES:
            runs = slow.get((case, mode), [])
            w(f"| {case} | {mode} | {summary(values(runs, 'pictures'))} | {summary(values(runs, 'new'))} | "
              f"{summary(values(runs, 'age'))} | {summary(values(runs, 'age99'))} | "
              f"{summary(values(runs, 'age_max'))} | {summary(values(runs, 'cpu'), 0)} |")
    w("")
    w("## Limits\n")
    top = max(counts)
    w("| figure | value | ceiling | ratio |")
    w("|---|---|---|---|")
    tcp_mb = [v * 1000 for v in tcp]
    for mode, _ in MODES:
        stream_mb = values(stream.get((top, mode), []), "mbytes_s")
        w(f"| Brightowl's stream ({mode}), {top} viewers, MB/s | {summary(stream_mb)} | loopback TCP, one sender, "
          f"MB/s: {summary(tcp_mb, 0)} | {ratio(stream_mb, tcp_mb, 4)} |")
    w("")
    w("The loopback ceiling is `tcp_throughput`: one sender, one receiver, 64 KiB writes, in the same run. The "
      "encoder against bare libjpeg-turbo is `bench_encode_jpeg` below (ratio column).\n")
    w("## The project's own benchmarks, this run\n")
    for name, args, text in own:
        w(f"### `{name.split()[0]} {' '.join(args)}`\n")
        w("```text")
        w(text)
        w("```\n")
    notes_path = os.path.join(ROOT, "bench", "notes.md")
    if os.path.exists(notes_path):
        with open(notes_path) as f:
            w(f.read().rstrip() + "\n")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--smoke", action="store_true", help="each benchmark once at its smallest size; "
                        "BENCHMARKS.md is left alone")
    args = parser.parse_args()
    smoke = args.smoke
    repeats = 1 if smoke else 3
    seconds = 1 if smoke else 10
    stream_seconds = 2 if smoke else 5
    counts = [1] if smoke else [1, 10, 50]
    info = machine()
    info["date"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    versions = {"nginx": peer_version(["nginx", "-v"]) if shutil.which("nginx") else None,
                "motion": peer_version(["motion", "-h"]) if shutil.which("motion") else None}
    build()
    tmp = tempfile.mkdtemp(prefix="brightowl-bench-")
    os.chmod(tmp, 0o755)  # nginx's worker runs as an unprivileged user and must reach www/
    try:
        own = own_benchmarks(smoke)
        fanout = stream_fanout(smoke, counts, repeats)
        slow = slow_viewer(smoke, repeats)
        log("Stop Server with streaming and stalled viewers")
        stops = stop_server(tmp, smoke, repeats)
        log("static files against nginx")
        static = static_files(os.path.join(tmp, "static"), smoke, repeats, seconds)
        log("camera stream against motion")
        stream, notes = stream_side_by_side(tmp, smoke, counts, repeats, stream_seconds)
        tcp = loopback(smoke, repeats)
        log(f"loopback TCP GB/s: {tcp}")
        info["load_end"] = os.getloadavg()[0]
        svg = os.path.join(ROOT, "BENCHMARKS-stream.svg") if not smoke else os.path.join(tmp, "stream.svg")
        plotted = plot(svg, counts, stream)
        text = report(info, static, stream, notes, counts, fanout, stops, slow, tcp, own, versions, repeats, seconds,
                      stream_seconds, plotted)
        if smoke:
            print(text)
            failed = [name for name, _, out in own if not out or "(ended after" in out]
            missing = [f"{what} {mode}" for mode, _ in MODES for what, found in (
                ("static", static.get(("10 KB", mode))), ("stream", stream.get((1, mode))),
                ("stream_bench", fanout.get((1, mode))), ("slow viewer", slow.get(("slow link", mode))),
                ("stop streaming", stops[0].get(("streaming", mode))),
                ("stop stalled", stops[0].get(("stalled", mode)))) if not found]
            if failed or missing:
                log(f"smoke failed: {failed + missing}")
                return 1
            log("smoke passed")
        else:
            # The capture path's section is written by hand from bench_capture: carried over.
            with open(os.path.join(ROOT, "BENCHMARKS.md")) as f:
                kept = f.read().partition("\n## Capture path")
            with open(os.path.join(ROOT, "BENCHMARKS.md"), "w") as f:
                f.write(text + (kept[1] + kept[2] if kept[1] else ""))
            log("wrote BENCHMARKS.md" + (" and BENCHMARKS-stream.svg" if plotted else ""))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
