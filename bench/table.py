#!/usr/bin/env python3
"""Turns one JSON run of vexlo_bench into the table of ratios and the check of
the speed targets. Every ratio is of two measurements of the same run (the
fastest of its repetitions). Exit status 1 when a target is missed."""

import json
import sys

# Rows on which the method must look at every unit (or, for ChkLen on
# double-byte text, every unit up to the point where the count overflows).
FULL_ASCII = {("ChkLen", "ascii"), ("ChkID", "ascii"), ("ChkStr", "ascii"), ("ChkNum", "digits")}
FULL_WIDE = {("ChkLen", "chinese"), ("ChkLen", "mixed"), ("chkcn", "chinese"), ("ChkStr", "chinese"),
             ("ChkStr", "mixed")}
VERDICTS = {"chkbool", "chkmoney", "ChkID", "ChkStr", "ChkNum", "chkcn", "ChkEmail", "ChkLen"}
LONG = 32766
SHORT = 1024


def load(path):
    with open(path) as f:
        data = json.load(f)
    # The fastest repetition of each benchmark: on a shared machine, noise
    # only ever adds time.
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["run_name"]
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        ns = b["cpu_time"] * scale
        if name in runs and runs[name]["ns"] <= ns:
            continue
        runs[name] = {
            "ns": ns,
            "units": int(b.get("units", 0)),
            "allocs": b.get("allocs", 0),
            "news": b.get("news", 0),
            "peak": b.get("peak_bytes", 0),
            "label": b.get("label", ""),
        }
    return data["context"], runs


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} us"
    return f"{ns:.1f} ns"


def split_input(inp):
    mix, _, n = inp.rpartition("_")
    return (mix, int(n)) if n.isdigit() else (inp, None)


# The methods on a typical field whose calls by name are held against the
# type-library dispatch under Wine.
WINE_DISPATCH = ["chkbool", "chkmoney", "ChkID", "ChkStr", "ChkNum", "chkcn", "ChkLen", "ChkEmail"]


def print_table(head, rows):
    """A Markdown table, each column as wide as its widest cell."""
    widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]

    def line(cells):
        return "| " + " | ".join(str(c).ljust(wd) for c, wd in zip(cells, widths)) + " |"

    print(line(head))
    print("|" + "|".join("-" * (wd + 2) for wd in widths) + "|")
    for cells in rows:
        print(line(cells))


def by_name_under_wine(path, order, target):
    """Prints the table of calls by name under Wine and adds its targets: our
    GetIDsOfNames + Invoke costs no more than DispGetIDsOfNames + DispInvoke
    over the module's own type library, on the same object in the same run."""
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        data = {"errors": ["no results"], "cases": {}}
    cases = data.get("cases", {})
    print()
    print("By name under Wine, typical fields: ours = the object's GetIDsOfNames + Invoke; DispInvoke = the")
    print("system's DispGetIDsOfNames + DispInvoke over the module's type library, same object, same process;")
    print("direct = the call through the vtable of _function. Fastest of the repetitions.")
    for e in data.get("errors", []):
        print(f"  {e}")
    head = ["method", "ours", "DispInvoke", "ours/DispInvoke", "direct"]
    table = []
    for method in sorted(cases, key=lambda m: order.index(m) if m in order else 99):
        c = cases[method]
        if "ours" not in c or "typelib" not in c:
            continue
        ratio = c["ours"] / c["typelib"]
        table.append([method, fmt_time(c["ours"]), fmt_time(c["typelib"]), f"{ratio:.3f}",
                      fmt_time(c["direct"]) if "direct" in c else "-"])
        target(f"{method} typical by name under Wine: ours/DispInvoke", ratio, "<= 1.0", ratio <= 1.0)
    missing = [m for m in WINE_DISPATCH if m not in cases]
    if missing or data.get("errors"):
        target("by name under Wine: methods measured", len(WINE_DISPATCH) - len(missing),
               f"all {len(WINE_DISPATCH)}, no errors", False)
    if table:
        print()
        print_table(head, table)


