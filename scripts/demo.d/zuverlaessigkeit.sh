# Reliability of a run: after the update, the installation lock the run
# held, and that the run left no work folder in temp\ and no plain
# temporary of dbfenc in a data directory.

zuverlaessigkeit_zeigen() {
  [ "$phase" = after ] || return 0
  local left
  say "What the run left behind"
  if [ -f "$inst/noxupdate.lock" ]; then
    echo "  noxupdate.lock: held by process $(cat "$inst/noxupdate.lock") while it ran (released when it ended)"
  fi
  left=$(cd "$inst" && { find temp -maxdepth 1 -name 'noxlauf_*' 2>/dev/null; find daten -name '*.dbfenc-new'; } | shorten 10)
  echo "${left:-  no work folder in temp\\, no plain temporary of dbfenc in daten\\}"
}
zuverlaessigkeit_zeigen
