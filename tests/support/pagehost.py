"""The page host (vexlo-serve.exe) under Wine for the Python suites, and the
tally of their checks.

The runner scripts prepare the Wine prefix (tests/support/wine.sh: code page
936, the module registered) and export what this module reads:
  VEXLO_WINE       the Wine loader of the prefix's width
  VEXLO_SERVE_EXE  vexlo-serve.exe, a Linux path
  WINEPREFIX       the prefix, with WINEDEBUG and WINEDLLOVERRIDES
  VEXLO_DLL        the module, VEXLO_WINESERVER the Wine server: for a
                   Prefix of a host's own

A Host listens on 127.0.0.1 only, on a port the kernel picks unless it is
given one; it is started in a session of its own and stopped by closing its
standard input (--stop-on-eof), so that stopping it touches nothing but the
process this module started. Every wait is bounded in time.
"""

import contextlib
import os
import pathlib
import re
import signal
import socket
import subprocess
import sys
import time

LOCALE = "zh_CN.UTF-8"  # Wine takes the ANSI code page (936) from the locale


def wine_env(**extra):
    """The environment of a Windows program: the Chinese locale, found where
    tests/support/wine.sh built it when the system has none (without it Wine
    reads file names and arguments as 7-bit text)."""
    env = dict(os.environ, LC_ALL=LOCALE, **extra)
    if os.environ.get("VEXLO_WINE_LOCPATH"):
        env["LOCPATH"] = os.environ["VEXLO_WINE_LOCPATH"]
    return env

WARNING = "警告！不允许从外部提交数据"

# The host's line once it listens, with the port it was given or picked.
_LISTENING = re.compile(r"listening on http://127\.0\.0\.1:(\d+)/")
# The host's last words on the module: it asks DllCanUnloadNow once every
# page and object is gone and logs the answer.
UNLOAD_LINE = re.compile(r"DllCanUnloadNow[^\n]*\bS_OK\b")


def log(prefix, *parts):
    print(f"{prefix}:", *parts, flush=True)


def env_path(name):
    """A path the runner script exported; ends the suite when it is missing."""
    value = os.environ.get(name)
    if not value:
        sys.exit(f"{name} is not set: run the suite through its runner (tests/server/run, tests/clients/run, "
                 "bench/page/run)")
    return pathlib.Path(value)


def winpath(path):
    """The Windows form Z:\\... of a Linux path."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def free_port(address="127.0.0.1"):
    """A port that nothing listens on now (the kernel's choice for bind(0))."""
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, timeout):
    """Whether port takes a connection within timeout seconds while proc runs."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
        time.sleep(0.2)
    return False


def _receive(sock):
    """One read: (bytes, or None when the socket's time limit passed; whether
    the host closed or reset the connection)."""
    try:
        chunk = sock.recv(65536)
    except socket.timeout:
        return None, False
    except OSError:  # reset: the host dropped it
        return b"", True
    return chunk, not chunk


def exchange(port, data, timeout, gap=None, source="127.0.0.1", connect_timeout=None):
    """Sends bytes as they stand from the address source (all at once, or a
    byte every gap seconds) and reads until the host closes or timeout
    seconds pass: (answer bytes, closed by the host, seconds). A host may
    answer and close before it has read everything: the rest is not sent.
    Errors: OSError when the connection cannot be made (within
    connect_timeout, default timeout)."""
    start = time.monotonic()
    answer = b""
    closed = False
    with socket.create_connection(("127.0.0.1", port), timeout=connect_timeout or timeout,
                                  source_address=(source, 0)) as sock:
        if gap:
            sock.settimeout(0.5)
            for i in range(len(data)):
                if time.monotonic() - start > timeout:
                    break
                try:
                    sock.sendall(data[i:i + 1])
                except OSError:
                    closed = True
                    break
                chunk, closed = _receive(sock)
                if closed:
                    break
                answer += chunk or b""
                time.sleep(gap)
        else:
            sock.settimeout(timeout)
            with contextlib.suppress(OSError):
                sock.sendall(data)
        while not closed and time.monotonic() - start < timeout:
            sock.settimeout(max(0.1, timeout - (time.monotonic() - start)))
            chunk, closed = _receive(sock)
            if chunk is None:
                break
            answer += chunk
    return answer, closed, time.monotonic() - start


def wine(*args, timeout=120):
    """One Windows program under the prefix's loader and the Chinese locale, to
    its end: (exit status, standard output and error as text)."""
    p = subprocess.run([str(env_path("VEXLO_WINE")), *args], stdin=subprocess.DEVNULL, capture_output=True,
                       env=wine_env(), timeout=timeout)
    return p.returncode, (p.stdout + p.stderr).decode("utf-8", "replace")


def refusal(home_url, home_text):
    """What chkrq writes on a refusal: the warning, <br> and the credit line
    the module was built with, adjacent; nothing of the page follows it."""
    return f"{WARNING}<br><a href='{home_url}'>{home_text}</a>"


def rss_kib(pid):
    """Resident memory of a process, from /proc (None once it has gone)."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        return None
    return None


