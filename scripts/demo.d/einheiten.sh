# Units and the values that depend on them: the legacy unit table and the
# unit definitions of each data directory (without the delivered defaults
# dated 1901-01-01), the urine albumin and segment rows of the laboratory
# mapping, the urine albumin curve of the graph profiles, and for one visit
# with an inpatient C-peptide value its cholesterol, C-peptide and urine
# albumin values.

einheiten_dump() {   # table python-filter-expression fields...
  local table=$1 filter=$2; shift 2
  [ -f "$table" ] || { echo "    (no $(basename "$table"))"; return; }
  "$bin/dbftool" dump "$table" 2>/dev/null | python3 -c '
import json, sys
flt, fields = sys.argv[1], [f.upper() for f in sys.argv[2:]]
n = 0
for line in sys.stdin:
    rec = json.loads(line)
    v = {k: (x.strip() if isinstance(x, str) else x) for k, x in rec["values"].items()}
    if not eval(flt, {}, {"v": v, "rec": rec}): continue
    n += 1
    print("    " + ("*" if rec["deleted"] else " ") + "  ".join("%s=%s" % (f.lower(), v.get(f, "")) for f in fields))
if n == 0: print("    (none)")
' "$filter" "$@" || echo "    (not readable: encrypted before the update)"
}

einheiten_zeigen() {
  local dir name visit pat dat
  for dir in "$inst"/daten/*/; do
    dir=${dir%/}
    [ -f "$dir/system/diction.dbf" ] || continue
    name=${dir#"$inst"/}
    say "Units and unit-dependent values ($phase the update): $name"
    if [ -f "$dir/system/einheit.dbf" ]; then
      echo "  legacy unit table system\\einheit (blood glucose and carbohydrate units per date):"
      einheiten_dump "$dir/system/einheit.dbf" 'True' datum time bz be chol
    fi
    if [ -f "$dir/system/einheitdef.dbf" ]; then
      echo "  system\\einheitdef: $("$bin/dbftool" dump "$dir/system/einheitdef.dbf" | wc -l) rows; those of the clinic's own dates:"
      einheiten_dump "$dir/system/einheitdef.dbf" 'v["DATUM"] != "1901-01-01" and v["PARAM"] in ("bz","be","chol","choltyp","chol_xdl","chol_hdl","chol_ldl","tg","thrombo","hba1c","urin_album","ua_acr","ua_konz","c_pep")' \
        datum param einheit stellen signatur
    else
      echo "  (no system\\einheitdef)"
    fi
    echo "  system\\hl7ident (urine albumin and segment rows):"
    einheiten_dump "$dir/system/hl7ident.dbf" 'v["NOX_IDENT"] in ("urin_album","ua_konz","ua_samm","ua_acr") or v.get("KENNART","").lower()=="pv1"' \
      nox_ident lab_ident kennart
    echo "  system\\gr_profile_graf (urine albumin curve):"
    einheiten_dump "$dir/system/gr_profile_graf.dbf" 'v["FELDNAME"] == "urin_album"' gp_id schluessel feldname

    # One visit with an inpatient C-peptide value, chosen before the update.
    visit="$snap/einheiten.$(basename "$dir")"
    if [ "$phase" = before ] && [ -f "$dir/stat1.dbf" ]; then
      "$bin/dbftool" dump "$dir/stat1.dbf" | python3 -c '
import json, sys
for line in sys.stdin:
    v = json.loads(line)["values"]
    print(int(v["PAT_NR"]), v["AUF_DAT"]); break' > "$visit"
    fi
    [ -s "$visit" ] || continue
    read -r pat dat < "$visit"
    echo "  patient $pat, visit of $dat:"
    echo "   verlauf:"
    einheiten_dump "$dir/verlauf.dbf" "int(v[\"PAT_NR\"]) == $pat and v[\"AUF_DAT\"] == \"$dat\"" \
      art chol chol_xdl chol_hdl chol_ldl tg c_pep
    echo "   stat1:"
    einheiten_dump "$dir/stat1.dbf" "int(v[\"PAT_NR\"]) == $pat and v[\"AUF_DAT\"] == \"$dat\"" c_pep
    echo "   ualbumin (urine albumin examinations of the patient):"
    einheiten_dump "$dir/ualbumin.dbf" "int(v[\"PAT_NR\"]) == $pat" auf_dat urin_album ua_konz ua_samm ua_acr
  done
}

einheiten_zeigen
