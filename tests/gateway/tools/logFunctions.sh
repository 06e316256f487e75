#!/bin/bash
# Fake of the gateway's log script: prints a short status summary that precedes the log files
# in the logs the agent streams. Fixed text, so that tests can find it.
set -euo pipefail
sim_root=$(cd "$(dirname "$0")/@TO_ROOT@" && pwd -P)
# shellcheck source=common.sh
. "$sim_root/usr/lib/gateway-sim/common.sh"
sim_begin "$@"

cat <<'SUMMARY'
===== gateway status summary =====
ifmgr: wan wwan0 up, lan eth0 up
serencap: 0 sessions
===== end of status summary =====
SUMMARY
