"""Where the server's time goes, for the figures of BENCHMARKS.md: perf (a software clock event, so
it also works where hardware counters are not offered) samples serve_bench while http_load asks for
the 10 KB file, and while 50 viewers read the camera stream. Prints perf's report of each; writes
nothing into the tree.

    python3 bench/profile.py [--seconds S] [--mode default]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  (bench/run.py: the build, the servers and the frames)


def record(pid, seconds, data):
    return subprocess.Popen(["perf", "record", "-e", "cpu-clock", "-F", "999", "-g", "-o", data, "-p", str(pid),
                             "--", "sleep", str(seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def show(title, data):
    print(f"\n==== {title}\n-- self time\n", flush=True)
    out = bench.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--percent-limit", "1.5", "--sort",
                     "dso,sym", "-g", "none"], 120)
    print("\n".join(line for line in out.splitlines() if line and not line.startswith("#")), flush=True)
    # Without frame pointers the user-space callers are not walked; the kernel's are.
    out = bench.run(["perf", "report", "-i", data, "--stdio", "--children", "--percent-limit", "5", "--sort", "sym",
                     "-g", "none"], 120)
    lines = [line for line in out.splitlines() if line and not line.startswith("#") and "[.] 0" not in line]
    print("-- with callees\n" + "\n".join(lines), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--seconds", type=float, default=8)
    parser.add_argument("--mode", choices=[m for m, _ in bench.MODES], default="default")
    args = parser.parse_args()
    if not shutil.which("perf"):
        print("perf is not installed (Debian: linux-perf); nothing to profile")
        return 0
    flags = dict(bench.MODES)[args.mode]
    bench.build()
    tmp = tempfile.mkdtemp(prefix="brightowl-profile-")
    try:
        www = os.path.join(tmp, "www")
        os.makedirs(www)
        with open(os.path.join(www, "10k.bin"), "wb") as f:
            f.write(os.urandom(10 * 1024))
        server = bench.Server([os.path.join(bench.BIN, "serve_bench"), *flags], tmp, os.path.join(tmp, "s.log"))
        port = server.read_port()
        data = os.path.join(tmp, "static.data")
        load = subprocess.Popen([os.path.join(bench.BIN, "http_load"), "--port", str(port), "--path", "/10k.bin",
                                 "--clients", "8", "--seconds", str(args.seconds + 2), "--expect", "10240"],
                                stdout=subprocess.PIPE, text=True)
        time.sleep(1)
        record(server.proc.pid, args.seconds, data).wait()
        print(load.communicate()[0].strip())
        server.stop()
        show(f"{args.mode} mode, static 10 KB, 8 clients", data)

        mjpeg, _ = bench.make_frames(tmp, 20)
        server = bench.Server([os.path.join(bench.BIN, "serve_bench"), *flags, "--replay", mjpeg, "--fps",
                               str(bench.FPS), "--quality", str(bench.QUALITY)], tmp, os.path.join(tmp, "s.log"))
        port = server.read_port()
        data = os.path.join(tmp, "stream.data")
        watch = subprocess.Popen([os.path.join(bench.BIN, "stream_watch"), "--port", str(port), "--clients", "50",
                                  "--seconds", str(args.seconds), "--warmup", "3", "--pid", str(server.proc.pid)],
                                 stdout=subprocess.PIPE, text=True)
        time.sleep(3)
        record(server.proc.pid, args.seconds, data).wait()
        print(watch.communicate()[0].strip())
        server.stop()
        show(f"{args.mode} mode, camera stream, 50 viewers", data)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
