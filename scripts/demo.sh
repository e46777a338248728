#!/usr/bin/env bash
# Builds the tool, writes a demo installation (release templates and the data
# directories of an older release) and runs the update on it, with the queue
# listener showing the progress. Ends with a summary of what changed and
# exits with the update's exit status.
#
#   scripts/demo.sh [DIR] [noxdemo options: --patients N --legacy --seed S]
#
# Without DIR the installation goes to a fresh temporary folder, which is kept
# so that it can be looked at afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build=${BUILD_DIR:-build}   # another build folder may be named for a trial run
bin="$src/$build/bin"

say() { printf '\n== %s\n' "$*"; }

# ---- build ------------------------------------------------------------------
bash scripts/setup.sh
JOBS=${JOBS:-$(nproc)}
say "Building"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$JOBS" --target noxdemo noxupdate
# Programs the demo uses when they are there; the run goes on without them.
for tool in dbftool dbfenc noxqueue; do
  cmake --build "$build" -j "$JOBS" --target "$tool" >/dev/null 2>&1 \
    || echo "note: $tool is not built yet; the demo does without it"
done
have() { [ -x "$bin/$1" ]; }

# ---- demo installation ------------------------------------------------------
dir=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then dir=$1; shift; fi
force=()
if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/noxdemo.XXXXXX")
elif [ -f "$dir/noxupdate.ini" ] && [ -d "$dir/Update" ]; then
  force=(--force)   # a demo installation of an earlier run: written anew
fi
# With dbfenc built, some tables are left encrypted as older releases kept them.
encrypt=()
have dbfenc && encrypt=(--encrypt)
say "Writing the demo installation to $dir"
"$bin/noxdemo" "$dir" "${force[@]}" "${encrypt[@]}" "$@"
inst=$(cd "$dir" && pwd)

# ---- snapshot before the update ---------------------------------------------
snap=$(mktemp -d "${TMPDIR:-/tmp}/noxdemo-snap.XXXXXX")
trap 'rm -rf "$snap"' EXIT

# One line per table file: its path below daten/ and a digest of its field
# list (dbftool) or, without dbftool, of its contents.
describe_tables() {
  (cd "$inst" && find daten -iname '*.dbf' -type f | LC_ALL=C sort | while read -r t; do
    if have dbftool; then
      if fields=$("$bin/dbftool" structure "$t" 2>/dev/null); then
        printf '%s\t%s\n' "$t" "$(printf '%s\n' "$fields" | sed -n '/fields:/,$p' | md5sum | cut -c1-32)"
      else
        printf '%s\t%s\n' "$t" "unreadable"   # encrypted, as older releases kept some tables
      fi
    else
      printf '%s\t%s\n' "$t" "$(md5sum < "$t" | cut -c1-32)"
    fi
  done)
}
describe_tables > "$snap/before.txt"
legacy=no
[ -f "$inst/daten/diabetik.dbf" ] && legacy=yes
# The field list of one patient table, to show what the rebuild did to it.
fields_of() {
  local listing
  listing=$("$bin/dbftool" structure "$1" 2>/dev/null) || return 1
  printf '%s\n' "$listing" | sed -n '/fields:/,$p' | sed 's/ *offset [0-9]*$//'
}
sample=""
if have dbftool; then
  # Encrypted tables cannot be shown before the update: the first readable
  # of these tables serves.
  for t in $(cd "$inst" && for n in verlauf diabetik nox_arzt; do
               find daten -maxdepth 2 -iname "$n.dbf" -type f | LC_ALL=C sort; done); do
    if fields_of "$inst/$t" > "$snap/sample.before"; then sample=$t; break; fi
  done
  [ -n "$sample" ] || rm -f "$snap/sample.before"
fi

# ---- the update, with the queue listener ------------------------------------
status=0
# Messages to a file, printed afterwards: without noxqueue, or where POSIX
# message queues are not available.
update_with_file_queue() {
  local queue="file:$snap/nachrichten.txt"
  say "Running noxupdate update $queue de-DE ($1: messages go to a file)"
  (cd "$inst" && "$bin/noxupdate" update "$queue" de-DE) || status=$?
  if [ -f "$snap/nachrichten.txt" ]; then
    say "Messages of the run ($(wc -l < "$snap/nachrichten.txt") lines, last 40)"
    tail -n 40 "$snap/nachrichten.txt"
  fi
}
if have noxqueue; then
  queue="/noxdemo-$$"
  ready="$snap/queue.ready"
  say "Running noxupdate update $queue de-DE (progress from noxqueue)"
  # The update starts once the listener has created the queue; the listener
  # watches the update and ends with it.
  (
    cd "$inst"
    for _ in $(seq 300); do [ -e "$ready" ] && break; sleep 0.1; done
    [ -e "$ready" ] || { touch "$snap/no-listener"; exit 3; }
    exec "$bin/noxupdate" update "$queue" de-DE
  ) &
  update_pid=$!
  "$bin/noxqueue" "$queue" --pid "$update_pid" --ready-file "$ready" --timeout 3600 &
  listener_pid=$!
  wait "$update_pid" || status=$?
  wait "$listener_pid" || true
  if [ -e "$snap/no-listener" ]; then
    status=0
    update_with_file_queue "the queue listener did not start"
  fi
