#!/bin/sh
# Database status fake: never answers. The pid of its child goes to
# mysqlStatus.hanging, so a test can see that the child was stopped too.
dir=$(dirname "$0")
echo "hanging"
sleep 600 &
echo $! > "$dir/mysqlStatus.hanging"
wait
printf '[mysqlStatus]\nstatus=RUNNING\n' > "$dir/mysqlStatus.ini"
