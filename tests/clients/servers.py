"""The servers of the client tests, each started on free 127.0.0.1 ports,
watched, and stopped: the page host under Wine, with a site folder of the
test's own, and nginx in front of it.

tests/clients/run prepares the Wine prefix (code page 936, module registered)
and exports what this module reads:
  VEXLO_SERVE_EXE  the host program (vexlo-serve.exe) as a Linux path
  VEXLO_WINE       the 64-bit Wine loader
  WINEPREFIX       the prefix, with WINEDEBUG and WINEDLLOVERRIDES
  VEXLO_BUILD      the cross build the module comes from (its CMakeCache.txt
                   holds the credit line of the off-site guard)
"""

import contextlib
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

LOCALE = "zh_CN.UTF-8"  # Wine takes the ANSI code page (936) from the locale
WARNING = "警告！不允许从外部提交数据"


def log(prefix, *parts):
    print(f"{prefix}:", *parts, flush=True)


class Tally:
    """Counts checks by name for a suite whose output ends with
    "PREFIX: N passed, M failed"; a check fails when it has problems."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.passed = self.failed = 0

    def __call__(self, name, problems):
        if problems:
            self.failed += 1
            for p in problems:
                print(f"{self.prefix}: FAILED: {name}: {p}", file=sys.stderr)
        else:
            self.passed += 1
            print(f"{self.prefix}: ok: {name}")

    def finish(self):
        """Prints the closing line and gives the exit status."""
        print(f"{self.prefix}: {self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 else 1


def free_port(address="127.0.0.1"):
    """A port that nothing listens on now (the kernel's choice for bind(0))."""
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def winpath(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def env_path(name):
    value = os.environ.get(name)
    if not value:
        sys.exit(f"{name} is not set: run the client tests through tests/clients/run")
    return pathlib.Path(value)


def cache_value(name):
    """A value of the cross build's CMake cache, e.g. VEXLO_HOME_URL."""
    cache = env_path("VEXLO_BUILD") / "CMakeCache.txt"
    for line in cache.read_text(encoding="utf-8").splitlines():
        m = re.match(rf"{name}:[A-Z]*=(.*)", line)
        if m:
            return m.group(1)
    raise KeyError(f"{name} not in {cache}")


def refusal():
    """What chkrq writes on a refusal: the warning, <br> and the credit line
    of the build, adjacent; nothing of the page follows it."""
    return f"{WARNING}<br><a href='{cache_value('VEXLO_HOME_URL')}'>{cache_value('VEXLO_HOME_TEXT')}</a>"


def wait_for_port(port, proc, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
        time.sleep(0.2)
    return False


def rss_kib(pid):
    """Resident memory of a process, from /proc (None once it has gone)."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        return None
    return None


ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
NO_REFERRER_PAGE = "guestbook-noreferrer.asp"


def make_site(dest):
    """The site the client tests serve: the project's examples/ as a page
    author deploys them, the test pages of tests/clients/site, and a copy of
    the guestbook that is served with Referrer-Policy: no-referrer (the same
    page, with the header added right after its directive)."""
    dest = pathlib.Path(dest)
    shutil.copytree(ROOT / "examples", dest, dirs_exist_ok=True)
    shutil.copytree(pathlib.Path(__file__).resolve().parent / "site", dest, dirs_exist_ok=True)
    page = (ROOT / "examples" / "guestbook.asp").read_bytes().decode("utf-8")
    # After the directive and Option Explicit, which must come first.
    m = re.match(r"\ufeff?\s*<%@.*?%>(\s*<%\s*Option\s+Explicit\s*%>)?", page, re.S | re.I)
    if not m:
        raise RuntimeError("examples/guestbook.asp does not start with its <%@ %> directive")
    header = '<% Response.AddHeader "Referrer-Policy", "no-referrer" %>'
    (dest / NO_REFERRER_PAGE).write_bytes((page[:m.end()] + header + page[m.end():]).encode("utf-8"))
    return dest


class Host:
    """One vexlo-serve.exe under Wine, serving ROOT on 127.0.0.1:port.

    The Wine loader execs the Windows program in place, so the child's pid is
    the host process itself; rss_kib() reads its memory. The host stops when
    its standard input ends (--stop-on-eof): stop() closes it, waits, then
    tries Ctrl-C, then kills it. The log is kept in log_path.
    """

    def __init__(self, root, log_dir, name="host", threads=4, extra=()):
        self.root = pathlib.Path(root)
        self.log_path = pathlib.Path(log_dir) / f"{name}.log"
        self.name = name
        self.threads = threads
        self.extra = list(extra)
        self.proc = None
        self.port = None
        self.returncode = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self, timeout=90, port=None):
        """Starts the host on a free port, or on port again (its log goes on)."""
        exe = env_path("VEXLO_SERVE_EXE")
        wine = env_path("VEXLO_WINE")
        mode = "wb" if port is None else "ab"  # a fresh log: check_shutdown reads this run's lines only
        for _ in range(3):  # another program may take the free port first
            self.port = port or free_port()
            args = [str(wine), winpath(exe), "--root", winpath(self.root),
                    "--listen", f"127.0.0.1:{self.port}", "--threads", str(self.threads), "--stop-on-eof",
                    *self.extra]
            env = dict(os.environ, LC_ALL=LOCALE)
            self.log = open(self.log_path, mode)
            mode = "ab"
            self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=self.log,
                                         stderr=subprocess.STDOUT, env=env, start_new_session=True)
            if wait_for_port(self.port, self.proc, timeout):
                log(self.name, f"serving {self.root} at {self.url} (pid {self.proc.pid})")
                return self
            self.stop(timeout=5)
        raise RuntimeError(f"{self.name}: the host did not start; its log:\n{self.log_text()}")

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def rss_kib(self):
        return rss_kib(self.proc.pid) if self.alive() else None

    def stop(self, timeout=30):
        """Ends the host; gives its exit status (None when it had to be killed)."""
        if self.proc is None:
            return self.returncode
        clean = True
        with contextlib.suppress(OSError):
            self.proc.stdin.close()
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            clean = False
            log(self.name, f"did not stop within {timeout} s of the end of its input: Ctrl-C")
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                log(self.name, "did not stop on Ctrl-C: killed")
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.returncode = self.proc.returncode if clean else None
        self.proc = None
        self.log.close()
        return self.returncode

    def log_text(self):
        with contextlib.suppress(OSError):
            return self.log_path.read_bytes().decode("utf-8", "replace")
        return ""

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class Nginx:
    """nginx from the system with tests/proxy/nginx.conf.in in a folder of its
    own, in front of the host at host_port: append_port passes the client's
    X-Forwarded-For on with the client's address added, edge_port replaces it
    with the client's address. Both connect to the host from 127.0.0.2."""

    template = pathlib.Path(__file__).resolve().parent.parent / "proxy" / "nginx.conf.in"

    def __init__(self, folder, host_port):
        self.dir = pathlib.Path(folder)
        self.host_port = host_port
        self.proc = None

    def start(self, timeout=20):
        import grp
        import pwd
        self.dir.mkdir(parents=True, exist_ok=True)
        # Run as the user who runs the test: only a master started as root
        # switches users, and its default (nobody) could not use this folder.
        user = ""
        if os.geteuid() == 0:
            user = f"user {pwd.getpwuid(os.geteuid()).pw_name} {grp.getgrgid(os.getegid()).gr_name};"
        self.append_port, self.edge_port = free_port(), free_port()
        while self.edge_port == self.append_port:
            self.edge_port = free_port()
        text = self.template.read_text()
        for key, value in {"USER": user, "DIR": str(self.dir), "HOST_PORT": self.host_port,
                           "APPEND_PORT": self.append_port, "EDGE_PORT": self.edge_port}.items():
            text = text.replace(f"@{key}@", str(value))
        conf = self.dir / "nginx.conf"
        conf.write_text(text)
        nginx = os.environ.get("VEXLO_NGINX") or "nginx"
        self.proc = subprocess.Popen([nginx, "-p", str(self.dir), "-c", str(conf), "-e", str(self.dir / "error.log"),
                                      "-g", "daemon off;"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, start_new_session=True)
        if not (wait_for_port(self.append_port, self.proc, timeout) and wait_for_port(self.edge_port, self.proc, timeout)):
            self.stop()
            raise RuntimeError(f"nginx did not start; its log:\n{self.error_log()}")
        log("nginx", f"appending proxy at 127.0.0.1:{self.append_port}, edge proxy at 127.0.0.1:{self.edge_port}")
        return self

    def error_log(self):
        with contextlib.suppress(OSError):
            return (self.dir / "error.log").read_text(errors="replace")
        return ""

    def stop(self, timeout=10):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGQUIT)  # graceful: finish the open requests
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


# The host's last words on the module: it asks DllCanUnloadNow once every
# page and object is gone and logs the answer.
UNLOAD_LINE = re.compile(r"DllCanUnloadNow[^\n]*\bS_OK\b")


def check_shutdown(host):
    """Stops the host and gives what went wrong at its end: a host that had
    to be killed, a failing exit status, or a module with live objects."""
    problems = []
    if host.proc is not None and host.proc.poll() is not None:
        problems.append(f"the host had ended by itself (exit status {host.proc.returncode})")
    status = host.stop()
    if status is None:
        problems.append("the host did not stop at the end of its input")
    elif status != 0 and not problems:
        problems.append(f"the host ended with exit status {status}")
    if not UNLOAD_LINE.search(host.log_text()):
        problems.append(f"the host's log has no DllCanUnloadNow S_OK line at shutdown (log: {host.log_path})")
    return problems
