#!/bin/sh
# Database status fake: the database runs.
dir=$(dirname "$0")
printf '[mysqlStatus]\nstatus=RUNNING\n' > "$dir/mysqlStatus.ini"
echo "status: RUNNING"
