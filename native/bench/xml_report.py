#!/usr/bin/env python3
"""Turns the XML benchmarks' JSON output into the report's XML section (Markdown, stdout).

Medians of the repetitions are used; every figure is a ratio taken within the one run,
with absolute times beside it.
"""
import json
import sys

PARSERS = ["reader", "pugixml", "tinyxml2", "expat"]
DOCUMENTS = [("config_2KB", "2 KB configuration"),
             ("data_200KB", "200 KB data file"),
             ("large_10MB", "10 MB, 100,000 elements")]
SCALES = ["1x", "2x", "4x"]


def medians(path):
    with open(path) as f:
        data = json.load(f)
    results = {}
    for run in data["benchmarks"]:
        if run.get("aggregate_name", "median") != "median" or run.get("error_occurred"):
            continue
        name = run.get("run_name", run["name"])
        results[name] = run
    return data.get("context", {}), results


def seconds(run):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
    return run["real_time"] * scale


def megabytes_per_second(size, run):
    return size / seconds(run) / 1e6


def time_text(value):
    if value >= 1.0:
        return "%.2f s" % value
    if value >= 1e-3:
        return "%.2f ms" % (value * 1e3)
    return "%.1f µs" % (value * 1e6)


def main():
    context, runs = medians(sys.argv[1])
    out = []
    out.append("## XML reader (native build, Google Benchmark)")
    out.append("")
    out.append("Medians of %s repetitions on %s CPUs; `setDocument` against the same bytes "
               "parsed by each peer into a fresh object per iteration. A ratio above 1 means "
               "the peer takes longer than the reader." %
               (max([r.get("repetitions", 1) for r in runs.values()] or [1]),
                context.get("num_cpus", "?")))
    out.append("")
    out.append("### Parse throughput")
    out.append("")
    out.append("| Document | Size | reader MB/s | pugixml MB/s | tinyxml2 MB/s | expat MB/s "
               "| reader time | pugixml / reader | tinyxml2 / reader | expat / reader |")
    out.append("|---|---|---|---|---|---|---|---|---|---|")
    verdicts = []
    for key, title in DOCUMENTS:
        row = {p: runs.get("parse/%s/%s" % (key, p)) for p in PARSERS}
        if not row["reader"]:
            out.append("| %s | missing | | | | | | | | |" % title)
            continue
        reader = seconds(row["reader"])
        size = int(context["bytes/" + key])
        cells = [title, "%.1f KB" % (size / 1024) if size < 1 << 20 else "%.1f MB" % (size / 1e6)]
        cells += ["%.0f" % megabytes_per_second(size, row[p]) if row[p] else "-" for p in PARSERS]
        cells.append(time_text(reader))
        ratios = {p: seconds(row[p]) / reader for p in PARSERS[1:] if row[p]}
        cells += ["%.2f" % ratios[p] if p in ratios else "-" for p in PARSERS[1:]]
        out.append("| " + " | ".join(cells) + " |")
        ahead = all(ratios.get(p, 0) > 1.0 for p in ("tinyxml2", "expat"))
        near = ratios.get("pugixml", 0) >= 1 / 1.5
        verdicts.append("%s: %s tinyxml2 and expat, %s 1.5x of pugixml" %
                        (title, "ahead of" if ahead else "NOT ahead of",
                         "within" if near else "NOT within"))
    out.append("")
    out.append("Goal (ahead of tinyxml2 and expat, within 1.5x of pugixml): " +
               "; ".join(verdicts) + ".")
    out.append("")

    out.append("### The encoding check of a loaded kelmora.xml")
    out.append("")
    out.append("Which encoding the paths and file names are read in (a byte-order mark, the "
               "declaration, one pass of UTF-8 validation), made once after each load of "
               "`kelmora.xml`; timed beside the reader's parse of the same bytes.")
    out.append("")
    out.append("| Document | parse | encoding check | check / parse |")
    out.append("|---|---|---|---|")
    for key, title in DOCUMENTS:
        parse = runs.get("parse/%s/reader" % key)
        check = runs.get("encoding/%s/reader" % key)
        if not parse or not check:
            out.append("| %s | missing | | |" % title)
            continue
        out.append("| %s | %s | %s | %.3f |" % (title, time_text(seconds(parse)), time_text(seconds(check)),
                                                seconds(check) / seconds(parse)))
    out.append("")

    out.append("### Full walk over the 10 MB document")
    out.append("")
    out.append("Every `Group` and `Item` visited with `findElement`, three `getAttribute` per "
               "item (values copied into strings by all three).")
    out.append("")
    out.append("| Parser | Walk time | Per element | Time / reader's |")
    out.append("|---|---|---|---|")
    walk_reader = runs.get("walk/large_10MB/reader")
    for p in PARSERS[:3]:
        run = runs.get("walk/large_10MB/%s" % p)
        if not run:
            out.append("| %s | missing | | |" % p)
            continue
        t = seconds(run)
        ratio = "%.2f" % (t / seconds(walk_reader)) if walk_reader else "-"
        elements = int(context.get("elements/large_10MB", "100000"))
        out.append("| %s | %s | %.0f ns | %s |" % (p, time_text(t), t / elements * 1e9, ratio))
    out.append("")

    out.append("### Growth with size (no quadratic step)")
    out.append("")
    out.append("| Size | Elements | reader time | reader time / 1x | pugixml time | pugixml / 1x |")
    out.append("|---|---|---|---|---|---|")
    base = {p: runs.get("scale/1x/%s" % p) for p in ("reader", "pugixml")}
    for scale in SCALES:
        cells = ["%s (%.0f MB)" % (scale, int(context["bytes/" + scale]) / 1e6),
                 context.get("elements/" + scale, "?")]
        for p in ("reader", "pugixml"):
            run = runs.get("scale/%s/%s" % (scale, p))
            if run and base[p]:
                cells += [time_text(seconds(run)), "%.2f" % (seconds(run) / seconds(base[p]))]
            else:
                cells += ["missing", ""]
        out.append("| " + " | ".join(cells) + " |")
    out.append("")
    print("\n".join(out))


if __name__ == "__main__":
    main()
