#!/usr/bin/env python3
"""The guestbook in headless Chromium against the page host under Wine.

  tests/browser/run.py [--out DIR]

Serves the client tests' site with the host on a free 127.0.0.1 port, and
through nginx in front of it (tests/proxy/nginx.conf.in), installs Puppeteer from the lock file when it is missing (npm ci), runs
guestbook.test.js with the system's Chromium, and stops the host. The
screenshot of an accepted post goes to DIR (default: the cross build's
clients/ folder). Run through tests/clients/run, which prepares Wine.
Ends with "browser: N passed, M failed".
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(here.parent / "clients"), str(here.parent / "support")]
import pagehost  # noqa: E402
import servers  # noqa: E402


def npm_ci():
    """Puppeteer as the lock file pins it; no browser is downloaded."""
    stamp = here / "node_modules" / ".package-lock.json"
    lock = here / "package-lock.json"
    if stamp.exists() and stamp.stat().st_mtime >= lock.stat().st_mtime:
        return
    env = dict(os.environ, PUPPETEER_SKIP_DOWNLOAD="1")
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=here, env=env,
                   check=True, timeout=600)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path,
                        default=pagehost.env_path("VEXLO_BUILD") / "clients")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    npm_ci()
    with servers.behind_nginx("browser", args.out) as (host, nginx, shutdown):
        env = dict(os.environ, VEXLO_PORT=str(host.port), VEXLO_PROXY_PORT=str(nginx.append_port),
                   VEXLO_REFUSAL=servers.refusal(), VEXLO_OUT=str(args.out))
        result = subprocess.run(["node", "--test-reporter=spec", "--test", "guestbook.test.js"],
                                cwd=here, env=env, capture_output=True, text=True, timeout=300)
        print(result.stdout, end="")
        print(result.stderr, end="", file=sys.stderr)
    tally = pagehost.Tally("browser")
    passed = int((re.findall(r"^ℹ pass (\d+)", result.stdout, re.M) or ["0"])[-1])
    failed = int((re.findall(r"^ℹ fail (\d+)", result.stdout, re.M) or ["0"])[-1])
    tally.add(passed, 1 if result.returncode != 0 and failed == 0 else failed)
    tally("the host ran to the end and stopped cleanly", shutdown)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
