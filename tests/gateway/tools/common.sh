# shellcheck shell=bash
# Sourced by every fake gateway tool. The tool sets sim_root (the sandbox root, found from the
# tool's own location) before sourcing, so nothing here ever looks at the real root.

sim_calls_log=${sim_root:?}/var/log/gateway-calls.log
sim_running_log=$sim_root/var/log/gateway-running.log
sim_fail_dir=$sim_root/var/lib/gateway-sim/fail
sim_hang_dir=$sim_root/var/lib/gateway-sim/hang

# The tool's path as the gateway knows it, e.g. /vtrx/bin/cfgModify.
sim_program() {
  local dir
  dir=$(cd "$(dirname "$0")" && pwd -P)
  printf '%s/%s' "${dir#"$sim_root"}" "$(basename "$0")"
}

# One argument as it appears in the call log, so that a line splits back into the exact words a
# shell would see: plain when only harmless characters, else single-quoted; control characters
# (which would break the one-line-per-call rule) in bash's $'...' form.
sim_quote() {
  local arg=$1
  if [[ -z $arg ]]; then
    printf "''"
  elif [[ $arg == *[[:cntrl:]]* ]]; then
    printf '%q' "$arg"
  elif [[ $arg == *[!A-Za-z0-9_./:=@%+,-]* ]]; then
    printf "'%s'" "${arg//\'/\'\\\'\'}"
  else
    printf '%s' "$arg"
  fi
}

# Appends "program arg ..." to the call log as a single line, and "+" to the running log now and
# "-" when the tool exits, so that a test can tell how many tools ran at once (a tool killed with
# SIGKILL leaves its "+" unmatched).
sim_record() {
  local line arg
  line=$(sim_program)
  for arg in "$@"; do
    line+=" $(sim_quote "$arg")"
  done
  printf '%s\n' "$line" >>"$sim_calls_log"
  echo + >>"$sim_running_log"
  trap 'echo - >>"$sim_running_log"' EXIT
}

# Lets a test make a tool fail: the file fail/<tool>.<first argument> or fail/<tool> under
# var/lib/gateway-sim holds the exit status to end with (an empty file means 1).
sim_fail_if_asked() {
  local name file status
  name=$(basename "$0")
  for file in ${1:+"$sim_fail_dir/$name.$1"} "$sim_fail_dir/$name"; do
    if [[ -f $file ]]; then
      status=$(<"$file")
      echo "$name: failing as asked by $file" >&2
      exit "${status:-1}"
    fi
  done
}

# Lets a test make a tool hang: while the file hang/<tool>.<first argument> or hang/<tool> under
# var/lib/gateway-sim exists, the tool waits before doing anything.
sim_hang_if_asked() {
  local name file
  name=$(basename "$0")
  for file in ${1:+"$sim_hang_dir/$name.$1"} "$sim_hang_dir/$name"; do
    while [[ -e $file ]]; do
      sleep 0.1
    done
  done
}

sim_begin() {
  sim_record "$@"
  sim_fail_if_asked "$@"
  sim_hang_if_asked "$@"
}
