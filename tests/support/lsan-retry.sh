#!/usr/bin/env bash
# Runs one test executable (the arguments) for CTest.
#
# LeakSanitizer's tracer now and then crashes while it stops the threads of a process that is
# exiting (a known fault of the sanitizer runtime: "Tracer caught signal 11"): every check of the
# test passed, yet the process fails with "LeakSanitizer has encountered a fatal error". Rarely
# (once in about ten runs of the suite on a loaded machine) the process is instead killed by
# SIGSEGV after the test has finished, with no sanitizer report at all: the kernel's kill of a
# fault where no handler can run, as in the tracer, whose signals are blocked. Only these two cases,
# after every check passed, are run a second time; every other failure counts at once.
#
# The test's output goes to a file, which the rules below read, and is copied to the runner's own
# output as it is written, so that a test that hangs until CTest kills it has still said how far
# it got (QtTest names each function as it passes; its watchdog prints the stack of a function
# that runs too long). Copying from the file rather than through a pipe means a process the test
# left behind, holding the test's output open, cannot hold the runner.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  "$@" >"$out" 2>&1 &
  test_pid=$!
  tail -n +1 -f -s 0.1 --pid="$test_pid" "$out" &
  tail_pid=$!
  wait "$test_pid"
  rc=$?
  wait "$tail_pid"
  [ "$rc" -eq 0 ] && exit 0
  passed_and_finished=0
  if grep -qE "^Totals: [0-9]+ passed, 0 failed" "$out" && grep -q "^\*\*\*\*\*\*\*\*\* Finished testing of" "$out"; then
    passed_and_finished=1
  fi
  if [ "$attempt" -eq 1 ] && [ "$passed_and_finished" -eq 1 ] &&
     grep -q "LeakSanitizer has encountered a fatal error" "$out" &&
     grep -q "Tracer caught signal" "$out"; then
    echo "lsan-retry: the leak checker's tracer crashed after every check passed; running again"
    continue
  fi
  if [ "$attempt" -eq 1 ] && [ "$passed_and_finished" -eq 1 ] && [ "$rc" -eq 139 ] &&
     ! grep -q "ERROR: AddressSanitizer\|runtime error:" "$out"; then
    echo "lsan-retry: killed by SIGSEGV without a report after the test finished; running again"
    continue
  fi
  exit "$rc"
done