class Host:
    """One vexlo-serve.exe under Wine, serving root on 127.0.0.1.

    The Wine loader execs the Windows program in place, so the child's pid is
    the host process itself; rss_kib() reads its memory. It runs in the run's
    prefix (WINEPREFIX) unless it is given a Prefix of its own. stop() closes its
    standard input and waits, then tries Ctrl-C, then kills its process group
    (its own session). The log goes to log_dir/NAME.log.
    """

    def __init__(self, root, log_dir, name="host", threads=4, extra=(), prefix=None):
        self.root = pathlib.Path(root)
        self.prefix = prefix  # a Prefix of its own, else the run's (WINEPREFIX)
        self.log_path = pathlib.Path(log_dir) / f"{name}.log"
        self.name = name
        self.threads = threads
        self.extra = list(extra)
        self.proc = None
        self.log = None
        self.port = None
        self.returncode = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self, timeout=120, port=None):
        """Starts the host on a port the kernel picks, or on port again (its
        log goes on); ready once it says it listens. Errors: RuntimeError,
        with the log, when it has not said so within timeout seconds."""
        mode = "wb" if port is None else "ab"  # a fresh log: check_shutdown reads this run's lines only
        for _ in range(1 if port is None else 3):  # another program may take a given port first
            self.log = open(self.log_path, mode)
            mode = "ab"
            start = self.log.tell()
            args = [str(env_path("VEXLO_WINE")), winpath(env_path("VEXLO_SERVE_EXE")), "--root", winpath(self.root),
                    "--listen", f"127.0.0.1:{port or 0}", "--threads", str(self.threads), "--stop-on-eof",
                    *self.extra]
            self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=self.log, stderr=subprocess.STDOUT,
                                         env=self._env(), start_new_session=True)
            self.port = self._wait_listening(start, timeout)
            if self.port is not None:
                log(self.name, f"serving {self.root} at {self.url} (pid {self.proc.pid})")
                return self
            self.stop(timeout=5)
            self.port = port
        raise RuntimeError(f"{self.name}: the host did not start; its log:\n{self.log_text()}")

    def _env(self):
        return wine_env() if self.prefix is None else self.prefix.env()

    def _wait_listening(self, start, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.proc.poll() is None:
            with contextlib.suppress(OSError), open(self.log_path, "rb") as f:
                f.seek(start)
                m = _LISTENING.search(f.read().decode("utf-8", "replace"))
                if m:
                    return int(m.group(1))
            time.sleep(0.2)
        return None

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def rss_kib(self):
        return rss_kib(self.proc.pid) if self.alive() else None

    def stop(self, timeout=60):
        """Ends the host; gives its exit status (None when it had to be
        signalled or killed)."""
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
        return self if self.proc is not None else self.start()

    def __exit__(self, *exc):
        self.stop()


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


@contextlib.contextmanager
def serving(root, log_dir, problems, name="host", **options):
    """A Host (with Host's options) started for the block and stopped when it
    is left; what went wrong at its end (check_shutdown) is added to problems,
    each line headed by the host's name (a host the block has stopped itself
    is the block's to check). An error in the block shows the end of the
    host's log first. Errors: RuntimeError when the host does not start
    (with its log)."""
    host = Host(root, log_dir, name=name, **options)
    try:
        host.start()
        yield host
    except Exception:
        if host.port is not None:  # a failed start has put its log in the error
            print(host.log_text()[-3000:], file=sys.stderr)
        raise
    finally:
        if host.proc is not None:
            problems += [f"{host.name}: {p}" for p in check_shutdown(host)]


class Prefix:
    """A Wine prefix of its own under folder, made like the run's (the same
    width and locale, the module VEXLO_DLL registered), with a Wine server of
    its own: a host in it shares no Wine server with the others. stop() ends
    that server, and only that one; should the run be killed first, it leaves
    by itself a minute after its last program (wineserver -p60)."""

    def __init__(self, folder):
        self.path = pathlib.Path(folder)
        self.server = None

    def env(self):
        """The environment of a Wine program in this prefix."""
        return wine_env(WINEPREFIX=str(self.path))

    def start(self, timeout=180):
        """Makes the prefix and registers the module. Errors: RuntimeError
        with what Wine said, when a step fails or takes over timeout s."""
        self.path.mkdir(parents=True, exist_ok=True)
        self.server = subprocess.Popen([str(env_path("VEXLO_WINESERVER")), "-f", "-p60"], env=self.env(),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        loader = str(env_path("VEXLO_WINE"))
        log_path = self.path.with_name(self.path.name + ".log")
        for step in (["wineboot", "-i"], ["regsvr32", "/s", winpath(env_path("VEXLO_DLL"))]):
            # Into a file, not a pipe: the services wineboot starts keep its
            # output open for as long as the prefix runs.
            with open(log_path, "ab") as out:
                try:
                    status = subprocess.run([loader, *step], env=self.env(), stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.STDOUT, timeout=timeout).returncode
                except subprocess.TimeoutExpired:
                    raise RuntimeError(f"{self.path}: {' '.join(step)} took over {timeout} s") from None
            if status != 0:
                raise RuntimeError(f"{self.path}: {' '.join(step)} failed (status {status}): "
                                   f"{log_path.read_bytes().decode('utf-8', 'replace')[-2000:]}")
        return self

    def stop(self, timeout=30):
        if self.server is None:
            return
        with contextlib.suppress(OSError, subprocess.TimeoutExpired):
            subprocess.run([str(env_path("VEXLO_WINESERVER")), "-k"], env=self.env(), timeout=timeout,
                           stdin=subprocess.DEVNULL, capture_output=True)
        try:
            self.server.wait(timeout)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.server = None


class Tally:
    """The checks of one suite, whose output ends with "SUITE: N passed, M
    failed". A failure is one line "SUITE: FAILED: name: detail" on standard
    error; a pass is a line "SUITE: ok: name" unless show_passes is off."""

    def __init__(self, suite, show_passes=True):
        self.suite = suite
        self.show_passes = show_passes
        self.passed = self.failed = 0

    def check(self, name, ok, detail=""):
        """Counts a check that holds or not; detail is shown on a failure.
        Gives ok."""
        if ok:
            self._pass(name)
        else:
            self.failed += 1
            print(f"{self.suite}: FAILED: {name}" + (f": {detail}" if detail else ""), file=sys.stderr, flush=True)
        return ok

    def __call__(self, name, problems):
        """Counts a check by its problems: none is a pass, each is a line of
        the failure. Gives whether it passed."""
        if not problems:
            self._pass(name)
            return True
        self.failed += 1
        for p in problems:
            print(f"{self.suite}: FAILED: {name}: {p}", file=sys.stderr, flush=True)
        return False

    def _pass(self, name):
        self.passed += 1
        if self.show_passes:
            print(f"{self.suite}: ok: {name}", flush=True)

    def add(self, passed, failed):
        """Counts checks that another runner counted (a browser's tests)."""
        self.passed += passed
        self.failed += failed

    def run_to_end(self, name, test, *args):
        """Runs test(*args): an exception is one failure, "NAME ran to its
        end", and the suite goes on with its other tests."""
        try:
            test(*args)
        except Exception as e:
            self.check(f"{name} ran to its end", False, repr(e))

    def finish(self):
        """Prints the closing line and gives the exit status."""
        print(f"{self.suite}: {self.passed} passed, {self.failed} failed", flush=True)
        return 0 if self.failed == 0 else 1
