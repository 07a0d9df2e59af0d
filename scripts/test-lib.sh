# The test command's machinery (scripts/test.sh sources it; the step list is there): each step's
# heading, time and log, a step run beside the next ones, the names of the host tests that needed
# their second run, and the summary at the end (`finish`, which exits non-zero when a step failed).
# shellcheck shell=bash

# Each step's output is also kept in build/test-logs, so the summary at the end can repeat the
# last lines of a step that failed: a long run's log is often read from its tail.
logs=build/test-logs
rm -rf "$logs" && mkdir -p "$logs"
# The browser tests list here every start-up step they had to repeat (a browser, the host with
# its driver, a service: e2e/tab.ts), so that a repeat that passed is still named at the end.
export VEXMOOR_RETRY_LOG="$PWD/$logs/browser-retries.txt"
status=0
failed=()
steps=0
# how many steps have recorded that they could not run here
skipped_count() { if [ -f "$logs/skipped" ]; then wc -l <"$logs/skipped"; else echo 0; fi; }
step() {
  local name=$1; shift
  steps=$((steps + 1))
  local log
  log="$logs/$(printf '%02d' "$steps").log"
  echo "=== $name"
  local began=$SECONDS skipped_before
  skipped_before=$(skipped_count)
  if "$@" 2>&1 | tee "$log"; then
    # a step that found it could not run here recorded why (in $logs/skipped): it did not pass
    if [ "$(skipped_count)" -gt "$skipped_before" ]; then
      echo "=== $name: skipped (the reason is repeated at the end)"
    else
      echo "=== $name: ok ($((SECONDS - began)) s)"
    fi
  else
    echo "=== $name: FAILED ($((SECONDS - began)) s)"
    status=1
    failed+=("$name|$log")
  fi
}
# A step that runs beside the next ones (see below): its output goes to its log only, and is
# shown whole, under its own heading, when the step is joined. It runs in a process group of its
# own, so that an interrupted test command stops it too.
background_name=''
background_log=''
background_pid=''
background_began=0
start_beside() {
  local name=$1; shift
  steps=$((steps + 1))
  background_name=$name
  background_log="$logs/$(printf '%02d' "$steps").log"
  echo "=== $name: started, beside the steps below (its output follows when it ends)"
  background_began=$SECONDS
  setsid "$@" >"$background_log" 2>&1 &
  background_pid=$!
}
join_beside() {
  local rc=0 waited=$SECONDS
  wait "$background_pid" || rc=$?
  background_pid=''
  local took="$((SECONDS - background_began)) s, the last $((SECONDS - waited)) s waited for"
  echo "=== $background_name"
  cat "$background_log"
  if [ "$rc" -eq 0 ]; then
    echo "=== $background_name: ok ($took)"
  else
    echo "=== $background_name: FAILED ($took)"
    status=1
    failed+=("$background_name|$background_log")
  fi
}
trap 'if [ -n "$background_pid" ]; then kill -- -"$background_pid" 2>/dev/null || true; fi' EXIT
# CTest's tests that failed a run and then passed the repeat, by name, from every step's log
# ("Test  #5: name ....***Failed" before "Test  #5: name ....   Passed").
ctest_retried() {
  local log
  for log in "$logs"/[0-9]*.log; do
    sed 's/\x1b\[[0-9;]*m//g' "$log" | awk '
      /Test +#[0-9]+: / {
        for (i = 1; i < NF; i++) if ($i ~ /^#[0-9]+:$/) { name = $(i + 1); break }
        if ($0 ~ /\*\*\*|Failed|Timeout|Exception|Not Run/) failed[name] = 1
        else if ($0 ~ / Passed/ && (name in failed)) retried[name] = 1
      }
      END { for (n in retried) print "host test: " n ": failed its first run, passed the repeat" }'
  done
}
summary() {
  local entry retries
  echo "=== the test command took $((SECONDS / 60)) min $((SECONDS % 60)) s, setup and builds included"
  for entry in "${failed[@]}"; do
    echo "=== FAILED: ${entry%%|*} (last lines of its output, whole in ${entry#*|}):"
    sed 's/\x1b\[[0-9;]*m//g' "${entry#*|}" | grep -v '^\s*$' | tail -n 40 || true
  done
  retries=$( { ctest_retried; if [ -s "$VEXMOOR_RETRY_LOG" ]; then cat "$VEXMOOR_RETRY_LOG"; fi; } | sort -u)
  if [ -n "$retries" ]; then
    echo "=== retried (each passed at its second attempt unless its step failed):"
    echo "$retries" | sed 's/^/    /'
  else
    echo "=== no test needed a second attempt"
  fi
  if [ ${#failed[@]} -eq 0 ]; then
    if [ -s "$logs/skipped" ]; then echo "=== every step that ran passed"; else echo "=== every step passed"; fi
    return
  fi
  echo "=== failed steps: $(for entry in "${failed[@]}"; do printf '%s; ' "${entry%%|*}"; done)"
}
# The summary, then the steps this machine could not run (a skipped step is not a passed one);
# exits with the command's status.
finish() {
  summary
  if [ -s "$logs/skipped" ]; then sed 's/^/=== skipped: /' "$logs/skipped"; fi
  exit $status
}
