"""Every skipped test of a run, with its reason; a reason that none of the
expected regular expressions matches in full fails the report (exit 1).

  skip-report.py --label L --where W --gtest-results FOLDER [-- EXPECTED...]
  skip-report.py --label L --where W --ctest BUILD JUNIT [-- EXPECTED...]

--gtest-results reads the XML files that Google Test programs wrote into
FOLDER (the Windows run under wine). --ctest reads what `ctest
--output-junit JUNIT` wrote for the tests of BUILD: CTest's own record says
which tests were skipped but not why, so the reason of a Google Test comes
from the XML the test wrote (gtest_discover_tests' XML_OUTPUT_DIR), found
through the test's command line, and that of any other test from what it
printed ("skipped: REASON", as the project's script tests say it).
Disabled tests are not skips; they are counted on a line of their own.
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

NO_REASON = "(no reason given)"

# CTest's completion status of a test it counts as skipped, not failed.
CTEST_SKIP = re.compile(r"SKIP_RETURN_CODE=\d+|SKIP_REGULAR_EXPRESSION_MATCHED")


def gtest_reason(skipped):
    """The reason of a Google Test <skipped> element: its message without the
    skip's file and line, which Google Test puts first."""
    lines = skipped.get("message", "").splitlines()
    if lines and re.search(r":\d+$", lines[0]):
        lines = lines[1:]
    return " ".join(lines).strip() or NO_REASON


def gtest_skips(path):
    """(classname.name, reason) of every skip recorded in one Google Test XML file."""
    for case in ET.parse(path).iter("testcase"):
        for skipped in case.iter("skipped"):
            yield f"{case.get('classname')}.{case.get('name')}", gtest_reason(skipped)


def from_gtest_results(folder):
    skips = []
    for path in sorted(glob.glob(os.path.join(folder, "*.xml"))):
        program = os.path.basename(path)[:-4]
        skips += [(f"{program} {name}", reason) for name, reason in gtest_skips(path)]
    return skips, []


def gtest_xml_of(command):
    for arg in command:
        if arg.startswith("--gtest_output=xml:"):
            return arg[len("--gtest_output=xml:"):]
    return None


def printed_reason(output):
    lines = [line.strip() for line in (output or "").splitlines() if line.strip()]
    said = [line[len("skipped:"):].strip() for line in lines if line.startswith("skipped:")]
    if said:
        return said[-1] or NO_REASON
    return lines[-1] if lines else NO_REASON


def from_ctest(build, junit):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    commands = {t["name"]: t.get("command", []) for t in json.loads(listing)["tests"]}
    skips, disabled = [], []
    for case in ET.parse(junit).iter("testcase"):
        name = case.get("name")
        if case.get("status") == "disabled":
            disabled.append(name)
            continue
        skipped = case.find("skipped")
        # Any other test that did not run (its program missing, a fixture
        # failed) is a failure of CTest's own, not a skip.
        if skipped is None or not CTEST_SKIP.fullmatch(skipped.get("message", "")):
            continue
        xml = gtest_xml_of(commands.get(name, []))
        if not xml:
            skips.append((name, printed_reason(case.findtext("system-out"))))
        elif os.path.exists(xml):
            # By the test's own name: CTest's may carry a parameter's value.
            skips += list(gtest_skips(xml)) or [(name, NO_REASON)]
        else:
            skips.append((name, NO_REASON))
    return skips, disabled


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--label", required=True, help="the prefix of the report's lines")
    parser.add_argument("--where", required=True, help="ends the line that counts unexpected skips")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--gtest-results", metavar="FOLDER")
    source.add_argument("--ctest", nargs=2, metavar=("BUILD", "JUNIT"))
    parser.add_argument("expected", nargs="*")
    args = parser.parse_args()

    expected = [re.compile(e) for e in args.expected]
    if args.gtest_results:
        skips, disabled = from_gtest_results(args.gtest_results)
    else:
        skips, disabled = from_ctest(*args.ctest)

    lines, unexpected = [], 0
    for name, reason in skips:
        known = any(e.fullmatch(reason) for e in expected)
        unexpected += not known
        lines.append(f"  {name}: {reason}" + ("" if known else "   <- not an expected skip"))
    print(f"{args.label}: {len(skips)} tests skipped" + (":" if skips else ""))
    for line in lines:
        print(line)
    if disabled:
        print(f"{args.label}: {len(disabled)} disabled, not skips: {', '.join(disabled)}")
    if unexpected:
        print(f"{args.label}: {unexpected} skipped for a reason not expected {args.where}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
