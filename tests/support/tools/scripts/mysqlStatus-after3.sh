#!/bin/sh
# Database status fake: STOPPED for the first two runs, RUNNING from the third.
dir=$(dirname "$0")
runs=$(cat "$dir/mysqlStatus.runs" 2>/dev/null || echo 0)
runs=$((runs + 1))
echo "$runs" > "$dir/mysqlStatus.runs"
if [ "$runs" -ge 3 ]; then status=RUNNING; else status=STOPPED; fi
printf '[mysqlStatus]\nstatus=%s\n' "$status" > "$dir/mysqlStatus.ini"
echo "run $runs: $status"
