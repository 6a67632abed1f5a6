#!/usr/bin/env bash
# Runs one test executable (the arguments) for CTest.
#
# LeakSanitizer's tracer now and then crashes while it stops the threads of a process that is
# exiting (a known fault of the sanitizer runtime: "Tracer caught signal 11"): every check of the
# test passed, yet the process fails with "LeakSanitizer has encountered a fatal error". Only that
# case is run a second time; every other failure counts at once.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  "$@" >"$out" 2>&1
  rc=$?
  cat "$out"
  [ "$rc" -eq 0 ] && exit 0
  if [ "$attempt" -eq 1 ] &&
     grep -q "LeakSanitizer has encountered a fatal error" "$out" &&
     grep -q "Tracer caught signal" "$out" &&
     grep -qE "^Totals: [0-9]+ passed, 0 failed" "$out"; then
    echo "lsan-retry: the leak checker's tracer crashed after every check passed; running again"
    continue
  fi
  exit "$rc"
done
