#!/usr/bin/env bash
# scripts/skip-report.py on the results of a real CTest run of a tiny
# fixture: skips of Google Tests (their reason in the XML each writes), a
# script test's skip (exit 77, its reason printed), a disabled test and a
# passing one. An unexpected skip fails the report and is named with its
# reason; an expected one passes; the disabled test is no skip.
#
#   skip_report_test.sh SOURCE_DIR FIXTURE_PROGRAM
#
# FIXTURE_PROGRAM is tests/scripts/skip_fixture's Google Test program.
set -uo pipefail
report=$1/scripts/skip-report.py
program=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The fixture's tests as gtest_discover_tests (with XML_OUTPUT_DIR) and
# tests/CMakeLists.txt register theirs. The expected skip's CTest name is not
# its Google Test name, as for a value-parameterized test, whose CTest name
# ends in "  # GetParam() = ...": its reason must be found all the same.
mkdir -p "$tmp/build"
gtest() {  # ctest-name gtest-name
  printf 'add_test([==[%s]==] "%s" "--gtest_filter=%s" "--gtest_also_run_disabled_tests" "--gtest_output=xml:%s/gtest/%s.xml")\n' \
    "$1" "$program" "$2" "$tmp/build/test-results" "$2"
  printf 'set_tests_properties([==[%s]==] PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")\n' "$1"
}
{
  gtest 'Fixture.ExpectedSkip  # GetParam() = 1' Fixture.ExpectedSkip
  gtest Fixture.UnexpectedSkip Fixture.UnexpectedSkip
  gtest Fixture.NotASkip Fixture.DISABLED_NotASkip
  echo 'set_tests_properties(Fixture.NotASkip PROPERTIES DISABLED TRUE)'
  gtest Fixture.Passes Fixture.Passes
  echo 'add_test(Script.Skips bash -c "echo checking; echo \"skipped: no server of ours here\"; exit 77")'
  echo 'set_tests_properties(Script.Skips PROPERTIES SKIP_RETURN_CODE 77)'
} >"$tmp/build/CTestTestfile.cmake"

ctest --test-dir "$tmp/build" --output-junit "$tmp/build/test-results/ctest.xml" >"$tmp/ctest.out" 2>&1 ||
  fail "ctest on the fixture: $(cat "$tmp/ctest.out")"

# Runs the report with the given expected reasons; its status in $status,
# its output (both streams) in $tmp/out.
run_report() {
  status=0
  python3 "$report" --label test --where here --ctest "$tmp/build" "$tmp/build/test-results/ctest.xml" -- "$@" \
    >"$tmp/out" 2>&1 || status=$?
}
has() { grep -qxF -- "$1" "$tmp/out" || fail "no line '$1' in: $(cat "$tmp/out")"; }

run_report 'this machine has no such thing \(expected here\)' 'unrelated reason'
[ "$status" = 1 ] || fail "unexpected skips: report status $status, not 1"
has "test: 3 tests skipped:"
has "  Fixture.ExpectedSkip: this machine has no such thing (expected here)"
has "  Fixture.UnexpectedSkip: something went missing   <- not an expected skip"
has "  Script.Skips: no server of ours here   <- not an expected skip"
has "test: 1 disabled, not skips: Fixture.NotASkip"
has "test: 2 skipped for a reason not expected here"
if grep -q 'NotASkip:\|Passes' "$tmp/out"; then fail "a disabled or a passing test reported as a skip: $(cat "$tmp/out")"; fi

# An expected reason matches in full: a part of it is not enough.
run_report 'this machine has no such thing' 'something went missing' 'no server of ours here'
[ "$status" = 1 ] || fail "a reason matched only in part was taken as expected (status $status)"
has "  Fixture.ExpectedSkip: this machine has no such thing (expected here)   <- not an expected skip"

# Every skip expected: the report passes and still lists them.
run_report 'this machine has no such thing \(expected here\)' 'something went missing' 'no server of ours here'
[ "$status" = 0 ] || fail "every skip expected, yet the report failed: $(cat "$tmp/out")"
has "test: 3 tests skipped:"
if grep -q 'not an expected skip' "$tmp/out"; then fail "an expected skip marked: $(cat "$tmp/out")"; fi

[ "$failures" = 0 ] && echo "skip report: all checks passed"
[ "$failures" = 0 ]
