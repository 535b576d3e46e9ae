#!/usr/bin/env python3
"""The page host's Wine server calls, counted: every system call of the host
that needs the Wine server is a request to it, and the server's own trace
(wineserver -d1) writes one line per request with the thread that made it.
A count does not depend on the machine's load, so it is the benchmark's
figure that a change of the host can be held to.

The prefix's Wine server is started again with its trace. For each host
configuration (workers, network threads), the host serves, with its caches
warm and its connections open:
  static   a 3.3 KB static file           GET /static.txt
  literal  a page of the same text, no code  GET /literal.asp?q=x
  post     the guestbook's post (bench/page/measure.py's vexlo page)
alone (one client, request after request) and at C clients together, a
bounded number of requests each; the host's requests to the Wine server in
that time are counted by name and by the host's thread (its stage: the
network threads, the page workers, the watchdog, the others). The idle
baseline, the calls the host makes with no request over a few seconds, is
counted too and subtracted at its rate over each window's time, so that an
idle thread's wake-ups show as idle, not as a request's.

Also counted per request: the completions taken from the completion port
(remove_completion that found one) and the network threads woken from the
port for nothing (their wait on the port ended, then remove_completion found
none: another thread took the completion first), the Wine server's own wake-ups (its voluntary
context switches) and the host's (by stage, from /proc).

Writes the counts under "count" in OUT.json (beside what it holds already)
and prints them; the last line is
  wine server calls per request: static A/B post C/D
for the first configuration, alone/at C clients.

  bench/page/count.py OUT.json [--workers 4[,1,8]] [--io-threads 0[,2]]
                      [--alone N] [--busy N] [--clients C] [--idle S] [--top N]
                      [--scaling S [--rounds R] [--host-args ARGS]... [--scaling-only]] [--keep-trace DIR]
  bench/page/count.py --table OUT.json
  bench/page/count.py --check   (the trace reader on a piece of trace it must count right)

--io-threads 0 is the host's default (one per usable CPU, at most 8).
--scaling S first measures, with the Wine server not traced, requests per
second at C clients, S seconds each, of the guestbook post, the literal
page and the static file (which never reaches a worker: a measure of the
run's noise) for each number of workers given, and the host's futex calls and
context switches per request (perf stat, where perf can count them): a heap
lock or any other lock that Wine implements with futexes makes no Wine
server call, so only these show it. Every host runs throughout and the R
rounds (default 3) go through them in turn; each figure is the median of
its rounds, and each rate is also given against 1 worker, round by round
(the median of the rounds' ratios).
--host-args ARGS (again for each variant) runs every number of workers once
more with those host options (e.g. --host-args "" --host-args "--gate 2");
--scaling-only skips the traced counts.
Run through bench/page/run --count, which prepares Wine; the prefix must be
this run's own (its Wine server is stopped and started again).
"""

import argparse
import collections
import contextlib
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))
import host as hostbench  # noqa: E402
import measure  # noqa: E402
from measure import guestbook, pagehost  # noqa: E402

KINDS = ("static", "literal", "post")
ROLES = ("network", "worker", "watchdog", "main", "other")

# One request of the trace: "0024: name( fields )"; its reply "0024: name() = STATUS { ... }".
_REQUEST = re.compile(r"([0-9a-f]{4,8}): (\w+)\( (.*)")
_REPLY = re.compile(r"([0-9a-f]{4,8}): (\w+)\(\) = (\w+)(.*)")
_WAKEUP = re.compile(r"([0-9a-f]{4,8}): \*wakeup\*")
_FIELD = {name: re.compile(name + r"=([0-9a-fx+.\-]+)") for name in ("unix_pid", "unix_tid", "tid", "process", "handle")}
_HANDLES = re.compile(r"handles=\{([0-9a-f,]*)\}")
_TIMEOUT = re.compile(r"timeout=(\S+?),")
_ACCESS = re.compile(r"access=([0-9a-f]+)")


def field(name, text):
    m = _FIELD[name].search(text)
    return m.group(1) if m else None


class Window:
    """What the host asked of the Wine server between two marks."""

    def __init__(self):
        self.names = collections.Counter()  # request name: calls
        self.roles = collections.Counter()  # stage: calls
        self.purposes = collections.Counter()  # what for, where the name alone does not say
        self.wakeups = collections.Counter()  # stage: waits that ended by a wake-up from the server
        self.taken = 0  # completions taken from the port
        self.for_nothing = 0  # port waits woken, then no completion found
        self.span = None  # [first byte, end] of the window in the trace file

    def as_dict(self):
        return {"trace_span": self.span, "names": dict(self.names), "roles": dict(self.roles),
                "purposes": dict(self.purposes), "wakeups": dict(self.wakeups), "completions_taken": self.taken, "woken_for_nothing": self.for_nothing}