else
  update_with_file_queue "noxqueue not built"
fi

# (A patient-transfer run on a set below daten\<sig>\patiententransfer\ is to
# follow here once the transfer mode does its work.)

# ---- summary ----------------------------------------------------------------
describe_tables > "$snap/after.txt"
cd "$inst"
# A single data set directly in daten/ moves into the folder of its
# signature; its tables are compared with their new places.
moved_to=""
if [ "$legacy" = yes ] && [ ! -f daten/diabetik.dbf ]; then
  moved_to=$(find daten -mindepth 2 -maxdepth 2 -iname diabetik.dbf -printf '%h\n' | head -n 1)
  if [ -n "$moved_to" ]; then
    sed "s|^daten/|$moved_to/|" "$snap/before.txt" | LC_ALL=C sort > "$snap/before.moved"
    mv "$snap/before.moved" "$snap/before.txt"
  fi
fi

say "Data directories"
for d in daten/*/; do
  [ -d "$d" ] || continue
  case "$(basename "$d")" in system|ddg|statist|import|em|cgms|cgmsdaten|fotos|patiententransfer|arztbrief) continue ;; esac
  if [ -f "$d/version.dbf" ] && have dbftool; then
    stamp=$("$bin/dbftool" dump "$d/version.dbf" 2>&1 | head -n 1)
    version=$(printf '%s' "$stamp" | grep -o '"VERSION":"[^"]*"' | cut -d'"' -f4 | tr -d ' ')
    day=$(printf '%s' "$stamp" | grep -o '"AUF_DAT":"[^"]*"' | cut -d'"' -f4)
    echo "$d  version ${version:-?} (stamped ${day:-?})"
  else
    echo "$d"
  fi
done
[ -f daten/diabetik.dbf ] && echo "daten/ (single data set directly in daten/)"
[ -n "$moved_to" ] && echo "(the single data set of daten/ was moved to $moved_to/)"

say "Tables"
LC_ALL=C join -t $'\t' -a1 -a2 -e '-' -o 0,1.2,2.2 "$snap/before.txt" "$snap/after.txt" > "$snap/both.txt"
decrypted=$(awk -F'\t' '$2 == "unreadable" && $3 != "unreadable" && $3 != "-"' "$snap/both.txt" | wc -l)
[ "$decrypted" -gt 0 ] && echo "decrypted: $decrypted (encrypted before the update)"
rebuilt=$(awk -F'\t' '$2 != "-" && $3 != "-" && $2 != $3' "$snap/both.txt" | wc -l)
same=$(awk -F'\t' '$2 != "-" && $2 == $3' "$snap/both.txt" | wc -l)
created=$(awk -F'\t' '$2 == "-"' "$snap/both.txt" | wc -l)
gone=$(awk -F'\t' '$3 == "-"' "$snap/both.txt" | wc -l)
what=$(have dbftool && echo "structure changed" || echo "contents changed")
echo "$what: $rebuilt, unchanged: $same, new: $created, gone (moved or deleted): $gone"
awk -F'\t' '$2 != "-" && $3 != "-" && $2 != $3 { print "  changed  " $1 }' "$snap/both.txt" | head -n 25
awk -F'\t' '$2 == "-" { print "  new      " $1 }' "$snap/both.txt" | head -n 15
awk -F'\t' '$3 == "-" { print "  gone     " $1 }' "$snap/both.txt" | head -n 15
if [ -f "$snap/sample.before" ]; then
  now=$sample
  [ -n "$moved_to" ] && now="$moved_to/${sample#daten/}"
  if [ -f "$now" ]; then
    echo "  fields of $now, before (-) and after (+) the update:"
    diff "$snap/sample.before" <(fields_of "$now") | grep -a '^[<>]' | sed 's/^</  -/; s/^>/  +/' | head -n 30 || true
  fi
fi
if have dbftool; then
  damaged=0
  total=0
  while IFS=$'\t' read -r t _; do
    total=$((total + 1))
    if ! "$bin/dbftool" check "$t" > "$snap/check.txt" 2>&1; then
      damaged=$((damaged + 1))
      echo "  DAMAGED  $t: $(head -n 3 "$snap/check.txt" | tr '\n' ' ')"
    fi
  done < "$snap/after.txt"
  echo "dbftool check: $((total - damaged)) of $total tables fine"
fi

say "Backup archives in data_old/"
ls -l data_old/ 2>/dev/null | grep -i '\.zip$' || echo "(none)"

say "Journal entries"
for j in $(find daten -ipath '*/system/update_schritte.dbf' -type f | LC_ALL=C sort); do
  if have dbftool; then
    echo "$j:"
    "$bin/dbftool" dump "$j" 2>&1 | head -n 40 | sed 's/^/  /'
  else
    echo "$j (dbftool not built: not shown)"
  fi
done

say "fehler.txt"
if [ -s fehler.txt ]; then tr -d '\r' < fehler.txt; else echo "(no failures written)"; fi

say "noxupdate exit status: $status"
echo "installation: $inst"
exit "$status"
