#!/usr/bin/env python3
"""Whole-process push and clone through vorlane-testserver and through git daemon.

    bench/clone_push.py [--sizes small,medium,large] [--repeat N] [--build-dir DIR]
                        [--repos-dir DIR] [--fsck] [--keep] [--only vorlane|git]
                        [--clouds sqlite,postgresql]

For each size a repository is generated with make-repo.py (kept in --repos-dir
for later runs) and, in one run:
  - pushed into an empty repository and cloned back (bare) through the test
    server on an ephemeral port, with a fresh cache and a fresh local cloud;
    warm clone: the cache that the push filled; cold clone: a second server on
    an empty cache and the same cloud, so every object comes from the cloud;
  - pushed into an empty bare repository and cloned back through git daemon
    on another ephemeral port;
  - against both, after the warm clone: git ls-remote (median of 5 calls), a
    fetch into that clone that finds it up to date, then 10 new commits on
    master pushed (not timed) and fetched into the clone.
Printed per operation: wall time of the git client, objects per second, and
the peak memory of the serving process tree (the sum of VmHWM over the server
process and its children, sampled every 10 ms, the high-water marks reset
before each operation; for this server also the resident size when the
operation began, base), then the ratios vorlane/git.
With --clouds sqlite,postgresql the server's rounds run once on each cloud
store in the same run: the local SQLite cloud directory, and a PostgreSQL
server of the benchmark's own (initdb in a temporary directory, Unix socket
there, as "nobody" under root) where the account signs in as its own role
under row-level security; the PostgreSQL rows are followed by their ratio to
SQLite's.
Everything runs on 127.0.0.1 and is stopped at the end.
"""
import argparse
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAKE_REPO = os.path.join(ROOT, "tools", "make-repo.py")

SIZES = {
    "small": ["--commits", "35", "--files", "30"],
    "medium": ["--commits", "3000", "--files", "2000", "--blob-kib", "4"],
    "large": ["--commits", "20000", "--files", "2000", "--blob-kib", "2"],
    # Not in the default run: a pack far larger than its outline, for the memory of a clone.
    "bigblobs": ["--commits", "150", "--files", "40", "--blob-kib", "512", "--binary-every", "3"],
}

COMMAND_TIMEOUT = 1800


def log(text):
    print(text, file=sys.stderr, flush=True)


def git_env(home):
    env = dict(os.environ)
    for key in list(env):
        if key.startswith("GIT_"):
            del env[key]
    env.update(GIT_CONFIG_NOSYSTEM="1", HOME=home, GIT_TERMINAL_PROMPT="0")
    return env


def run(args, env, cwd=None, timeout=COMMAND_TIMEOUT):
    result = subprocess.run(args, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s" % (" ".join(args), result.returncode,
                                                    result.stderr.decode(errors="replace")[-4000:]))
    return result.stdout.decode()


# --- memory of a process tree -------------------------------------------------

def tree_pids(pid):
    pids, stack = [], [pid]
    while stack:
        p = stack.pop()
        pids.append(p)
        try:
            with open("/proc/%d/task/%d/children" % (p, p)) as f:
                stack.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return pids


def hwm_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def reset_hwm(pid):
    for p in tree_pids(pid):
        try:
            with open("/proc/%d/clear_refs" % p, "w") as f:
                f.write("5")
        except OSError:
            pass