class Trace:
    """Reads the Wine server's trace as it grows: which threads are the
    host's (its first thread by the host's Unix pid, then every thread one
    of its threads creates in its own process), and what they ask of the
    server while a window is open."""

    def __init__(self, path, host_pid):
        self.file = open(path, "rb")
        self.rest = b""
        self.host_pid = str(host_pid)
        self.host = {}  # Windows thread id: creation order (0: the first thread)
        self.unix_tid = {}  # Windows thread id: Unix thread id
        self.created_by = {}  # Windows thread id: the host thread that created it
        self.role = {}
        self.pending_new = {}  # creating thread: True when it creates a thread of its own process
        self.port_wait = set()  # threads whose last request was a select on the completion port
        self.after_wait = set()  # threads whose wait on the port ended, before their next remove_completion
        self.port = None  # the completion port's handle
        self.window = None

    def close(self):
        self.file.close()

    def advance(self):
        data = self.rest + self.file.read()
        end = data.rfind(b"\n") + 1
        self.rest = data[end:]
        for line in data[:end].decode("utf-8", "replace").splitlines():
            self.line(line)

    def offset(self):
        """Where in the trace file the lines read so far end."""
        return self.file.tell() - len(self.rest)

    def begin(self):
        self.advance()
        self.window = Window()
        self.window.span = [self.offset(), None]

    def end(self):
        self.advance()
        w, self.window = self.window, None
        w.span[1] = self.offset()
        return w

    def line(self, line):
        m = _REQUEST.match(line)
        if m:
            self.request(m.group(1), m.group(2), m.group(3))
            return
        m = _REPLY.match(line)
        if m:
            self.reply(m.group(1), m.group(2), m.group(3), m.group(4))
            return
        m = _WAKEUP.match(line)
        if m and m.group(1) in self.host and self.window:
            self.window.wakeups[self.role.get(m.group(1), "other")] += 1

    def request(self, tid, name, rest):
        if name == "init_first_thread" and field("unix_pid", rest) == self.host_pid:
            self.host[tid] = 0
            self.unix_tid[tid] = field("unix_tid", rest)
            self.role[tid] = "main"
        if tid not in self.host:
            return
        if name == "init_thread":
            self.unix_tid[tid] = field("unix_tid", rest)
        elif name == "new_thread":
            self.pending_new[tid] = field("process", rest) == "ffffffff"
        elif name == "remove_completion":
            self.port = field("handle", rest)
        waited = tid in self.port_wait
        self.port_wait.discard(tid)
        if name == "remove_completion" and waited:
            self.after_wait.add(tid)
        w = self.window
        if name == "select":
            handles = _HANDLES.search(rest)
            timeout = _TIMEOUT.search(rest)
            if handles and self.port is not None and handles.group(1) == self.port:
                self.port_wait.add(tid)
                purpose = "select: wait on the completion port"
            elif timeout and timeout.group(1) == "0":
                purpose = "select: poll (timeout 0)"
            elif handles:
                purpose = "select: wait on other objects"
            else:
                purpose = "select: no object (yield, APC, suspend)"
        elif name == "create_file":
            access = _ACCESS.search(rest)
            # GENERIC_READ opens the file to read it; attributes only, to ask its final path.
            purpose = "create_file: open to read" if access and int(access.group(1), 16) & 0x80000000 else \
                "create_file: open for attributes (final path)"
        else:
            purpose = None
        if w is None:
            return
        role = self.role.get(tid, "other")
        w.names[name] += 1
        w.roles[role] += 1
        if purpose:
            w.purposes[purpose] += 1

    def reply(self, tid, name, status, rest):
        if tid not in self.host:
            return
        if name == "new_thread" and status == "0" and self.pending_new.pop(tid, False):
            new = field("tid", rest)
            if new:
                self.host[new] = len(self.host)
                self.created_by[new] = tid
        if name == "remove_completion":
            # A wait on the port ends when it holds a completion; when the
            # thread's next remove_completion finds none, another took it.
            woken = tid in self.after_wait
            self.after_wait.discard(tid)
            if self.window:
                if status == "0":
                    self.window.taken += 1
                elif woken and status == "PENDING":
                    self.window.for_nothing += 1

    def assign_roles(self, workers, io_threads):
        """The host's threads by what made them: its first thread creates
        the standard input's reader, the page workers, the watchdog and
        then the network threads, in that order (the host's Serve and its
        worker pool); anything else, or a thread that does not behave as
        its place says (a network thread takes completions), is "other"."""
        main = next((t for t, order in self.host.items() if order == 0), None)
        made = sorted((self.host[t], t) for t, by in self.created_by.items() if by == main)
        order = [t for _, t in made]
        plan = ["reader"] + ["worker"] * workers + ["watchdog"] + ["network"] * io_threads
        for tid, role in zip(order, plan):
            self.role[tid] = role if role != "reader" else "other"
        return {t: self.role.get(t, "other") for t in self.host}


