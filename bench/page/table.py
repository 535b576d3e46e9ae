#!/usr/bin/env python3
"""The table of bench/page/measure.py's figures, with the targets.

  bench/page/table.py PAGE.json
"""

import json
import sys

LONG_RATIO = 10.0   # vexlo against VBScript on the long post, at least
TYPICAL_SHARE = 5.0  # per cent of a typical request's time in the module, at most


def main():
    data = json.load(open(sys.argv[1]))
    cases = data["cases"]
    print(f"\nA page under Wine: the guestbook's post handler served by the host ({data['host_threads']} threads), "
          f"{data['clients']} clients, best of {data['rounds']} rounds of {data['seconds']:g} s, {data['engine']}.")
    print("vexlo: the page with vexlo.function; VBScript: the same page with the checks as VBScript functions "
          "(an include file); object: each call replaced by the value it answers, the object still created; "
          "none: the same without the object.")
    print("ms: the median time of a request with one client alone, the pages in turn; ratio alone: VBScript ms / "
          "vexlo ms. In calls: (vexlo ms - object ms) / vexlo ms, "
          "the share of a request's time spent in the module's calls; creating: (object ms - none ms) / "
          "vexlo ms, the share spent creating the object and binding it to the page.\n")
    print("| post          | vexlo req/s | VBScript req/s | vexlo/VBScript | vexlo ms | VBScript ms | ratio alone "
          "| object ms | none ms | in calls | creating |")
    print("|---------------|-------------|----------------|----------------|----------|-------------|-------------"
          "|-----------|---------|----------|----------|")
    missed = []
    for post, m in cases.items():
        v, b = m["vexlo"]["rps"], m["vbscript"]["rps"]
        tv, tb, to, tn = (m[k]["alone_ms"] for k in ("vexlo", "vbscript", "object", "none"))
        ratio = v / b
        # Signed: a share below zero is a difference inside the noise.
        calls = (tv - to) / tv * 100
        creating = (to - tn) / tv * 100
        print(f"| {post:<13} | {v:>11.1f} | {b:>14.1f} | {ratio:>13.1f}x | {tv:>8.2f} | {tb:>11.2f} "
              f"| {tb / tv:>10.1f}x | {to:>9.2f} | {tn:>7.2f} | {calls:>7.1f}% | {creating:>7.1f}% |")
        if post != "typical" and ratio < LONG_RATIO:
            missed.append(f"{post}: vexlo {ratio:.1f}x the VBScript page, target {LONG_RATIO:g}x")
        if post == "typical" and calls > TYPICAL_SHARE:
            missed.append(f"typical: {calls:.1f}% of the time in the module's calls, target under {TYPICAL_SHARE:g}%")
    for p in data.get("shutdown_problems", []):
        missed.append(f"host shutdown: {p}")
    print()
    print(f"Targets: the vexlo page at least {LONG_RATIO:g}x the VBScript page on the long post; the module "
          f"under {TYPICAL_SHARE:g}% of a typical request's time: " + ("met." if not missed else "MISSED:"))
    for m in missed:
        print(f"  {m}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
