#!/usr/bin/env python3
"""Two page hosts behind an nginx balancer (servers.balancer_conf): each
visitor stays on one host, which holds their session; getIP gives the
visitor's address through the balancer; and when one host stops, its
visitors go on at the other with new sessions and no error.

  tests/clients/balance.py [--out DIR]

Both hosts serve the same site under the one Wine prefix that
tests/clients/run prepares; the visitors connect from 127.0.0.3, nginx to
the hosts from 127.0.0.2. Ends with "balance: N passed, M failed".
"""

import contextlib
import pathlib
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(here), str(here.parent / "support")]
import guestbook  # noqa: E402
import pagehost  # noqa: E402
import servers  # noqa: E402

CLIENT = "127.0.0.3"
# Until each host has two visitors, at most these many: the consistent hash
# of nginx's near-sequential route cookies can send a run of visitors to one
# host, so a dozen is not always enough.
MAX_VISITORS = 32
VISITS_BEFORE, VISITS_AFTER = 3, 2


class Visitor:
    """A browser of its own: it keeps the cookies it is given."""

    def __init__(self, port):
        self.port = port
        self.cookies = {}
        self.seen = []  # what each visit answered: a dict, or the problem as text

    def visit(self):
        conn = guestbook.connect(self.port, source=CLIENT)
        try:
            headers = {"Host": f"www.example.com:{self.port}"}
            if self.cookies:
                headers["Cookie"] = "; ".join(f"{k}={v}" for k, v in self.cookies.items())
            conn.request("GET", "/visit.asp", headers=headers)
            response = conn.getresponse()
            body = response.read().decode("utf-8", "replace")
            for name, value in response.getheaders():
                if name.lower() == "set-cookie":
                    pair = value.split(";", 1)[0]
                    key, _, text = pair.partition("=")
                    self.cookies[key.strip()] = text.strip()
        finally:
            conn.close()
        if response.status != 200:
            answer = f"status {response.status}: {body[:200]!r}"
        else:
            answer = dict(line.split("=", 1) for line in body.splitlines() if "=" in line)
        self.seen.append(answer)
        return answer


def problems_of(visits, host, session, first_count):
    """What is wrong with visits that must all come from host, in one session
    (None: any, but the same in each), counting up from first_count."""
    problems = []
    for n, seen in enumerate(visits):
        if isinstance(seen, str):
            problems.append(f"visit {n + 1}: {seen}")
            continue
        session = session or seen.get("session")
        want = {"host": str(host), "session": session, "visits": str(first_count + n), "getIP": CLIENT}
        problems += [f"visit {n + 1}: {k} = {seen.get(k)!r}, expected {v!r}" for k, v in want.items()
                     if seen.get(k) != v]
    return problems


def main():
    args, result = servers.suite("balance", __doc__)

    with tempfile.TemporaryDirectory(prefix="vexlo-balance.") as tmp:
        site = servers.make_site(pathlib.Path(tmp) / "site")
        shutdown = []
        with contextlib.ExitStack() as stack:
            hosts = [stack.enter_context(pagehost.serving(site, args.out, shutdown, name=f"balance-host-{n}"))
                     for n in (1, 2)]
            balancer = stack.enter_context(servers.Balancer(pathlib.Path(tmp) / "nginx", [h.port for h in hosts]))

            # Visitors until each host has two of them.
            visitors = []
            while len(visitors) < MAX_VISITORS:
                visitor = Visitor(balancer.port)
                for _ in range(VISITS_BEFORE):
                    visitor.visit()
                visitors.append(visitor)
                homes = [v.seen[0].get("host") for v in visitors if isinstance(v.seen[0], dict)]
                if all(homes.count(str(h.port)) >= 2 for h in hosts):
                    break
            homes = {}
            for n, v in enumerate(visitors):
                first = v.seen[0]
                home = first.get("host") if isinstance(first, dict) else None
                homes[n] = home
                result(f"visitor {n + 1} stays on one host, in one session, and getIP gives {CLIENT}",
                       problems_of(v.seen, home, None, 1))
            result(f"the balancer shares {len(visitors)} visitors among both hosts",
                   [] if all(str(h.port) in homes.values() for h in hosts)
                   else [f"every visitor went to one host: {sorted(set(homes.values()))}"])

            # The first host stops; its visitors go on at the other host.
            stopped, left = hosts
            result("the first host stopped cleanly", pagehost.check_shutdown(stopped))
            for n, v in enumerate(visitors):
                before = v.seen[-1].get("session") if isinstance(v.seen[-1], dict) else None
                for _ in range(VISITS_AFTER):
                    v.visit()
                after = v.seen[VISITS_BEFORE:]
                if homes[n] == str(stopped.port):
                    # A new session counts from 1 again (an identifier may
                    # recur: each host numbers its own).
                    result(f"visitor {n + 1} of the stopped host goes on at the other in a new session",
                           problems_of(after, left.port, None, 1))
                else:
                    result(f"visitor {n + 1} of the host that runs keeps its session",
                           problems_of(after, left.port, before, VISITS_BEFORE + 1))
        result("the other host stopped cleanly", shutdown)
    return result.finish()


if __name__ == "__main__":
    sys.exit(main())