class PeakSampler:
    """Peak of the summed VmHWM of a process tree while an operation runs."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self.base = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)

    def sample(self):
        self.peak = max(self.peak, sum(hwm_kib(p) for p in tree_pids(self.pid)))

    def loop(self):
        while not self.stop.is_set():
            self.sample()
            self.stop.wait(0.01)

    def __enter__(self):
        self.base = sum(rss_kib(p) for p in tree_pids(self.pid))
        reset_hwm(self.pid)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        self.sample()


def measured(pid, args, env, cwd=None):
    with PeakSampler(pid) as sampler:
        start = time.monotonic()
        run(args, env, cwd)
        seconds = time.monotonic() - start
    return seconds, sampler.peak / 1024.0, sampler.base / 1024.0


# --- servers ------------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_connectable(port, process, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def stop(process):
    if process.poll() is None:
        if process.stdin:
            process.stdin.close()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


class VorlaneServer:
    def __init__(self, binary, cache, cloud, create=None, account="bench"):
        args = [binary, "--cache", cache, "--cloud", cloud, "--account", account, "--port", "0"]
        if create:
            args += ["--create", create]
        # A server cloud's asset copies go to the cache folder of this machine.
        env = dict(os.environ, XDG_CACHE_HOME=cache + "-xdg")
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
        line = b""
        deadline = time.monotonic() + 30
        while not line.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, remaining))
            chunk = os.read(self.process.stdout.fileno(), 1) if ready else b""
            if not chunk:
                stop(self.process)
                raise RuntimeError("vorlane-testserver did not start: %r" % line)
            line += chunk
        words = line.decode().split()
        if len(words) != 2 or words[0] != "listening":
            stop(self.process)
            raise RuntimeError("unexpected first line of vorlane-testserver: %r" % line)
        self.port = int(words[1])
        self.pid = self.process.pid

    def close(self):
        stop(self.process)


class PostgresCluster:
    """A PostgreSQL server in a temporary directory, on a Unix socket there, with login roles."""

    SUPERUSER = "vorlane"

    def __init__(self, work):
        versions = os.listdir("/usr/lib/postgresql") if os.path.isdir("/usr/lib/postgresql") else []
        bins = sorted(d for d in (os.path.join("/usr/lib/postgresql", v, "bin") for v in versions)
                      if os.path.exists(os.path.join(d, "initdb")))
        if not bins:
            raise RuntimeError("no PostgreSQL server binaries under /usr/lib/postgresql")
        self.bin = bins[-1]
        # Directly under the temporary directory: "nobody" cannot pass through the benchmark's own folders.
        self.dir = tempfile.mkdtemp(prefix="vorlane-bench-pg-")
        self.as_user = []
        if os.geteuid() == 0:
            os.chown(self.dir, 65534, 65534)
            self.as_user = ["runuser", "-u", "nobody", "--"]
        self.pgpass = os.path.join(work, "pgpass")
        os.environ["PGPASSFILE"] = self.pgpass
        password = self.remember(self.SUPERUSER)
        pwfile = os.path.join(self.dir, "pw")
        with open(pwfile, "w") as f:
            f.write(password + "\n")
        if self.as_user:
            os.chown(pwfile, 65534, 65534)
        data = os.path.join(self.dir, "data")
        subprocess.run(self.as_user + [os.path.join(self.bin, "initdb"), "-D", data, "-U", self.SUPERUSER,
                                       "-A", "scram-sha-256", "--pwfile=" + pwfile, "-E", "UTF8", "--locale=C.UTF-8"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(pwfile)
        self.ctl = self.as_user + [os.path.join(self.bin, "pg_ctl"), "-D", data, "-w", "-s"]
        subprocess.run(self.ctl + ["-l", os.path.join(self.dir, "log"), "-o", "-k %s -c listen_addresses=''" % self.dir,
                                   "start"], check=True, stdout=subprocess.DEVNULL)

    def remember(self, role):
        password = os.urandom(12).hex()
        with open(os.open(self.pgpass, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600), "w") as f:
            f.write("*:*:*:%s:%s\n" % (role, password))
        return password

    def uri(self, database="postgres"):
        return "postgresql:///%s?host=%s&user=%s" % (database, self.dir, self.SUPERUSER)

    def add_role(self, role):
        script = os.path.join(self.dir, "role.sql")
        with open(os.open(script, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write("CREATE ROLE \"%s\" LOGIN PASSWORD '%s';\n" % (role, self.remember(role)))
        subprocess.run([os.path.join(self.bin, "psql"), "-q", "-X", "-v", "ON_ERROR_STOP=1", "-d", self.uri(),
                        "-f", script], check=True, stdout=subprocess.DEVNULL)
        os.remove(script)

    def close(self):
        subprocess.run(self.ctl + ["-m", "fast", "stop"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


def server_cloud(binary, work):
    """A fresh PostgreSQL cloud whose tables its owner made, with the role of the bench account."""
    cluster = PostgresCluster(work)
    try:
        cluster.add_role("bench")
        # The owner signs in once, making a repository: the tables and policies are made then.
        VorlaneServer(binary, os.path.join(work, "cache-owner"), cluster.uri(), create="owner",
                      account=cluster.SUPERUSER).close()
    except Exception:
        cluster.close()
        raise
    return cluster


class GitDaemon:
    def __init__(self, base):
        exec_path = subprocess.run(["git", "--exec-path"], stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        daemon = os.path.join(exec_path, "git-daemon")
        for _ in range(5):
            self.port = free_port()
            self.process = subprocess.Popen(
                [daemon, "--export-all", "--enable=receive-pack", "--reuseaddr", "--base-path=" + base,
                 "--listen=127.0.0.1", "--port=%d" % self.port, base],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_connectable(self.port, self.process):
                self.pid = self.process.pid
                return
            stop(self.process)
        raise RuntimeError("git daemon did not start")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)


# --- one size -----------------------------------------------------------------

def generated_repo(size, repos_dir):
    path = os.path.join(repos_dir, size + "-" + "_".join(a.strip("-") for a in SIZES[size]))
    if not os.path.isdir(os.path.join(path, ".git")):
        shutil.rmtree(path, ignore_errors=True)
        log("generating %s repository (%s)" % (size, " ".join(SIZES[size])))
        subprocess.run([sys.executable, MAKE_REPO, path] + SIZES[size], check=True,
                       stdout=subprocess.DEVNULL)
    return path


def refs_of(repo, env):
    out = run(["git", "-C", repo, "for-each-ref", "--format=%(objectname) %(refname)",
               "refs/heads", "refs/tags"], env)
    return sorted(out.splitlines())


def push_args(source, url):
    return ["git", "-C", source, "push", "--quiet", url, "refs/heads/*:refs/heads/*", "refs/tags/*:refs/tags/*"]


LS_REMOTE_CALLS = 5
NEW_COMMITS = 10


def with_new_commits(source, work, env):
    """A bare copy of the source whose master has NEW_COMMITS more commits, each editing one file."""
    dest = os.path.join(work, "source-plus")
    run(["git", "clone", "--quiet", "--bare", "--no-local", source, dest], env)
    tip = run(["git", "-C", dest, "rev-parse", "refs/heads/master"], env).strip()
    stream = []
    for n in range(NEW_COMMITS):
        content = ("new line %d of the fetch benchmark\n" % n).encode()
        message = b"bench commit %d\n" % n
        stream.append(b"commit refs/heads/master\n")
        stream.append(b"committer Bench <bench@example.com> %d +0000\n" % (1700000000 + n))
        stream.append(b"data %d\n%s" % (len(message), message))
        if n == 0:
            stream.append(b"from %s\n" % tip.encode())
        stream.append(b"M 100644 inline bench-new-%d.txt\ndata %d\n%s\n" % (n, len(content), content))
    subprocess.run(["git", "-C", dest, "fast-import", "--quiet"], input=b"".join(stream), env=env, check=True)
    return dest


def fetch_args(clone_dir, url):
    return ["git", "-C", clone_dir, "fetch", "--quiet", url, "+refs/heads/*:refs/heads/*", "+refs/tags/*:refs/tags/*"]


def daily_operations(pid, url, client, plus, plus_refs, env, rows):
    """ls-remote, an up-to-date fetch and a fetch of the new commits into the warm clone."""
    calls = [measured(pid, ["git", "ls-remote", url], env) for _ in range(LS_REMOTE_CALLS)]
    rows["ls-remote"] = tuple(statistics.median(c[i] for c in calls) for i in range(3))
    rows["fetch none"] = measured(pid, fetch_args(client, url), env)
    run(["git", "-C", plus, "push", "--quiet", url, "refs/heads/master:refs/heads/master"], env)
    rows["fetch 10"] = measured(pid, fetch_args(client, url), env)
    got = refs_of(client, env)
    if got != plus_refs:
        raise RuntimeError("fetch into %s gave other refs than the pushed ones" % client)


def check_clone(clone, source_refs, env, fsck):
    got = refs_of(clone, env)
    if got != source_refs:
        raise RuntimeError("clone %s has other refs than the source (%d against %d)" % (clone, len(got), len(source_refs)))
    if fsck:
        run(["git", "-C", clone, "fsck", "--full", "--no-dangling"], env)


def clone(pid, url, dest, env, source_refs, fsck, keep=False):
    shutil.rmtree(dest, ignore_errors=True)
    result = measured(pid, ["git", "clone", "--quiet", "--bare", url, dest], env)
    check_clone(dest, source_refs, env, fsck)
    if not keep:
        shutil.rmtree(dest, ignore_errors=True)
    return result


def vorlane_round(binary, source, source_refs, plus, plus_refs, work, env, fsck, engine="sqlite"):
    os.makedirs(work, exist_ok=True)
    cluster = server_cloud(binary, work) if engine == "postgresql" else None
    try:
        return vorlane_rounds(binary, source, source_refs, plus, plus_refs, work, env, fsck,
                              cluster.uri() if cluster else os.path.join(work, "cloud"))
    finally:
        if cluster:
            cluster.close()


def vorlane_rounds(binary, source, source_refs, plus, plus_refs, work, env, fsck, cloud):
    name = "bench"
    rows = {}
    server = VorlaneServer(binary, os.path.join(work, "cache-warm"), cloud, create=name)
    try:
        url = "git://127.0.0.1:%d/%s" % (server.port, name)
        rows["push"] = measured(server.pid, push_args(source, url), env)
        client = os.path.join(work, "client")
        rows["clone warm"] = clone(server.pid, url, client, env, source_refs, fsck, keep=True)
        daily_operations(server.pid, url, client, plus, plus_refs, env, rows)
        shutil.rmtree(client, ignore_errors=True)
    finally:
        server.close()
    server = VorlaneServer(binary, os.path.join(work, "cache-cold"), cloud)
    try:
        url = "git://127.0.0.1:%d/%s" % (server.port, name)
        rows["clone cold"] = clone(server.pid, url, os.path.join(work, "clone"), env, plus_refs, fsck)
    finally:
        server.close()
    return rows


def git_round(source, source_refs, plus, plus_refs, work, env, fsck):
    base = os.path.join(work, "daemon")
    os.makedirs(base)
    run(["git", "init", "--quiet", "--bare", os.path.join(base, "bench.git")], env)
    daemon = GitDaemon(base)
    rows = {}
    try:
        url = "git://127.0.0.1:%d/bench.git" % daemon.port
        rows["push"] = measured(daemon.pid, push_args(source, url), env)
        client = os.path.join(work, "client")
        rows["clone"] = clone(daemon.pid, url, client, env, source_refs, fsck, keep=True)
        daily_operations(daemon.pid, url, client, plus, plus_refs, env, rows)
        shutil.rmtree(client, ignore_errors=True)
    finally:
        daemon.close()
    return rows


def median_rows(rounds):
    keys = rounds[0].keys()
    return {k: tuple(statistics.median(r[k][i] for r in rounds) for i in range(3)) for k in keys}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sizes", default="small,medium,large", help="of %s" % ",".join(SIZES))
    ap.add_argument("--repeat", type=int, default=1, help="rounds per size; the median is printed")
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--no-build", action="store_true", help="use the build directory as it is")
    ap.add_argument("--repos-dir", default=os.path.join(tempfile.gettempdir(), "vorlane-bench-repos"))
    ap.add_argument("--fsck", action="store_true", help="git fsck every clone")
    ap.add_argument("--only", choices=["vorlane", "git"])
    ap.add_argument("--keep", action="store_true", help="keep the working directory")
    ap.add_argument("--clouds", default="sqlite", help="cloud stores of the server's rounds: sqlite,postgresql")
    a = ap.parse_args()

    sizes = [s for s in a.sizes.split(",") if s]
    for s in sizes:
        if s not in SIZES:
            ap.error("unknown size %s (known: %s)" % (s, ", ".join(SIZES)))

    binary = os.path.join(a.build_dir, "tools", "vorlane-testserver")
    if a.only != "git":
        if not a.no_build:
            subprocess.run(["cmake", "-S", ROOT, "-B", a.build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                            "-DVORLANE_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", a.build_dir, "--target", "vorlane-testserver"], check=True,
                           stdout=subprocess.DEVNULL)
        if not os.access(binary, os.X_OK):
            sys.exit("no %s (build it or drop --no-build)" % binary)

    os.makedirs(a.repos_dir, exist_ok=True)
    work_root = tempfile.mkdtemp(prefix="vorlane-bench-")
    home = os.path.join(work_root, "home")
    os.makedirs(home)
    env = git_env(home)
    print("clone_push.py --sizes %s --repeat %d  (git %s, %d cores, load %.1f)" % (
        ",".join(sizes), a.repeat, run(["git", "--version"], env).split()[-1], os.cpu_count(), os.getloadavg()[0]))
    header = "%-7s %8s %-11s | %9s %9s %8s %8s | %9s %9s %8s | %6s %6s" % (
        "size", "objects", "operation", "vorlane s", "obj/s", "base MiB", "peak MiB", "git s", "obj/s", "peak MiB",
        "time", "memory")
    print(header)
    print("-" * len(header))
    try:
        for size in sizes:
            source = generated_repo(size, a.repos_dir)
            objects = len(run(["git", "-C", source, "rev-list", "--objects", "--all"], env).splitlines())
            source_refs = refs_of(source, env)
            plus = with_new_commits(source, os.path.join(work_root, size), env)
            plus_refs = refs_of(plus, env)
            engines = [e for e in a.clouds.split(",") if e]
            ours, theirs = [], []
            server_cloud_rounds = []
            for r in range(a.repeat):
                work = os.path.join(work_root, "%s-%d" % (size, r))
                if a.only != "git":
                    for engine in engines:
                        log("%s round %d: vorlane on %s" % (size, r + 1, engine))
                        rows = vorlane_round(binary, source, source_refs, plus, plus_refs,
                                             os.path.join(work, "vorlane-" + engine), env, a.fsck, engine)
                        (server_cloud_rounds if engine == "postgresql" else ours).append(rows)
                if a.only != "vorlane":
                    log("%s round %d: git daemon" % (size, r + 1))
                    theirs.append(git_round(source, source_refs, plus, plus_refs, os.path.join(work, "git"), env, a.fsck))
                if not a.keep:
                    shutil.rmtree(work, ignore_errors=True)
            ours = median_rows(ours) if ours else {}
            theirs = median_rows(theirs) if theirs else {}
            on_server = median_rows(server_cloud_rounds) if server_cloud_rounds else {}
            operations = (("push", "push"), ("clone warm", "clone"), ("clone cold", "clone"), ("ls-remote", "ls-remote"),
                          ("fetch none", "fetch none"), ("fetch 10", "fetch 10"))
            for op, peer in operations:
                mine = ours.get(op)
                other = theirs.get(peer)
                cells = []
                if mine:
                    cells.append("%9.3f %9.0f %8.1f %8.1f" % (mine[0], objects / mine[0], mine[2], mine[1]))
                else:
                    cells.append("%9s %9s %8s %8s" % ("-", "-", "-", "-"))
                if other:
                    cells.append("%9.3f %9.0f %8.1f" % (other[0], objects / other[0], other[1]))
                else:
                    cells.append("%9s %9s %8s" % ("-", "-", "-"))
                ratio = ("%6.2f %6.2f" % (mine[0] / other[0], mine[1] / other[1]) if mine and other
                         else "%6s %6s" % ("-", "-"))
                print("%-7s %8d %-11s | %s | %s | %s" % (size, objects, op, cells[0], cells[1], ratio), flush=True)
            for op in ("push", "clone warm", "clone cold"):
                row = on_server.get(op)
                if not row:
                    continue
                local = ours.get(op)
                ratio = "%6.2f" % (row[0] / local[0]) if local else "-"
                print("%-7s %8d %-11s | %9.2f %9.0f %8.1f %8.1f | postgresql/sqlite time %s" % (
                    size, objects, op + " pg", row[0], objects / row[0], row[2], row[1], ratio), flush=True)
    finally:
        if a.keep:
            log("kept " + work_root)
        else:
            shutil.rmtree(work_root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
