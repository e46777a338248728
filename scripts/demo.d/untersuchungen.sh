# Examinations, medication and photos: for the first patient of every data
# directory the visit fields of the old forms and the examination and
# medication records the update derives from them, and the photo folders
# with the photo records and the foot examinations' links.

# The records of one patient ("*": the first 6 records of the table), the
# fields given that hold a value.
untersuchungen_satz() {   # table pat_nr fields...
  local table=$1 pat=$2; shift 2
  [ -f "$table" ] || { echo "    (no $(basename "$table"))"; return; }
  "$bin/dbftool" dump "$table" 2>/dev/null | python3 -c '
import json, sys
pat, fields = sys.argv[1], [f.upper() for f in sys.argv[2:]]
shown_any = False
count = 0
for line in sys.stdin:
    rec = json.loads(line)
    vals = rec["values"]
    if pat != "*" and str(vals.get("PAT_NR", "")).strip() != pat:
        continue
    count += 1
    if pat == "*" and count > 6:
        continue
    shown = ["%s=%s" % (f.lower(), str(vals[f]).strip()) for f in fields
             if f in vals and str(vals[f]).strip() not in ("", "None", "False", "0")]
    print("    " + ("*" if rec["deleted"] else " ") + ("  ".join(shown) or "(all these fields empty or 0)"))
    shown_any = True
if not shown_any:
    print("    (none, or the table is encrypted)")
elif count > 6 and pat == "*":
    print("     ... %d records in all" % count)
' "$pat" "$@"
}

untersuchungen_zeigen() {
  local dir name pat
  for dir in "$inst"/daten "$inst"/daten/*/; do
    dir=${dir%/}
    [ -f "$dir/diabetik.dbf" ] || continue
    name=${dir#"$inst"/}
    # The first patient, from the first table that is not encrypted.
    pat=""
    for t in diabetik verlauf fotodoku schulung; do
      pat=$("$bin/dbftool" dump "$dir/$t.dbf" 2>/dev/null | head -n 1 \
            | python3 -c 'import json,sys; print(json.loads(sys.stdin.read())["values"]["PAT_NR"])' 2>/dev/null) && break
    done
    say "Examinations and medication of patient $pat ($phase the update): $name"
    echo "  visits (verlauf):"
    untersuchungen_satz "$dir/verlauf.dbf" "$pat" auf_dat art signatur aug_dat blind_dat aug_dia_l aug_dia_r med_repa med_glin med_insuff
    echo "  eye findings (augenbef):"
    untersuchungen_satz "$dir/augenbef.dbf" "$pat" auf_dat aug_dat blind_dat aug_dia_l aug_dia_r
    echo "  trainings (schulung):"
    untersuchungen_satz "$dir/schulung.dbf" "$pat" auf_dat schuldat sch_nicht kurs
    echo "  medication (medikat):"
    untersuchungen_satz "$dir/medikat.dbf" "$pat" auf_dat praep lip_chol lip_statin gli_repa med_bish ins_sonst
    echo "  pregnancies (aktschw):"
    untersuchungen_satz "$dir/aktschw.dbf" "$pat" auf_dat g_woche geburtsgew fehlgeburt f_woche schw_ende
    echo "  coping, brain, heart, neuropathy, psychosocial, co-care, inclusion:"
    untersuchungen_satz "$dir/coping.dbf" "$pat" auf_dat cop_dat coping who5_ges
    untersuchungen_satz "$dir/gehirn.dbf" "$pat" zent_tiadt tia_fuzz zent_insdt insul_fuzz
    untersuchungen_satz "$dir/herz.dbf" "$pat" ergo_maxrr ergo_sysrr ergo_diarr ergo_rrsys ergo_rrdia ergo_puls
    untersuchungen_satz "$dir/neuropat.dbf" "$pat" nss_loka nss_fuss nss_unts nss_and
    untersuchungen_satz "$dir/psychsoz.dbf" "$pat" substanz
    untersuchungen_satz "$dir/mitbetr.dbf" "$pat" therapie dauerbetr start startfuz ende endefuz team_s team_b team_a richt_s richt_b richt_a
    untersuchungen_satz "$dir/inklusion.dbf" "$pat" auf_dat signatur grad_behin

    say "Photos ($phase the update): $name"
    for sub in foto fotos; do
      if [ -d "$dir/$sub" ]; then
        echo "  $sub\\: $(cd "$dir/$sub" && find . -type f | wc -l) files: $(cd "$dir/$sub" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | head -n 6 | tr '\n' ' ')..."
      else
        echo "  $sub\\: (no folder)"
      fi
    done
    echo "  old photo records (fotodoku):"
    untersuchungen_satz "$dir/fotodoku.dbf" "*" pat_nr auf_dat foto_pfad foto_name
    echo "  photo records (fotos):"
    untersuchungen_satz "$dir/fotos.dbf" "*" foto_id pat_nr auf_dat foto_pfad foto_name art
    echo "  foot examinations naming pictures (fussdoku):"
    "$bin/dbftool" dump "$dir/fussdoku.dbf" 2>/dev/null | grep -i '"PFAD_RE":"[^ "]' | head -n 4 > "$snap/fuss.json" || true
    if [ -s "$snap/fuss.json" ]; then
      python3 -c '
import json, sys
for line in open(sys.argv[1]):
    v = json.loads(line)["values"]
    print("     pat_nr=%s  pfad_re=%s -> %s  pfad_li=%s -> %s" % (v["PAT_NR"], v["PFAD_RE"].strip(),
          v.get("FOTOIDRE") or "-", v["PFAD_LI"].strip(), v.get("FOTOIDLI") or "-"))
' "$snap/fuss.json"
    else
      echo "    (none)"
    fi
    echo "  maxfoto: $("$bin/dbftool" dump "$dir/system/maxpat.dbf" 2>/dev/null | head -n 1 | python3 -c 'import json,sys; print(json.loads(sys.stdin.read())["values"].get("MAXFOTO", "(no field)"))')"
  done
}

untersuchungen_zeigen
