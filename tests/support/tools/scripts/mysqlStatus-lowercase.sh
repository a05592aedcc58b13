#!/bin/sh
# Database status fake: the answer in the wrong letter case.
dir=$(dirname "$0")
printf '[mysqlStatus]\nstatus=running\n' > "$dir/mysqlStatus.ini"
echo "status: running"
