"""The servers of the client tests beside the page host (tests/support/
pagehost.py): the site folder they serve, nginx in front of the host, and
the credit line the module was built with.

tests/clients/run prepares the Wine prefix (code page 936, module registered)
and exports, beside what pagehost reads:
  VEXLO_BUILD      the cross build the module comes from (its CMakeCache.txt
                   holds the credit line of the off-site guard)
"""

import argparse
import contextlib
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from pagehost import env_path, free_port, log, wait_for_port  # noqa: E402
import pagehost  # noqa: E402


def cache_value(name):
    """A value of the cross build's CMake cache, e.g. VEXLO_HOME_URL."""
    cache = env_path("VEXLO_BUILD") / "CMakeCache.txt"
    for line in cache.read_text(encoding="utf-8").splitlines():
        m = re.match(rf"{name}:[A-Z]*=(.*)", line)
        if m:
            return m.group(1)
    raise KeyError(f"{name} not in {cache}")


def refusal():
    """What chkrq writes on a refusal, with the credit line of the build."""
    return pagehost.refusal(cache_value("VEXLO_HOME_URL"), cache_value("VEXLO_HOME_TEXT"))


def suite(name, doc):
    """A client suite's start: its options (--out DIR, where its logs go:
    by default BUILD/clients, made when missing) and its Tally. Gives
    (options, tally)."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=env_path("VEXLO_BUILD") / "clients")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    return args, pagehost.Tally(name)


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


def nginx_user():
    """The user directive nginx needs here: only a master started as root
    switches users, and its default (nobody) could not use the test's folder,
    so as root it runs as the user who runs the test; else none."""
    import grp
    import pwd
    if os.geteuid() != 0:
        return ""
    return f"user {pwd.getpwuid(os.geteuid()).pw_name} {grp.getgrgid(os.getegid()).gr_name};"


def balancer_conf(folder, listen_port, host_ports, user="", keepalive=0, upstream_header=False):
    """nginx.conf for a balancer on 127.0.0.1:listen_port in front of page
    hosts on 127.0.0.1 at host_ports, everything it writes in folder. Each
    visitor stays on one host: nginx gives every browser a cookie of its own
    (VEXLOROUTE, on its first answer) and picks the host by a consistent hash
    of it, so a host that stops passes only its own visitors on. The host's
    session cookie cannot be the key: a first visit has none yet, and the
    cookie a host then sets would lead the next request to any host. The
    balancer replaces X-Forwarded-For with the client's address and connects
    from 127.0.0.2. keepalive: idle connections to the hosts that each nginx
    worker keeps open (0: a connection per request); upstream_header: each
    answer names the host that gave it (X-Upstream), for a test to see."""
    servers = "\n".join(f"    server 127.0.0.1:{port} max_fails=1 fail_timeout=10s;" for port in host_ports)
    keep = f"\n    keepalive {keepalive};" if keepalive else ""
    tag = "\n      add_header X-Upstream $upstream_addr always;" if upstream_header else ""
    return f"""{user}
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{
  worker_connections 256;
}}
http {{
  access_log {folder}/access.log;
  client_body_temp_path {folder}/client_body;
  proxy_temp_path {folder}/proxy;
  fastcgi_temp_path {folder}/fastcgi;
  uwsgi_temp_path {folder}/uwsgi;
  scgi_temp_path {folder}/scgi;
  upstream page_hosts {{
    hash $uid_got$uid_set consistent;
{servers}{keep}
  }}
  server {{
    listen 127.0.0.1:{listen_port};
    userid on;
    userid_name VEXLOROUTE;
    userid_path /;
    userid_expires max;
    location / {{
      proxy_pass http://page_hosts;
      proxy_bind 127.0.0.2;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host $http_host;
      proxy_set_header X-Forwarded-For $remote_addr;
      proxy_next_upstream error timeout;{tag}
    }}
  }}
}}
"""


class Nginx:
    """nginx from the system with tests/proxy/nginx.conf.in in a folder of its
    own, in front of the host at host_port: append_port passes the client's
    X-Forwarded-For on with the client's address added, edge_port replaces it
    with the client's address. Both connect to the host from 127.0.0.2.
    A subclass gives another configuration (config) on as many ports
    (port_count)."""

    template = pathlib.Path(__file__).resolve().parent.parent / "proxy" / "nginx.conf.in"
    port_count = 2

    def __init__(self, folder, host_port):
        self.dir = pathlib.Path(folder)
        self.host_port = host_port
        self.proc = None
        self.ports = []

    def config(self, ports, user):
        """The text of nginx.conf listening on ports."""
        self.append_port, self.edge_port = ports
        text = self.template.read_text()
        for key, value in {"USER": user, "DIR": str(self.dir), "HOST_PORT": self.host_port,
                           "APPEND_PORT": self.append_port, "EDGE_PORT": self.edge_port}.items():
            text = text.replace(f"@{key}@", str(value))
        return text

    def start(self, timeout=20):
        self.dir.mkdir(parents=True, exist_ok=True)
        for _ in range(3):  # another program may take a free port before nginx does
            ports = []
            while len(ports) < self.port_count:
                port = free_port()
                if port not in ports:
                    ports.append(port)
            conf = self.dir / "nginx.conf"
            conf.write_text(self.config(ports, nginx_user()))
            nginx = os.environ.get("VEXLO_NGINX") or "nginx"
            self.proc = subprocess.Popen([nginx, "-p", str(self.dir), "-c", str(conf), "-e",
                                          str(self.dir / "error.log"), "-g", "daemon off;"], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, start_new_session=True)
            if all(wait_for_port(port, self.proc, timeout) for port in ports) and self.proc.poll() is None:
                self.ports = ports
                log("nginx", "listening at " + ", ".join(f"127.0.0.1:{port}" for port in ports))
                return self
            self.stop()
        raise RuntimeError(f"nginx did not start; its log:\n{self.error_log()}")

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


@contextlib.contextmanager
def behind_nginx(name, out):
    """The site of make_site in a folder of its own, served by a host (its log
    in out/NAME-host.log) with nginx in front of it. Gives (host, nginx,
    shutdown): once the block is left, nginx has stopped, the host too, and
    shutdown holds what went wrong at the host's end (check_shutdown)."""
    shutdown = []
    with tempfile.TemporaryDirectory(prefix=f"vexlo-{name}.") as tmp:
        site = make_site(pathlib.Path(tmp) / "site")
        with pagehost.serving(site, out, shutdown, name=f"{name}-host") as host, \
                Nginx(pathlib.Path(tmp) / "nginx", host.port) as nginx:
            yield host, nginx, shutdown


class Balancer(Nginx):
    """nginx balancing visitors over page hosts at host_ports (balancer_conf),
    listening at port."""

    port_count = 1

    def __init__(self, folder, host_ports, **options):
        super().__init__(folder, None)
        self.host_ports = list(host_ports)
        self.options = options  # of balancer_conf

    @property
    def port(self):
        return self.ports[0]

    def config(self, ports, user):
        return balancer_conf(self.dir, ports[0], self.host_ports, user, **self.options)
