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
# The first N lines of standard input, and a line saying how many were left
# out: "  … and K more" (indented by INDENT, two blanks unless given).
shorten() {
  awk -v n="$1" -v indent="${2-  }" \
    'NR <= n { print } END { if (NR > n) printf "%s\xe2\x80\xa6 and %d more\n", indent, NR - n }'
}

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
# With two patient-transfer sets (this application's, the sibling's) that the
# transfer mode takes over after the update.
"$bin/noxdemo" "$dir" "${force[@]}" "${encrypt[@]}" --transfer "$@"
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

# ---- conversion views -------------------------------------------------------
# Each file of scripts/demo.d/ shows what one subject's conversion steps do:
# it is sourced twice, with phase=before and phase=after, and may use $inst,
# $snap, $bin, have and say. Its own functions are named by its subject.
demo_views() {
  phase=$1
  local view
  for view in "$src"/scripts/demo.d/*.sh; do
    [ -f "$view" ] || continue
    # shellcheck disable=SC1090
    source "$view" || echo "note: $(basename "$view") could not show the $phase state"
  done
  return 0
}
have dbftool && demo_views before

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
  "$bin/noxqueue" "$queue" --pid "$update_pid" --ready-file "$ready" --timeout 3600 --language de-DE &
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

have dbftool && demo_views after

# ---- patient transfer -------------------------------------------------------
# Each set below a data directory's patiententransfer/ folder is taken over as
# the application does it: noxupdate patiententransfer <set> de-DE from the
# installation root. Shown: the patient numbers before and after, record by
# record, an internal relative, a sensor table and the matching fields.
pat_numbers() {   # one field of every record of a table, one value per line
  "$bin/dbftool" dump "$1" 2>/dev/null | grep -o "\"$2\":[0-9-]*" | cut -d: -f2
}
show_transfer_numbers() {   # before-folder after-folder
  echo "patient numbers of diabetik, record by record (before -> after):"
  paste -d' ' "$1/diabetik" "$2/diabetik" | awk '{ printf "  %6d -> %6d\n", $1, $2 }' | shorten 8
  echo "  ($(wc -l < "$2/diabetik") patients; verlauf: $(wc -l < "$2/verlauf") visits, numbers now" \
       "$(sort -n "$2/verlauf" | head -n 1)..$(sort -n "$2/verlauf" | tail -n 1))"
  echo "relatives (diab_verw, first two links: pat_nr/verw_nr):" \
       "$(paste -d/ "$1/rel_pat" "$1/rel_verw" | head -n 2 | tr '\n' ' ')->" \
       "$(paste -d/ "$2/rel_pat" "$2/rel_verw" | head -n 2 | tr '\n' ' ')"
  [ -s "$1/sensor" ] && echo "sensor table $(cat "$1/sensor.name"): pat_nr $(sort -u "$1/sensor" | tr '\n' ' ')->" \
       "$(sort -u "$2/sensor" | tr '\n' ' ')"
  return 0
}
snapshot_transfer() {   # set-folder target-folder
  mkdir -p "$2"
  pat_numbers "$1/diabetik.dbf" PAT_NR > "$2/diabetik"
  pat_numbers "$1/verlauf.dbf" PAT_NR > "$2/verlauf"
  pat_numbers "$1/diab_verw.dbf" PAT_NR > "$2/rel_pat"
  pat_numbers "$1/diab_verw.dbf" VERW_NR > "$2/rel_verw"
  local sensor
  sensor=$(find "$1" -ipath '*/cgms/*.dbf' -type f | LC_ALL=C sort | head -n 1)
  : > "$2/sensor"
  if [ -n "$sensor" ]; then
    pat_numbers "$sensor" PAT_NR > "$2/sensor"
    basename "$sensor" > "$2/sensor.name"
  fi
}
transfer_status=0
for set in $(cd "$inst" && find daten -mindepth 3 -maxdepth 3 -ipath 'daten/*/patiententransfer/*' -type d | LC_ALL=C sort); do
  version=$(head -n 1 "$inst/$set/Version" 2>/dev/null | tr -d '\r' || true)
  winset=$(printf '%s' "$set" | tr '/' '\\')
  have dbftool && snapshot_transfer "$inst/$set" "$snap/transfer.before"
  say "Running noxupdate patiententransfer $winset de-DE (Version file: ${version:-none})"
  s=0
  (cd "$inst" && "$bin/noxupdate" patiententransfer "$winset" de-DE) || s=$?
  echo "exit status $s"
  [ "$s" -ne 0 ] && transfer_status=$s
  if have dbftool && [ "$s" -eq 0 ]; then
    snapshot_transfer "$inst/$set" "$snap/transfer.after"
    show_transfer_numbers "$snap/transfer.before" "$snap/transfer.after"
    echo "matching fields of diabetik:" $("$bin/dbftool" structure "$inst/$set/diabetik.dbf" \
      | sed -n '/fields:/,$p' | tail -n 5 | awk '{ print $1 }')
  fi
done
[ "$status" -eq 0 ] && status=$transfer_status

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
awk -F'\t' '$2 != "-" && $3 != "-" && $2 != $3 { print "  changed  " $1 }' "$snap/both.txt" | shorten 25 "  changed  "
awk -F'\t' '$2 == "-" { print "  new      " $1 }' "$snap/both.txt" | shorten 15 "  new      "
awk -F'\t' '$3 == "-" { print "  gone     " $1 }' "$snap/both.txt" | shorten 15 "  gone     "
if [ -f "$snap/sample.before" ]; then
  now=$sample
  [ -n "$moved_to" ] && now="$moved_to/${sample#daten/}"
  if [ -f "$now" ]; then
    echo "  fields of $now, before (-) and after (+) the update:"
    diff "$snap/sample.before" <(fields_of "$now") | grep -a '^[<>]' | sed 's/^</  -/; s/^>/  +/' | shorten 30 || true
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

say "Journal entries (one-time steps done)"
# The names of each journal, live records only; a journal without entries
# (as the transfer sets have) says so.
for j in $(find daten -ipath '*/system/update_schritte.dbf' -type f | LC_ALL=C sort); do
  if have dbftool; then
    if ! "$bin/dbftool" dump --csv --fields bez --trim --deleted=no "$j" > "$snap/journal.csv" 2>&1; then
      echo "$j: $(head -n 1 "$snap/journal.csv")"
    elif [ "$(wc -l < "$snap/journal.csv")" -le 1 ]; then
      echo "$j: (no entries)"
    else
      echo "$j: $(($(wc -l < "$snap/journal.csv") - 1)) entries"
      tail -n +2 "$snap/journal.csv" | shorten 40 "" | sed 's/^/  /'
    fi
  else
    echo "$j (dbftool not built: not shown)"
  fi
done

say "fehler.txt"
if [ -s fehler.txt ]; then tr -d '\r' < fehler.txt; else echo "(no failures written)"; fi

say "noxupdate exit status: $status"
echo "installation: $inst"
exit "$status"