# A piece of a real trace (Wine 8): the host (Unix pid 500) starts a network
# thread, which takes a receive's completion and sends; a wait on the port
# ends for a completion that another thread takes. Checked by --check.
SAMPLE = """\
0024: init_first_thread( unix_pid=500, unix_tid=500, debug_level=0, reply_fd=7, wait_fd=9 )
0024: init_first_thread() = 0 { pid=0020, tid=0024 }
0030: init_first_thread( unix_pid=777, unix_tid=777, debug_level=0, reply_fd=7, wait_fd=9 )
0024: new_thread( process=0014, access=001fffff, flags=00000001, request_fd=-1, objattr={} )
0024: new_thread() = 0 { tid=0034, handle=0018 }
0024: new_thread( process=ffffffff, access=001fffff, flags=00000001, request_fd=11, objattr={} )
0024: new_thread() = 0 { tid=0118, handle=00d0 }
0024: new_thread( process=ffffffff, access=001fffff, flags=00000001, request_fd=11, objattr={} )
0024: new_thread() = 0 { tid=011c, handle=00d4 }
0118: init_thread( unix_tid=501, reply_fd=11, wait_fd=13, teb=67fd0000, entry=140014110 )
011c: init_thread( unix_tid=502, reply_fd=11, wait_fd=13, teb=67fd0000, entry=140014110 )
0118: remove_completion( handle=006c )
0118: remove_completion() = PENDING { ckey=00000000 }
0118: select( flags=2, cookie=0638e44c, timeout=infinite, size=8, prev_apc=0000, result={}, data={WAIT_ALL,handles={006c}}, contexts={} )
0118: select() = PENDING { call={APC_NONE} }
MARK
0030: get_handle_fd( handle=0004 )
011c: get_handle_fd( handle=00c8 )
011c: *fd* 00c8 -> 262
011c: get_handle_fd() = 0 { type=3, cacheable=0, access=0012019f, options=00000000 }
011c: send_socket( async={handle=00c8,event=0000,iosb=00d23930}, force_async=1 )
011c: send_socket() = ALERTED { wait=0180, options=00000000, nonblocking=0 }
011c: set_async_direct_result( handle=0180, information=0000007d, status=00000000, mark_pending=0 )
0118: *wakeup* signaled=0
011c: set_async_direct_result() = 0 { handle=0000 }
011c: remove_completion( handle=006c )
011c: remove_completion() = 0 { ckey=00000000, cvalue=00d23930, information=0000007d, status=00000000 }
0118: remove_completion( handle=006c )
0118: remove_completion() = PENDING { ckey=00000000 }
0118: select( flags=2, cookie=0638e44c, timeout=infinite, size=8, prev_apc=0000, result={}, data={WAIT_ALL,handles={006c}}, contexts={} )
0118: create_file( access=80100080, sharing=00000003, create=1, options=00000060, attrs=00000001, objattr={} )
011c: create_file( access=00100080, sharing=00000007, create=1, options=00004020, attrs=00000000, objattr={} )
"""


def check():
    """The trace reader against SAMPLE: what it must count there."""
    with tempfile.NamedTemporaryFile("w", suffix=".trace", delete=False) as f:
        before, after = SAMPLE.split("MARK\n")
        f.write(before)
    try:
        t = Trace(f.name, 500)
        t.begin()
        with open(f.name, "a") as more:
            more.write(after)
        t.assign_roles(0, 0)
        t.role["0118"] = t.role["011c"] = "network"
        w = t.end()
        t.close()
    finally:
        os.unlink(f.name)
    want = {
        "host threads": (sorted(t.host), ["0024", "0118", "011c"]),
        "calls": (sum(w.names.values()), 8),
        "other processes' calls left out": (w.names["get_handle_fd"], 1),
        "remove_completion": (w.names["remove_completion"], 2),
        "completions taken": (w.taken, 1),
        "woken for nothing": (w.for_nothing, 1),
        "wake-ups": (w.wakeups["network"], 1),
        "waits on the port": (w.purposes["select: wait on the completion port"], 1),
        "opens to read": (w.purposes["create_file: open to read"], 1),
        "opens for the final path": (w.purposes["create_file: open for attributes (final path)"], 1),
        "unix thread ids": (t.unix_tid.get("011c"), "502"),
    }
    bad = [f"{k}: {got!r}, not {exp!r}" for k, (got, exp) in want.items() if got != exp]
    for b in bad:
        print(f"bench/page count --check: {b}", file=sys.stderr)
    print(f"bench/page count --check: {len(want) - len(bad)} of {len(want)} counts right")
    return 1 if bad else 0


def thread_switches(pid, tids):
    """Context switches (voluntary, involuntary) of each Unix thread of pid."""
    out = {}
    for tid in tids:
        with contextlib.suppress(OSError, ValueError):
            values = {}
            for line in pathlib.Path(f"/proc/{pid}/task/{tid}/status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    k, v = line.split(":")
                    values[k] = int(v)
            out[tid] = values.get("voluntary_ctxt_switches", 0) + values.get("nonvoluntary_ctxt_switches", 0)
    return out


def process_switches(pid):
    with contextlib.suppress(OSError):
        total = 0
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("voluntary_ctxt_switches"):
                total += int(line.split(":")[1])
        return total
    return 0


class Counter:
    """One host under the traced Wine server and the windows counted on it."""

    def __init__(self, trace_path, server_pid, host, workers, io_threads):
        self.trace = Trace(trace_path, host.proc.pid)
        self.server_pid = server_pid
        self.host = host
        self.workers = workers
        self.io_threads = io_threads
        self.body = guestbook.encode(measure.POSTS["typical"]).encode("ascii")

    def one(self, client, kind):
        if kind == "post":
            _, problem = client.post("vexlo", self.body)
            if problem:
                raise RuntimeError(problem)
            return
        _, status, text = client.timed("GET", "/static.txt" if kind == "static" else f"/{kind}.asp?q=x")
        if status != 200:
            raise RuntimeError(f"{kind}: status {status}: {text[:200]!r}")

    def switches(self):
        tids = {t: self.trace.unix_tid.get(t) for t in self.trace.host}
        counts = thread_switches(self.host.proc.pid, [u for u in tids.values() if u])
        by_role = collections.Counter()
        for t, u in tids.items():
            by_role[self.trace.role.get(t, "other")] += counts.get(u, 0)
        return by_role, process_switches(self.server_pid)

    def measured(self, run):
        """run() inside a window: (Window, seconds, host switches by stage, server switches)."""
        time.sleep(0.3)  # what the last requests left behind is done
        host0, server0 = self.switches()
        self.trace.begin()
        t0 = time.monotonic()
        run()
        time.sleep(0.3)
        w = self.trace.end()
        seconds = time.monotonic() - t0
        host1, server1 = self.switches()
        host1.subtract(host0)
        return w, seconds, dict(host1), server1 - server0

    def idle(self, seconds):
        w, s, host_sw, server_sw = self.measured(lambda: time.sleep(seconds))
        return {"seconds": s, "window": w.as_dict(), "host_switches": host_sw, "server_switches": server_sw}

    def load(self, kind, clients, total):
        """total requests of kind from clients connections, each opened and
        used once before the window (connection and session made)."""
        shares = [total // clients + (1 if i < total % clients else 0) for i in range(clients)]
        ready, go, done = (threading.Barrier(clients + 1, timeout=300) for _ in range(3))
        errors = []

        def client(n):
            c = None
            try:
                c = measure.Client(self.host.port)
                self.one(c, kind)
                ready.wait()
                go.wait()
                for _ in range(n):
                    self.one(c, kind)
                done.wait()
            except Exception as e:  # reported by the main thread
                errors.append(e)
                for b in (ready, go, done):
                    b.abort()
            finally:
                if c:
                    c.close()

        threads = [threading.Thread(target=client, args=(n,)) for n in shares]
        for t in threads:
            t.start()
        result = None
        try:
            ready.wait()

            def run():
                go.wait()
                done.wait()

            result = self.measured(run)
        except threading.BrokenBarrierError:
            pass
        for t in threads:
            t.join()
        if errors:
            raise RuntimeError(f"{kind}, {clients} clients: {errors[0]!r}")
        w, seconds, host_sw, server_sw = result
        return {"requests": total, "clients": clients, "seconds": seconds, "window": w.as_dict(),
                "host_switches": host_sw, "server_switches": server_sw}


def net(case, idle):
    """Per request, the idle baseline at its rate over the window's time taken off."""
    n = case["requests"]
    share = case["seconds"] / idle["seconds"]
    w, i = case["window"], idle["window"]

    def per(mine, base):
        return {k: (mine.get(k, 0) - share * base.get(k, 0)) / n for k in sorted(set(mine) | set(base))}

    raw = sum(w["names"].values())
    idle_calls = share * sum(i["names"].values())
    return {
        "calls": (raw - idle_calls) / n,
        "raw_calls": raw / n,
        "idle_calls": idle_calls / n,
        "names": per(w["names"], i["names"]),
        "roles": per(w["roles"], i["roles"]),
        "purposes": per(w["purposes"], i["purposes"]),
        "wakeups": per(w["wakeups"], i["wakeups"]),
        "completions_taken": (w["completions_taken"] - share * i["completions_taken"]) / n,
        "woken_for_nothing": (w["woken_for_nothing"] - share * i["woken_for_nothing"]) / n,
        "host_switches": per(case["host_switches"], idle["host_switches"]),
        "server_switches": (case["server_switches"] - share * idle["server_switches"]) / n,
    }


def start_server(trace_path):
    """The prefix's Wine server again, in the foreground, tracing every
    request to trace_path. Errors: SystemExit when it does not start."""
    wineserver = pagehost.env_path("VEXLO_WINESERVER")
    subprocess.run([str(wineserver), "-k"], capture_output=True, timeout=60)
    subprocess.run([str(wineserver), "-w"], capture_output=True, timeout=60)
    log = open(trace_path, "ab")  # appended: the file can be emptied between hosts
    server = subprocess.Popen([str(wineserver), "-f", "-d1", "-p30"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
    log.close()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if server.poll() is not None:
            sys.exit(f"bench/page count: the traced Wine server ended at once (status {server.returncode}); "
                     f"its output: {pathlib.Path(trace_path).read_text(errors='replace')[-2000:]}")
        if b"starting" in pathlib.Path(trace_path).read_bytes()[:4096]:
            return server
        time.sleep(0.1)
    server.kill()
    sys.exit("bench/page count: the traced Wine server did not say it started within 30 s")


def stop_server(server):
    subprocess.run([str(pagehost.env_path("VEXLO_WINESERVER")), "-k"], capture_output=True, timeout=60)
    try:
        server.wait(30)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def network_threads(host):
    m = re.search(r"(\d+) network threads", host.log_text())
    return int(m.group(1)) if m else None


def count_config(args, tmp, trace_path, server, workers, io_threads):
    site = tmp / "site"
    os.truncate(trace_path, 0)
    extra = ["--io-threads", str(io_threads)] if io_threads else []
    name = f"count-{workers}w-{io_threads or 'default'}n"
    config = {"workers": workers, "io_threads_option": io_threads, "cases": {}, "problems": []}
    with pagehost.serving(site, tmp, config["problems"], name=name, threads=workers, extra=extra) as host:
        io_actual = network_threads(host)
        config["network_threads"] = io_actual
        c = Counter(trace_path, server.pid, host, workers, io_actual or 0)
        for kind in KINDS:  # pages compiled, caches and the session warm on every worker
            for _ in range(2):
                c.load(kind, args.clients, 2 * args.clients)
        c.trace.advance()
        config["threads"] = c.trace.assign_roles(workers, io_actual or 0)
        idle = c.idle(args.idle)
        config["idle"] = idle
        print(f"bench/page count: {name}: idle {sum(idle['window']['names'].values()) / idle['seconds']:.1f} "
              f"calls/s", file=sys.stderr, flush=True)
        for kind in KINDS:
            for clients, total in ((1, args.alone), (args.clients, args.busy)):
                case = c.load(kind, clients, total)
                case["net"] = net(case, idle)
                config["cases"][f"{kind}/{clients}"] = case
                print(f"bench/page count: {name}: {kind}, {clients} clients: {case['net']['calls']:.1f} calls "
                      f"per request ({case['net']['raw_calls']:.1f} less idle {case['net']['idle_calls']:.2f})",
                      file=sys.stderr, flush=True)
        c.trace.close()
        if args.keep_trace:
            # Each window's trace_span in OUT.json gives its bytes in this copy.
            args.keep_trace.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(trace_path, args.keep_trace / f"{name}.trace")
    return config


def perf_usable():
    try:
        p = subprocess.run(["perf", "stat", "-x,", "-e", "syscalls:sys_enter_futex", "--", "true"],
                           capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return p.returncode == 0 and "sys_enter_futex" in p.stderr and "<not" not in p.stderr


def closed_loop(port, kind, clients, seconds):
    """Requests per second and the median latency of C clients, each on a
    connection (and session) of its own, asking for kind ("post", "literal"
    or "static") for S seconds; every answer must be the page's own."""
    body = guestbook.encode(measure.POSTS["typical"]).encode("ascii")
    stop = time.monotonic() + seconds
    latencies, failures = [], []
    lock = threading.Lock()

    def client():
        c = measure.Client(port)
        mine = []
        try:
            while time.monotonic() < stop:
                if kind == "post":
                    t, problem = c.post("vexlo", body)
                else:
                    t, status, text = c.timed("GET", "/static.txt" if kind == "static" else "/literal.asp?q=x")
                    problem = None if status == 200 else f"{kind}: status {status}: {text[:200]!r}"
                mine.append(t)
                if problem:
                    with lock:
                        failures.append(problem)
                    break
        finally:
            c.close()
        with lock:
            latencies.extend(mine)

    return measure.run_clients(clients, client, latencies, failures)


# The static file never reaches a worker: its rate does not depend on them,
# so it shows how much the rates move between hosts and rounds for nothing.
SCALED = ("post", "literal", "static")


def scaling(args, tmp, workers_list, io_threads):
    """Requests per second at C clients, the guestbook post and the literal
    page, for each host variant (--host-args) and number of workers, with
    the host's futex calls and context switches per request (perf stat on
    the host's threads) where perf can count them: the Wine server is not
    traced here, so the rates are the host's own. Every host runs from the
    start; the rounds go through them in turn, so that a change in the
    machine's load reaches each alike, and each figure is the median of its
    rounds."""
    use_perf = perf_usable()
    variants = args.host_args or [""]
    hosts = {}
    rows = {}
    with contextlib.ExitStack() as stack:
        for variant in variants:
            for workers in sorted(set(workers_list)):
                extra = (["--io-threads", str(io_threads)] if io_threads else []) + variant.split()
                key = f"{variant} {workers}".strip()
                name = "scaling-" + re.sub(r"[^0-9a-z]+", "-", key)
                rows[key] = {"workers": workers, "variant": variant, "rounds": {k: [] for k in SCALED},
                             "problems": []}
                host = hosts[key] = stack.enter_context(pagehost.serving(
                    tmp / "site", tmp, rows[key]["problems"], name=name, threads=workers, extra=extra))
                for kind in SCALED:
                    closed_loop(host.port, kind, args.clients, 1.0)  # warm: pages compiled on every worker
        for r in range(args.rounds):
            for key, host in hosts.items():
                for kind in SCALED:
                    perf, out = None, tmp / f"perf-{len(rows[key]['rounds'][kind])}.csv"
                    if use_perf:
                        perf = subprocess.Popen(["perf", "stat", "-x,", "-o", str(out), "-e",
                                                 "syscalls:sys_enter_futex,context-switches", "-p",
                                                 str(host.proc.pid)], stdin=subprocess.DEVNULL,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        time.sleep(0.5)  # attached
                    m = closed_loop(host.port, kind, args.clients, args.scaling)
                    one = {"per_s": m["rps"], "median_ms": m["median_ms"], "requests": m["requests"]}
                    if perf:
                        perf.send_signal(signal.SIGINT)
                        perf.wait(30)
                        for line in out.read_text().splitlines():
                            parts = line.split(",")
                            if len(parts) > 2 and parts[0].strip().isdigit():
                                name = "futex_per_request" if "futex" in parts[2] else "switches_per_request"
                                one[name] = int(parts[0]) / m["requests"]
                    rows[key]["rounds"][kind].append(one)
                    print(f"bench/page count: scaling round {r + 1}, {key} workers, {kind}, {args.clients} "
                          f"clients: {m['rps']:.1f}/s" +
                          (f", {one.get('futex_per_request', 0):.1f} futex calls and "
                           f"{one.get('switches_per_request', 0):.1f} context switches per request" if perf else ""),
                          file=sys.stderr, flush=True)
    for row in rows.values():
        for kind in SCALED:
            rounds = row["rounds"][kind]
            row[kind] = {f: median([x[f] for x in rounds if f in x]) for f in rounds[0]} if rounds else {}
    return {"seconds": args.scaling, "rounds": args.rounds, "clients": args.clients, "io_threads_option": io_threads,
            "perf": use_perf, "rows": rows}


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else float("nan")


def scaling_table(sc):
    print(f"\n{sc['clients']} clients for {sc['seconds']:g} s a kind, median of {sc['rounds']} rounds taken in turn, "
          "the Wine server not traced (requests/s; futex calls and context switches of the host's threads per "
          "request, perf stat; x 1: the median over the rounds of the rate against the same variant's 1 worker in the "
          "same round):\n")
    print("| host | workers | post/s | x 1 | literal/s | x 1 | static/s | futex per post | futex per literal | "
          "switches per post |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for key, r in sc["rows"].items():
        base = next((b for b in sc["rows"].values() if b["variant"] == r["variant"] and b["workers"] == 1), None)

        def ratio(kind):
            # Round by round, so that what the machine's load does to a round reaches both sides.
            pairs = zip(r["rounds"][kind], base["rounds"][kind]) if base else []
            ratios = [mine["per_s"] / one["per_s"] for mine, one in pairs if one["per_s"]]
            return f"{median(ratios):.2f}" if ratios else "-"

        nan = float("nan")
        print(f"| {r['variant'] or 'defaults'} | {r['workers']} | {r['post'].get('per_s', nan):.0f} | {ratio('post')} "
              f"| {r['literal'].get('per_s', nan):.0f} | {ratio('literal')} | {r.get('static', {}).get('per_s', nan):.0f} "
              f"| {r['post'].get('futex_per_request', nan):.1f} | {r['literal'].get('futex_per_request', nan):.1f} "
              f"| {r['post'].get('switches_per_request', nan):.1f} |")
        for p in r["problems"]:
            print(f"host shutdown: {p}")


def fmt(x):
    return f"{x:.1f}" if abs(x) >= 0.05 else "0"


def table(count, top=12):
    facts = count["machine"]
    print(f"\nThe page host: {facts['wine']}, {facts.get('cpu', '?')}, {facts['cpus']} CPUs usable "
          f"({facts.get('cpu_list', '?')}), load average {facts['load']} at the start.")
    if count["configs"]:
        print(f"\nWine server calls per request: {count['alone']} requests alone, {count['busy']} at "
              f"{count['clients']} clients, after the idle baseline ({count['idle_seconds']:g} s, subtracted at its "
              "rate).")
    clients = count["clients"]
    for config in count["configs"]:
        cases = config["cases"]
        idle = config["idle"]
        idle_rate = sum(idle["window"]["names"].values()) / idle["seconds"]
        print(f"\n## {config['workers']} workers, {config['network_threads']} network threads "
              f"(idle: {idle_rate:.1f} calls/s: " +
              ", ".join(f"{r} {v / idle['seconds']:.1f}" for r, v in sorted(idle["window"]["roles"].items())) + ")\n")
        keys = [f"{k}/{n}" for k in KINDS for n in (1, clients)]
        print("| per request | " + " | ".join(f"{k.split('/')[0]} {'alone' if k.endswith('/1') else str(clients)}"
                                              for k in keys) + " |")
        print("|---|" + "---|" * len(keys))
        rows = [("calls, idle taken off", lambda n: n["calls"]), ("calls as counted", lambda n: n["raw_calls"]),
                ("idle share taken off", lambda n: n["idle_calls"])]
        rows += [(f"  on {r} threads", lambda n, r=r: n["roles"].get(r, 0)) for r in ROLES]
        rows += [("completions taken from the port", lambda n: n["completions_taken"]),
                 ("network threads woken for nothing", lambda n: n["woken_for_nothing"]),
                 ("host threads' context switches", lambda n: sum(n["host_switches"].values())),
                 ("Wine server's wake-ups", lambda n: n["server_switches"])]
        for label, f in rows:
            values = [f(cases[k]["net"]) for k in keys]
            if label.startswith("  on") and not any(abs(v) >= 0.05 for v in values):
                continue
            print(f"| {label} | " + " | ".join(fmt(v) for v in values) + " |")
        names = collections.Counter()
        for k in keys:
            for name, v in cases[k]["net"]["names"].items():
                names[name] = max(names[name], v)
        print(f"\n| calls by name, per request (top {top}) | " +
              " | ".join(k.split('/')[0] + (' alone' if k.endswith('/1') else f' {clients}') for k in keys) + " |")
        print("|---|" + "---|" * len(keys))
        for name, _ in names.most_common(top):
            print(f"| {name} | " + " | ".join(fmt(cases[k]["net"]["names"].get(name, 0)) for k in keys) + " |")
        purposes = sorted({p for k in keys for p in cases[k]["net"]["purposes"]})
        for p in purposes:
            print(f"| ({p}) | " + " | ".join(fmt(cases[k]["net"]["purposes"].get(p, 0)) for k in keys) + " |")
        for p in config["problems"]:
            print(f"host shutdown: {p}")
    if count.get("scaling"):
        scaling_table(count["scaling"])
    if not count["configs"]:
        return
    first = count["configs"][0]["cases"]

    def c(k):
        return first[k]["net"]["calls"]

    print(f"\nwine server calls per request: static {c('static/1'):.1f}/{c(f'static/{clients}'):.1f} "
          f"post {c('post/1'):.1f}/{c(f'post/{clients}'):.1f}")


def cpu_model():
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "?"


def numbers(text, what):
    try:
        values = [int(v) for v in text.split(",")]
    except ValueError:
        sys.exit(f"bench/page count: {what}: numbers separated by commas, not '{text}'")
    return values


def main():
    if sys.argv[1:] == ["--check"]:
        return check()
    if len(sys.argv) == 3 and sys.argv[1] == "--table":
        table(json.loads(pathlib.Path(sys.argv[2]).read_text())["count"])
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--workers", default="4", help="page workers, comma-separated (the first is the headline)")
    parser.add_argument("--io-threads", default="0", help="network threads, comma-separated; 0: the host's default")
    parser.add_argument("--alone", type=int, default=100, help="requests of each kind from one client")
    parser.add_argument("--busy", type=int, default=320, help="requests of each kind from all the clients")
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--idle", type=float, default=2.0, help="seconds of the idle baseline")
    parser.add_argument("--top", type=int, default=12)
    parser.add_argument("--keep-trace", type=pathlib.Path, metavar="DIR",
                        help="keep each configuration's Wine server trace in DIR (NAME.trace)")
    parser.add_argument("--scaling", type=float, default=0,
                        help="seconds of each kind at C clients for each number of workers, before the trace (0: none)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of --scaling, taken in turn")
    parser.add_argument("--host-args", action="append", help="host options of a --scaling variant (repeatable)")
    parser.add_argument("--scaling-only", action="store_true", help="--scaling alone, no traced counts")
    args = parser.parse_args()
    if args.scaling_only and args.scaling <= 0:
        sys.exit("bench/page count: --scaling-only needs --scaling S")
    if min(args.alone, args.busy, args.clients, args.rounds) < 1 or args.busy < args.clients or not 0.5 <= args.idle <= 60:
        sys.exit("bench/page count: --alone, --busy and --clients from 1 (--busy at least --clients), "
                 "--idle 0.5 to 60 seconds")
    workers = numbers(args.workers, "--workers")
    io_threads = numbers(args.io_threads, "--io-threads")
    count = {"alone": args.alone, "busy": args.busy, "clients": args.clients, "idle_seconds": args.idle,
             "machine": {**measure.machine(), "cpu": cpu_model()}, "configs": []}
    shm = pathlib.Path("/dev/shm")
    with tempfile.TemporaryDirectory(prefix="vexlo-bench-count.", dir=shm if shm.is_dir() else None) as tmp:
        tmp = pathlib.Path(tmp)
        hostbench.make_site(tmp / "site")
        trace_path = tmp / "wineserver.trace"
        if args.scaling > 0:
            count["scaling"] = scaling(args, tmp, workers, io_threads[0])
        server = None if args.scaling_only else start_server(trace_path)
        try:
            for io in (io_threads if server else []):
                for w in workers:
                    count["configs"].append(count_config(args, tmp, trace_path, server, w, io))
        finally:
            if server:
                stop_server(server)
    measure.write_beside(args.out, "count", count)
    print(f"bench/page count: counts in {args.out}", file=sys.stderr)
    table(count, args.top)
    return 0


if __name__ == "__main__":
    sys.exit(main())
