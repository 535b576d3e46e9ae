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
import tempfile

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent / "clients"))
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
                        default=servers.env_path("VEXLO_BUILD") / "clients")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    npm_ci()
    with tempfile.TemporaryDirectory(prefix="vexlo-browser.") as tmp:
        site = servers.make_site(pathlib.Path(tmp) / "site")
        host = servers.Host(site, args.out, name="browser-host")
        nginx = servers.Nginx(pathlib.Path(tmp) / "nginx", 0)
        try:
            host.start()
            nginx.host_port = host.port
            nginx.start()
            env = dict(os.environ, VEXLO_PORT=str(host.port), VEXLO_PROXY_PORT=str(nginx.append_port),
                       VEXLO_REFUSAL=servers.refusal(), VEXLO_OUT=str(args.out))
            result = subprocess.run(["node", "--test-reporter=spec", "--test", "guestbook.test.js"],
                                    cwd=here, env=env, capture_output=True, text=True, timeout=300)
            print(result.stdout, end="")
            print(result.stderr, end="", file=sys.stderr)
        finally:
            nginx.stop()
            shutdown = servers.check_shutdown(host)
    passed = int((re.findall(r"^ℹ pass (\d+)", result.stdout, re.M) or ["0"])[-1])
    failed = int((re.findall(r"^ℹ fail (\d+)", result.stdout, re.M) or ["0"])[-1])
    if result.returncode != 0 and failed == 0:
        failed = 1
    for problem in shutdown:
        print(f"browser: FAILED: {problem}", file=sys.stderr)
    if shutdown:
        failed += 1
    else:
        passed += 1
        print("browser: ok: the host ran to the end and stopped cleanly")
    print(f"browser: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
