#!/usr/bin/env bash
# Checks the manual pages for warnings of any kind: groff -man -ww, or
# mandoc -T lint where only that is installed. Skipped (77) with neither.
set -u
pages=("$@")
if command -v groff >/dev/null 2>&1; then
  check() { groff -man -ww -z "$1" 2>&1; }
elif command -v mandoc >/dev/null 2>&1; then
  check() { mandoc -T lint "$1" 2>&1; }
else
  echo "SKIP: neither groff nor mandoc is installed"
  exit 77
fi
failed=0
for page in "${pages[@]}"; do
  out=$(check "$page")
  if [ -n "$out" ]; then
    echo "FAIL $page:"
    echo "$out"
    failed=1
  fi
done
[ $failed = 0 ] && echo "manual pages: ${#pages[@]} checked, no warnings"
exit $failed