def main():
    # --wine-dispatch FILE: calls by name under Wine, our dispatch against the
    # system's type-library dispatch (bench/wine/dispatch/run).
    args = sys.argv[1:]
    dispatch_path = None
    if "--wine-dispatch" in args:
        at = args.index("--wine-dispatch")
        dispatch_path = args[at + 1]
        del args[at:at + 2]
    sys.argv[1:] = args
    context, runs = load(sys.argv[1])
    cpu = sys.argv[2] if len(sys.argv) > 2 else "?"
    # The VBScript page code against vexlo.function, timed under Wine.
    wine = {}
    if len(sys.argv) > 3:
        with open(sys.argv[3]) as f:
            wine = json.load(f)["cases"]
    rows = []
    for name, r in runs.items():
        impl, method, inp = name.split("/")
        if impl != "vexlo":
            continue
        memcpy = runs.get(f"memcpy/-/units_{r['units']}") if inp != "typical" else None
        naive = runs.get(f"naive/{method}/{inp}")
        by_name = runs.get(f"dispatch/{method}/{inp}")
        mix, n = split_input(inp)
        growth = None
        if n is not None and n > SHORT:
            short = runs.get(f"vexlo/{method}/{mix}_{SHORT}")
            if short:
                growth = (r["ns"] / n) / (short["ns"] / SHORT)
        rows.append({
            "method": method, "input": inp, "mix": mix, "n": n, "r": r,
            "x_memcpy": r["ns"] / memcpy["ns"] if memcpy else None,
            "x_naive": naive["ns"] / r["ns"] if naive else None,
            "x_name": by_name["ns"] / r["ns"] if by_name else None,
            "name_allocs": by_name["allocs"] if by_name else None,
            "x_vbscript": (wine[f"{method}/{inp}"]["vbscript"] / wine[f"{method}/{inp}"]["vexlo"]
                           if len(wine.get(f"{method}/{inp}", {})) == 2 else None),
            "growth": growth,
        })

    order = ["chkbool", "chkmoney", "ChkID", "ChkStr", "ChkNum", "chkcn", "ChkLen", "ChkEmail", "MakeRnd", "makeCard",
             "formatbody", "getIP", "chkrq"]
    mixes = ["typical", "ascii", "digits", "chinese", "mixed", "address", "body"]
    rows.sort(key=lambda w: (order.index(w["method"]) if w["method"] in order else 99,
                             mixes.index(w["mix"]) if w["mix"] in mixes else 99, w["n"] or 0))
    for w in rows:
        if (w["method"], w["mix"]) not in FULL_ASCII | FULL_WIDE:
            w["growth"] = None

    def opt(x, f="{:.1f}"):
        return "-" if x is None else f.format(x)

    head = ["method", "input", "result", "vexlo/call", "x memcpy", "naive/vexlo", "VBScript/vexlo",
            "allocs/call", "by name/direct", "growth"]
    table = []
    for w in rows:
        r = w["r"]
        allocs = f"{r['allocs']:.0f}"
        encoder = runs.get(f"host/HTMLEncode/{w['input']}")
        if w["method"] == "formatbody" and encoder:
            allocs += f" (host's encoder {encoder['allocs']:.0f}; peak {r['peak'] / (2 * r['units']):.2f}x input)"
        table.append([w["method"], w["input"], r["label"], fmt_time(r["ns"]), opt(w["x_memcpy"]),
                      opt(w["x_naive"], "{:.0f}"), opt(w["x_vbscript"], "{:.0f}") if wine else "n/a", allocs, opt(w["x_name"], "{:.2f}"),
                      opt(w["growth"], "{:.2f}")])
    print(f"CPU: {cpu}; {context.get('num_cpus')} cores at {context.get('mhz_per_cpu')} MHz (nominal); "
          "times are the fastest of the repetitions.")
    print("x memcpy: vexlo time / memcpy of the same bytes; naive/vexlo: how many times faster than the naive port;")
    print("by name/direct: GetIDsOfNames + Invoke through IDispatch / the direct call; growth: time per unit of the")
    print("long text / time per unit at 1,024 units. allocs/call: heap and BSTR allocations in one call.")
    if wine:
        print("VBScript/vexlo: the page code in VBScript / the call of vexlo.function from the same script, both")
        print("under Wine's VBScript engine (on texts of the same mix and length).")
    print()
    print_table(head, table)

    for name, enc in sorted(runs.items()):
        if name.startswith("host/HTMLEncode/"):
            own = runs.get(name.replace("host/HTMLEncode", "vexlo/formatbody"))
            naive = runs.get(name.replace("host/HTMLEncode", "naive/formatbody"))
            if own and naive:
                print(f"formatbody {name.split('/')[2]}: the host's encoder alone takes {fmt_time(enc['ns'])} "
                      f"({enc['allocs']:.0f} allocations) of vexlo's {fmt_time(own['ns'])}; the rest takes "
                      f"{fmt_time(own['ns'] - enc['ns'])} (naive port: {fmt_time(naive['ns'] - enc['ns'])}).")

    # The targets.
    checks = []

    def target(what, value, limit, ok):
        checks.append((what, value, limit, ok))

    if dispatch_path is not None:
        by_name_under_wine(dispatch_path, order, target)

    for w in rows:
        key = (w["method"], w["mix"])
        long_input = w["n"] is not None and w["n"] > SHORT
        failed = w["r"]["label"].startswith("error")
        if long_input and w["n"] != LONG and key in FULL_WIDE:
            target(f"{w['method']} {w['input']}: x memcpy", w["x_memcpy"], "<= 8", w["x_memcpy"] <= 8)
        if w["n"] == LONG and key in FULL_ASCII:
            target(f"{w['method']} {w['input']}: x memcpy", w["x_memcpy"], "<= 4", w["x_memcpy"] <= 4)
        if w["n"] == LONG and key in FULL_WIDE:
            target(f"{w['method']} {w['input']}: x memcpy", w["x_memcpy"], "<= 8", w["x_memcpy"] <= 8)
        full = long_input and (key in FULL_ASCII or key in FULL_WIDE)
        if (full or w["method"] in ("ChkEmail", "formatbody")) and w["input"] != "typical" and w["x_naive"]:
            target(f"{w['method']} {w['input']}: naive/vexlo", w["x_naive"], ">= 20", w["x_naive"] >= 20)
        # A raised error costs the same at any length: growth is judged on
        # the texts that are counted.
        if full and not failed and w["growth"] is not None:
            target(f"{w['method']} {w['input']}: growth", w["growth"], "<= 1.3", w["growth"] <= 1.3)
        if w["method"] in VERDICTS and not w["r"]["label"].startswith("error"):
            target(f"{w['method']} {w['input']}: allocs", w["r"]["allocs"], "= 0", w["r"]["allocs"] == 0)
        if w["method"] in VERDICTS and w["name_allocs"] is not None:
            target(f"{w['method']} {w['input']} by name: allocs", w["name_allocs"], "= 0", w["name_allocs"] == 0)
        if w["x_name"] is not None:
            target(f"{w['method']} {w['input']}: by name/direct", w["x_name"], "<= 5", w["x_name"] <= 5)
        # Called from VBScript: 10 times the page's own function on a form
        # field, 100 times on 1,000 code units or more.
        if w.get("x_vbscript") is not None:
            if w["input"] == "typical":
                target(f"{w['method']} typical: VBScript/vexlo", w["x_vbscript"], ">= 10", w["x_vbscript"] >= 10)
            elif w["n"] is not None and w["n"] >= 1000:
                target(f"{w['method']} {w['input']}: VBScript/vexlo", w["x_vbscript"], ">= 100",
                       w["x_vbscript"] >= 100)
        if w["method"] == "formatbody" and w["input"] != "typical":
            ratio = w["r"]["peak"] / (2 * w["r"]["units"])
            target(f"formatbody {w['input']}: peak / input bytes", ratio, "< 8", ratio < 8)
            encoder = runs.get(f"host/HTMLEncode/{w['input']}")
            if encoder:
                # The encoded text is the host's to allocate; the result is ours.
                beyond = w["r"]["allocs"] - encoder["allocs"]
                target(f"formatbody {w['input']}: allocs beyond the host's encoder", beyond, "<= 1 (the result)",
                       beyond <= 1)
    print()
    missed = [c for c in checks if not c[3]]
    print(f"Targets: {len(checks) - len(missed)} of {len(checks)} met.")
    for what, value, limit, ok in checks:
        if not ok:
            print(f"  MISSED {what} = {value:.2f} (target {limit})")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
