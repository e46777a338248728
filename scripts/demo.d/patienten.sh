# Patient master records and visits: for the first patient of every data
# directory (the one the demo gives every older form), the master record,
# the visits with their codes, flags and free texts, the days of the
# inpatient stay and the cost bearer, before and after the update. Tables
# the older release kept encrypted are read from a decrypted copy.

patienten_lesbar() {   # table -> path of a readable form of it
  if "$bin/dbftool" structure "$1" >/dev/null 2>&1; then echo "$1"; return; fi
  have dbfenc || return 1
  local copy
  copy="$snap/patienten/$(printf '%s' "${1#"$inst"/}" | tr '/' '_')"
  mkdir -p "$snap/patienten"
  cp "$1" "$copy"
  [ -f "${1%.dbf}.fpt" ] && cp "${1%.dbf}.fpt" "${copy%.dbf}.fpt"
  local key
  key=$(sed -n 's/^tabelle *= *//p' "$inst/noxupdate.ini" | python3 -c \
        'import sys; print("".join(chr(int(c)) for c in sys.stdin.read().strip().split(",")))') || return 1
  "$bin/dbfenc" "$copy" "$key" 0 >/dev/null 2>&1 || return 1
  echo "$copy"
}

patienten_dump() {   # table pat_nr fields...
  local table=$1 pat=$2; shift 2
  [ -f "$table" ] || { echo "    (no $(basename "$table"))"; return; }
  table=$(patienten_lesbar "$table") || { echo "    (not readable: encrypted as the older release kept it)"; return; }
  "$bin/dbftool" dump "$table" 2>/dev/null | python3 -c '
import json, sys
pat, fields = sys.argv[1], sys.argv[2:]
# Older releases named some fields with German letters.
older = {"fuse_unt": "füße_unt"}
rows = []
for line in sys.stdin:
    rec = json.loads(line)
    vals = {k.lower(): v for k, v in rec["values"].items()}
    if pat and str(vals.get("pat_nr")) != pat:
        continue
    shown = []
    for f in fields:
        v = vals.get(f, vals.get(older.get(f, ""), None))
        if v is None:
            continue
        v = str(v).rstrip().replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")
        if v in ("", "False", "0") and f not in ("art", "tag", "grad_behin", "checkval", "k_id"):
            continue
        shown.append("%s=%s" % (f, v[:44]))
    rows.append((str(vals.get("auf_dat", "")), rec["recno"], ("*" if rec["deleted"] else " ") + "  ".join(shown)))
for _, _, text in sorted(rows):
    print("    " + text)
' "$pat" "$@" || echo "    (not readable: encrypted as the older release kept it)"
}

patienten_zeigen() {
  local dir name pat k_id
  for dir in "$inst"/daten "$inst"/daten/*/; do
    dir=${dir%/}
    [ -f "$dir/diabetik.dbf" ] || continue
    name=${dir#"$inst"/}
    pat=$("$bin/dbftool" dump "$(patienten_lesbar "$dir/diabetik.dbf")" 2>/dev/null | head -n 1 \
          | grep -o '"PAT_NR":[0-9]*' | cut -d: -f2)
    [ -n "$pat" ] || { say "Patient records ($phase the update): $name (master table not readable)"; continue; }
    say "Patient records ($phase the update): $name, patient $pat"
    echo "  master record (diabetik):"
    patienten_dump "$dir/diabetik.dbf" "$pat" name vorname grad_behin checkval dmp status landvater landmutter \
      landkind kasse k_id
    k_id=$("$bin/dbftool" dump "$dir/diabetik.dbf" 2>/dev/null | head -n 1 | grep -o '"K_ID":[0-9]*' | cut -d: -f2)
    if [ -n "$k_id" ] && [ "$k_id" != 0 ]; then
      echo "  cost bearer $k_id (kostentraeger):"
      "$bin/dbftool" dump "$dir/kostentraeger.dbf" 2>/dev/null | grep "\"K_ID\":$k_id," \
        | python3 -c 'import json,sys
for l in sys.stdin:
    v = json.loads(l)["values"]; print("     ", ", ".join(str(v[k]).strip() for k in ("K_NAME", "K_STRASSE", "K_PLZ", "K_ORT")))'
      echo "  ($(grep -c '"K_ID"' <("$bin/dbftool" dump "$dir/kostentraeger.dbf" 2>/dev/null)) cost bearers for" \
           "$(grep -c '"PAT_NR"' <("$bin/dbftool" dump "$dir/diabetik.dbf" 2>/dev/null)) patients)"
    fi
    echo "  visits (verlauf; * marked deleted until the pack):"
    patienten_dump "$dir/verlauf.dbf" "$pat" auf_dat art manifest auf_grund fuse_unt med_sulfon art_bis art_emp \
      einh_be ph kalium ak_frei med_frei med_sd wbf_a1 wbf_a2 akut_krank
    echo "  days of the inpatient stays (stat3):"
    patienten_dump "$dir/stat3.dbf" "$pat" auf_dat tag
    echo "  inpatient findings beside the visits (verlauf2):"
    patienten_dump "$dir/verlauf2.dbf" "$pat" auf_dat grund ph kalium
    echo "  thyroid medication (medikat.sd_lthyrox):"
    patienten_dump "$dir/medikat.dbf" "$pat" auf_dat praep sd_lthyrox | grep sd_lthyrox || echo "    (none)"
    if [ -f "$dir/import/verlauf.dbf" ]; then
      echo "  staged visits of the import folder (import/verlauf):"
      patienten_dump "$dir/import/verlauf.dbf" "" pat_nr auf_dat art med_sulfon art_bis
    fi
  done
}

patienten_zeigen
