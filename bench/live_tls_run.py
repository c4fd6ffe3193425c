"""The live server with TLS and passwords, side by side with itself without them and with nginx over
TLS, in one run; writes its own section of BENCHMARKS.md. Started by `bench/run --live-tls`.

- the stream to 50 viewers over TLS and over plain HTTP: the server's CPU per picture delivered;
- a 10 KB file over kept-alive TLS (wrk) against nginx with the same certificate;
- /snapshot polled by 20 clients, each twice a second, with a password and without.

The certificates (a CA and a server certificate for 127.0.0.1 and localhost, ECDSA P-256 as certbot
makes them) are made with the openssl program in a temporary folder and removed with it.
"""

import argparse
import base64
import datetime
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live_run as live  # noqa: E402
import run as base  # noqa: E402

ROOT = base.ROOT
BIN = base.BIN
VIEWERS = 50
POLLERS = 20
USER, PASSWORD = "bench", "correct horse battery staple"
BEGIN = "<!-- live server, TLS and passwords: written by bench/live_tls_run.py -->"
END = "<!-- end of the live server's TLS and passwords section -->"

NGINX_TLS_CONF = """daemon off;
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
        listen 127.0.0.1:{port} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.2 TLSv1.3;
        root {www};
    }}
}}
"""

log = base.log


def make_certificates(folder):
    """A CA and a server certificate it signed, for 127.0.0.1 and localhost: (chain, key)."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=bench CA")
    openssl("req", *curve, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    with open(os.path.join(folder, "san"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            "server.pem", "-days", "2", "-extfile", "san")
    chain = os.path.join(folder, "chain.pem")
    with open(chain, "w") as out:
        for name in ("server.pem", "ca.pem"):
            out.write(open(os.path.join(folder, name)).read())
    os.chmod(os.path.join(folder, "server.key"), 0o644)  # nginx's master reads it; the folder is temporary
    return chain, os.path.join(folder, "server.key")


def make_users(folder):
    """A users file with one bcrypt line (htpasswd -B, cost 10); the server remembers a verified login."""
    path = os.path.join(folder, "users")
    line = subprocess.run(["htpasswd", "-nbB", USER, PASSWORD], check=True, capture_output=True, text=True).stdout
    with open(path, "w") as f:
        f.write(line.strip() + "\n")
    os.chmod(path, 0o600)
    return path


class Host(live.Host):
    """live_serve_bench with extra options (a certificate, a users file)."""

    def __init__(self, cwd, log_path, extra=()):
        base.Server.__init__(self, [os.path.join(BIN, "live_serve_bench"), "--fps", str(live.FPS), "--width",
                                    str(live.WIDTH), "--height", str(live.HEIGHT), "--quality", str(live.QUALITY),
                                    "--max-clients", "2000", *extra], cwd, log_path)
        self.port = self.read_port()

    def serving_cpu(self):
        """The process's CPU seconds and those of its synthetic camera."""
        u = self.ask("usage", "rss_kib")
        return u.get("cpu_s", 0.0), u.get("camera_cpu_s", 0.0)


def stream_runs(tmp, tls_args, repeats, seconds):
    """50 viewers, plain and TLS alternating, a fresh server for each run."""
    results = {}
    for _ in range(repeats):
        for case, host_args, watch_args in (("plain", [], []), ("TLS", tls_args, ["--tls"])):
            host = Host(tmp, os.path.join(tmp, "host_stream.log"), host_args)
            time.sleep(1)
            figures = live.watch_once(host.port, "/video", VIEWERS, seconds, 2, host.proc.pid, watch_args)
            host.stop()
            log(f"stream, {VIEWERS} viewers, {case}: {figures}")
            if figures:
                results.setdefault(case, []).append(figures)
    return results


