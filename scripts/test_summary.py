#!/usr/bin/env python3
"""test_summary.py JUNIT_XML: what ./run test shows of a ctest run.

One line per test suite (the GoogleTest suite: the test's name up to its
first '.'; a test without one is a suite of its own), then every failed
test's output in full, then a summary line. Exit status 1 when a test
failed or did not run, else 0.
"""
import sys
import xml.etree.ElementTree as ET


def suite_of(name):
    return name.split(".", 1)[0]


def main():
    root = ET.parse(sys.argv[1]).getroot()
    suites = {}
    failed = []
    for case in root.iter("testcase"):
        name = case.get("name", "")
        status = case.get("status", "run")
        if case.find("failure") is not None or status == "fail":
            verdict = "failed"
        elif case.find("skipped") is not None or status in ("notrun", "disabled"):
            # ctest reports a GoogleTest skip as not run, and so a test
            # that could not start; its message tells which.
            message = (case.find("skipped").get("message", "") if case.find("skipped") is not None else "")
            verdict = "skipped" if "skip" in message.lower() or status == "disabled" else "failed"
        else:
            verdict = "passed"
        seconds = float(case.get("time", "0") or 0)
        s = suites.setdefault(suite_of(name), {"passed": 0, "failed": [], "skipped": 0, "seconds": 0.0})
        s["seconds"] += seconds
        if verdict == "failed":
            s["failed"].append(name)
            out = case.find("system-out")
            failed.append((name, seconds, out.text if out is not None and out.text else ""))
        else:
            s[verdict] += 1

    width = min(max((len(n) for n in suites), default=10), 56)
    for name in sorted(suites):
        s = suites[name]
        total = s["passed"] + len(s["failed"]) + s["skipped"]
        count = "%d test%s" % (total, "" if total == 1 else "s")
        extra = ", %d skipped" % s["skipped"] if s["skipped"] else ""
        if s["failed"]:
            print("FAILED  %-*s %9s%s, %d failed: %s" % (width, name, count, extra, len(s["failed"]),
                                                          ", ".join(n[len(name):].lstrip(".") or n
                                                                    for n in s["failed"])))
        else:
            print("ok      %-*s %9s %7.1f s%s" % (width, name, count, s["seconds"], extra))

    for name, seconds, output in failed:
        print("\n---- %s failed (%.1f s) ----" % (name, seconds))
        print(output.rstrip("\n"))

    tests = sum(s["passed"] + len(s["failed"]) + s["skipped"] for s in suites.values())
    skipped = sum(s["skipped"] for s in suites.values())
    wall = float(root.get("time", "0") or 0)
    print("\n%d tests in %d suites: %d passed, %d failed%s; %.0f s" %
          (tests, len(suites), tests - len(failed) - skipped, len(failed),
           ", %d skipped" % skipped if skipped else "", wall))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
