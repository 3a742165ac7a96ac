# Sourced by the script rows that start processes, after their EXIT trap:
# stopped with the test run (SIGTERM, SIGHUP, SIGINT), a row exits with the
# signal's status through its EXIT clean-up, which goes on though the
# output's reader (ctest) may be gone first: SIGPIPE is ignored here, and
# not in the scripts under test.
trap '' PIPE
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT
