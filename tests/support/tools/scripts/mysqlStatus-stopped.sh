#!/bin/sh
# Database status fake: the database does not run.
dir=$(dirname "$0")
printf '[mysqlStatus]\nstatus=STOPPED\n' > "$dir/mysqlStatus.ini"
echo "status: STOPPED"
