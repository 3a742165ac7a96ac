# shellcheck shell=bash
# Sourced by scripts/test.sh: runs its steps so that a signal ends the run
# at once, whatever step runs.
#
# bash runs a trap only once the foreground command has returned, and a
# signal sent to the script alone reaches none of the step's processes. So
# each step runs in the background while the script waits for it (a trapped
# signal ends the wait at once), and on SIGINT, SIGTERM or SIGHUP
#   trap 'end_run 143' TERM
# ends every process of the run before the script exits (its EXIT trap then
# cleans up). The processes of the run are those of the script's session
# that descend from it or carry the mark of its steps in their environment:
# Ctrl+C or a closed terminal reaches the whole group at once, and a process
# whose parent it ended first is no longer a descendant. A process that put
# itself in a session of its own (the CUPS server) is not the run's.
steps_mark="$$.$RANDOM$RANDOM"

# Runs "$@" as one step, in folder DIR with -C DIR, and returns its status.
# The step keeps the script's standard input and the default handling of
# SIGINT and SIGQUIT, as in the foreground (a command a script puts in the
# background gets /dev/null and ignores both; a subshell given its input
# does neither).
step() {
  local dir=.
  if [ "$1" = -C ]; then
    dir=$2
    shift 2
  fi
  ( export KESTRIN_STEP_OF="$steps_mark"; cd "$dir" && "$@" ) <&0 &
  wait "$!"
}

# Starts "$@" as a step beside the foreground ones, at the lowest CPU
# priority, its output going to file $1, and sets beside_pid to its id: a
# build started so takes only the time the foreground steps (a build, the
# tests) leave idle, and slows none of them. With -a PID it first waits
# until the step beside with that id has ended. join_step collects it.
step_beside() {
  local after=''
  if [ "$1" = -a ]; then
    after=$2
    shift 2
  fi
  local log=$1
  shift
  (
    export KESTRIN_STEP_OF="$steps_mark"
    # bash collects an ended step at once (and keeps its status for
    # join_step), so its id is gone from /proc as soon as it has ended.
    if [ -n "$after" ]; then
      while [ -e "/proc/$after" ]; do sleep 0.5; done
    fi
    exec nice -n 19 "$@"
  ) </dev/null >"$log" 2>&1 &
  beside_pid=$!
}

# Waits for the step beside with id $1, prints its output (file $2) and
# returns its status.
join_step() {
  local status=0
  wait "$1" || status=$?
  cat "$2"
  return "$status"
}

# The ids of every descendant of the processes $@.
descendants() {
  ps -e -o pid=,ppid= | awk -v roots="$*" '
    { parent[$1] = $2 }
    END {
      n = split(roots, list, " ")
      for (i = 1; i <= n; i++) seen[list[i]] = 1
      for (i = 1; i <= n; i++)
        for (p in parent)
          if (parent[p] == list[i] && !(p in seen)) { seen[p] = 1; list[++n] = p; print p }
    }'
}

# Those of the processes $@ that have not ended (zombies have) and are in
# the script's session.
living() {
  local pid line stat sid
  read -r line </proc/$$/stat
  # The fields after the command's name: state, parent, group, session…
  read -r -a stat <<<"${line##*) }"
  sid=${stat[3]}
  for pid in "$@"; do
    { read -r line </proc/"$pid"/stat; } 2>/dev/null || continue
    read -r -a stat <<<"${line##*) }"
    if [ "${stat[0]}" != Z ] && [ "${stat[3]}" = "$sid" ]; then echo "$pid"; fi
  done
}

# The processes of the run, but the script itself.
run_processes() {
  local pids
  pids=$({
    descendants $$
    grep -lzxF "KESTRIN_STEP_OF=$steps_mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
  } | sort -u | grep -vx "$$")
  # shellcheck disable=SC2086
  living $pids
}

# Ends every process of the run: SIGTERM to all at once, SIGKILL to those
# left after 2 s (and to any started meanwhile).
end_steps() {
  local pids left
  pids=$(run_processes)
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null
  local until=$((${EPOCHREALTIME//[!0-9]/} + 2000000))
  while
    # shellcheck disable=SC2086
    left=$(living $pids)
    [ -n "$left" ] && [ "${EPOCHREALTIME//[!0-9]/}" -lt "$until" ]
  do
    sleep 0.1
  done
  if [ -n "$left" ]; then
    # shellcheck disable=SC2046,SC2086
    kill -KILL $left $(run_processes) 2>/dev/null
  fi
  wait 2>/dev/null
}

# The end of the run on a signal: the steps end, then the script exits with
# status $1. Neither a failing command (set -e), a second signal nor a reader
# of its output gone can cut the end and the clean-up short.
end_run() {
  set +e
  trap '' INT TERM HUP PIPE
  end_steps
  exit "$1"
}