def wrk(url, seconds):
    """wrk, one thread, 8 kept-alive connections (as bench/live_run.py runs it), on any address."""
    if not shutil.which("wrk"):
        return None
    out = base.run(["wrk", "-t1", "-c8", f"-d{seconds}s", "--latency", url], seconds + 30)
    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    result = {"rps": float(rps.group(1)) if rps else 0.0, "failures": float(errors.group(1)) if errors else 0.0}
    for name, key in (("50%", "p50_ms"), ("99%", "p99_ms")):
        m = re.search(rf"^\s+{re.escape(name)}\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
        if m:
            result[key] = float(m.group(1)) * live.WRK_UNITS[m.group(2)]
    return result if rps else None


def start_nginx_tls(tmp, www, chain, key):
    if not shutil.which("nginx"):
        return None, 0
    ndir = os.path.join(tmp, "nginx")
    os.makedirs(os.path.join(ndir, "tmp"))
    port = base.free_port()
    with open(os.path.join(ndir, "nginx.conf"), "w") as f:
        f.write(NGINX_TLS_CONF.format(dir=ndir, port=port, www=www, cert=chain, key=key))
    nginx = base.Server(["nginx", "-c", os.path.join(ndir, "nginx.conf"), "-p", ndir, "-e",
                         os.path.join(ndir, "error.log")], ndir, os.path.join(ndir, "out.log"))
    return (nginx, port) if base.wait_for_port(port, 10) else (nginx, 0)


def static_runs(tmp, tls_args, chain, key, repeats, seconds):
    """10 KB over kept-alive TLS, the live server and nginx alternating; plain HTTP beside for scale."""
    www = os.path.join(tmp, "www")
    os.makedirs(www)
    for path in (tmp, www):
        os.chmod(path, 0o755)  # nginx's worker runs as an unprivileged user
    with open(os.path.join(www, "10k.bin"), "wb") as f:
        f.write(os.urandom(10 * 1024))
    tls_host = Host(tmp, os.path.join(tmp, "host_tls.log"), tls_args)
    plain_host = Host(tmp, os.path.join(tmp, "host_plain.log"))
    nginx, nginx_port = start_nginx_tls(tmp, www, chain, key)
    results = {}
    try:
        time.sleep(1)
        for _ in range(repeats):
            for case, url in (("live TLS", f"https://127.0.0.1:{tls_host.port}/10k.bin"),
                              ("nginx TLS", f"https://127.0.0.1:{nginx_port}/10k.bin" if nginx_port else None),
                              ("live plain", f"http://127.0.0.1:{plain_host.port}/10k.bin")):
                if not url:
                    continue
                figures = wrk(url, seconds)
                log(f"wrk 10 KB {case}: {figures}")
                if figures:
                    results.setdefault(case, []).append(figures)
    finally:
        tls_host.stop()
        plain_host.stop()
        if nginx:
            nginx.stop()
    return results


def poll_snapshots(port, seconds, authorization, keep_alive):
    """POLLERS clients, each asking for /snapshot twice a second (spread over the half second), as
    Home Assistant's camera entities do; the answers that were not 200."""
    headers = {"Authorization": authorization} if authorization else {}
    if not keep_alive:
        headers["Connection"] = "close"
    end = time.monotonic() + seconds
    bad = [0]
    answers = [0]
    lock = threading.Lock()

    def client(index):
        connection = None
        due = time.monotonic() + index * 0.5 / POLLERS
        while due < end:
            time.sleep(max(0.0, due - time.monotonic()))
            due += 0.5
            try:
                if connection is None:
                    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
                connection.request("GET", "/snapshot", headers=headers)
                answer = connection.getresponse()
                answer.read()
                ok = answer.status == 200
            except (OSError, http.client.HTTPException):
                ok = False
                connection = None
            if not keep_alive and connection is not None:
                connection.close()
                connection = None
            with lock:
                answers[0] += 1
                bad[0] += 0 if ok else 1
        if connection is not None:
            connection.close()

    threads = [threading.Thread(target=client, args=(i,)) for i in range(POLLERS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers[0], bad[0]


def snapshot_runs(tmp, users, repeats, seconds):
    """The server's CPU over the polling, with a password and without, kept alive and not."""
    token = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
    results = {}
    for _ in range(repeats):
        for keep_alive in (True, False):
            for password in (False, True):
                host = Host(tmp, os.path.join(tmp, "host_snapshot.log"), ["--users", users] if password else [])
                time.sleep(1)
                cpu0, cam0 = host.serving_cpu()
                answers, bad = poll_snapshots(host.port, seconds, token if password else None, keep_alive)
                cpu1, cam1 = host.serving_cpu()
                host.stop()
                figures = {"process_cpu_pct": (cpu1 - cpu0) * 100 / seconds,
                           "serving_cpu_pct": ((cpu1 - cpu0) - (cam1 - cam0)) * 100 / seconds,
                           "answers_s": answers / seconds, "bad": bad}
                case = ("keep-alive" if keep_alive else "new connection", "password" if password else "none")
                log(f"/snapshot polled, {case}: {figures}")
                results.setdefault(case, []).append(figures)
    return results


# ---------------------------------------------------------------- the report

med, fmt, verdict, values = live.med, live.fmt, live.verdict, live.values


def ratio_row(label, ours, theirs, key, limit, higher_is_better, peer_name):
    x, y = med(ours, key), med(theirs, key)
    r = x / y if x is not None and y else None
    ok = None if r is None else (r >= limit if higher_is_better else r <= limit)
    digits = {"server_cpu_ms_per_new": 4, "rps": 0}.get(key, 2)
    return (label, fmt(x, digits), f"{peer_name} {fmt(y, digits)}", fmt(r, 2), verdict(ok))


def section(info, stream, static, snapshot, repeats, seconds, stream_seconds, poll_seconds):
    out = [BEGIN, "", "## The live server with TLS and passwords", ""]
    w = out.append
    w(f"Written by `bench/run --live-tls` (`bench/live_tls_run.py`) on {info['date']}: {info['cores']} cores, "
      f"{info['processor']}, load average {info['load']:.1f} at the start and {info['load_end']:.1f} at the end. "
      f"The machine is shared; each figure is the median of {repeats} runs, the cases compared alternating in "
      "the same run. The server is `live_serve_bench` as above (the real `LiveServer` on a synthetic camera at "
      f"{live.WIDTH}x{live.HEIGHT}, {live.FPS} pictures a second). Certificates: a CA and a server certificate "
      "for 127.0.0.1, ECDSA P-256, made with `openssl` at run time; nginx uses the same chain and key, TLS 1.2 "
      "and 1.3 (both negotiate TLS 1.3 with AES-256-GCM here). Passwords: a users file with one bcrypt line "
      "(`htpasswd -B`).\n")
    w("### Targets\n")
    w("| target | live server | compared with | ratio | verdict |")
    w("|---|---|---|---|---|")
    w("| " + " | ".join(ratio_row(f"stream, {VIEWERS} viewers over TLS: server CPU ms per picture delivered, at "
                                  "most 2 x plain", stream.get("TLS", []), stream.get("plain", []),
                                  "server_cpu_ms_per_new", 2.0, False, "plain")) + " |")
    w("| " + " | ".join(ratio_row("10 KB over TLS, keep-alive (wrk): answers / s at least 0.8 x nginx's over TLS",
                                  static.get("live TLS", []), static.get("nginx TLS", []), "rps", 0.8, True,
                                  "nginx")) + " |")
    for conn in ("keep-alive", "new connection"):
        w("| " + " | ".join(ratio_row(f"/snapshot, {POLLERS} clients twice a second, {conn}: serving CPU % with a "
                                      "password at most 1.2 x without", snapshot.get((conn, "password"), []),
                                      snapshot.get((conn, "none"), []), "serving_cpu_pct", 1.2, False,
                                      "without")) + " |")
    w("")
    w("### The stream over TLS\n")
    w(f"`stream_epoll --clients {VIEWERS}` ({stream_seconds} s after 2 s of warm-up, a fresh server for each run), "
      "with `--tls` its viewers speak TLS through OpenSSL on non-blocking sockets. Server CPU is the whole "
      "process, its camera's encoding included (as in the section above), per new picture delivered.\n")
    w("| viewers | new pictures / s per viewer | age p50 ms | age p99 ms | server CPU ms per picture | "
      "server CPU % | reader CPU % | MB/s |")
    w("|---|---|---|---|---|---|---|---|")
    for case in ("plain", "TLS"):
        runs = stream.get(case, [])
        w(f"| {case} | {base.summary(values(runs, 'new_per_client_s'), 2)} | {fmt(med(runs, 'age_p50_ms'), 2)} | "
          f"{fmt(med(runs, 'age_p99_ms'), 2)} | {base.summary(values(runs, 'server_cpu_ms_per_new'), 4)} | "
          f"{fmt(med(runs, 'server_cpu_pct'))} | {fmt(med(runs, 'reader_cpu_pct'))} | "
          f"{fmt(med(runs, 'mbytes_s'))} |")
    w("")
    w("### 10 KB over TLS\n")
    w(f"`wrk -t1 -c8 --latency`, {seconds} s each: 8 kept-alive connections, so a handshake is rare and the "
      "figure is the cost of the records. The live server over plain HTTP is beside it for scale.\n")
    w("| server | answers / s | median ms | p99 ms | failed answers |")
    w("|---|---|---|---|---|")
    for case in ("live TLS", "nginx TLS", "live plain"):
        runs = static.get(case, [])
        w(f"| {case} | {base.summary(values(runs, 'rps'), 0)} | {fmt(med(runs, 'p50_ms'), 2)} | "
          f"{fmt(med(runs, 'p99_ms'), 2)} | {fmt(med(runs, 'failures'), 0)} |")
    w("")
    w("### /snapshot polled with a password\n")
    w(f"{POLLERS} Python clients (`http.client`), each asking for /snapshot twice a second, spread evenly, over "
      f"plain HTTP for {poll_seconds} s; kept alive (as Home Assistant's HTTP client pools connections) and on a "
      "new connection each time. Serving CPU is the server process's CPU minus its synthetic camera's thread, "
      "as a share of one core; the whole process beside it.\n")
    w("| connections | password | answers / s | not 200 | serving CPU % | process CPU % |")
    w("|---|---|---|---|---|---|")
    for conn in ("keep-alive", "new connection"):
        for password in ("none", "password"):
            runs = snapshot.get((conn, password), [])
            w(f"| {conn} | {password} | {fmt(med(runs, 'answers_s'))} | {fmt(med(runs, 'bad'), 0)} | "
              f"{base.summary(values(runs, 'serving_cpu_pct'), 2)} | {fmt(med(runs, 'process_cpu_pct'))} |")
    w("")
    notes = os.path.join(ROOT, "bench", "live_tls_notes.md")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--smoke", action="store_true", help="each measurement once, briefly; writes nothing")
    args = parser.parse_args()
    smoke = args.smoke
    repeats = 1 if smoke else 3
    seconds = 2 if smoke else 5
    stream_seconds = 2 if smoke else 5
    poll_seconds = 3 if smoke else 20
    info = base.machine()
    info["date"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    live.build()
    tmp = tempfile.mkdtemp(prefix="brightowl-tls-bench-")
    os.chmod(tmp, 0o755)
    try:
        chain, key = make_certificates(tmp)
        users = make_users(tmp)
        tls_args = ["--tls-cert", chain, "--tls-key", key]
        os.makedirs(os.path.join(tmp, "run", "www"))
        stream = stream_runs(os.path.join(tmp, "run"), tls_args, repeats, stream_seconds)
        static = static_runs(os.path.join(tmp, "static"), tls_args, chain, key, repeats, seconds)
        snapshot = snapshot_runs(os.path.join(tmp, "run"), users, repeats, poll_seconds)
        info["load_end"] = os.getloadavg()[0]
        text = section(info, stream, static, snapshot, repeats, seconds, stream_seconds, poll_seconds)
        if smoke:
            print(text)
        else:
            write_section(text)
            log("wrote the TLS and passwords section of BENCHMARKS.md")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
