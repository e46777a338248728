# User-defined forms and structure quality: the form files at the top level
# and in em\, the old definitions (em_formpara, em_formfelder) before the
# update, the converted ones (forms, tabs, elements) after it, one
# patient's form record, and the structure-quality records of struktur
# beside strukerw, for every data directory.

masken_tabelle() {   # [-n LIMIT] table fields...
  local limit=0
  [ "$1" = -n ] && { limit=$2; shift 2; }
  local table=$1; shift
  [ -f "$table" ] || { echo "    (no $(basename "$table"))"; return; }
  "$bin/dbftool" dump "$table" | python3 -c '
import json, sys
limit, fields = int(sys.argv[1]), [f.upper() for f in sys.argv[2:]]
lines = sys.stdin.readlines()
for n, line in enumerate(lines):
    if limit and n == limit:
        print("    \u2026 and %d more" % (len(lines) - limit))
        break
    rec = json.loads(line)
    vals = {k.upper(): v for k, v in rec["values"].items()}
    shown = ["%s=%s" % (f.lower(), " / ".join(str(vals[f]).split("\r\n")).strip()[:40]) for f in fields if f in vals]
    print("    " + ("*" if rec["deleted"] else " ") + "  ".join(shown))
' "$limit" "$@"
}

masken_dateien() {   # tables...: each with its record count and its memo and index files
  local f shown=0
  for f in "$@"; do
    [ -f "$f" ] || continue
    shown=1
    echo "    $(basename "$f")  $("$bin/dbftool" dump "$f" | wc -l) records$(for e in fpt cdx; do
      [ -f "${f%.dbf}.$e" ] && printf ' +.%s' "$e"; done)"
  done
  [ "$shown" = 1 ] || echo "    (none)"
}

masken_feld() {   # table field: the field's line of the structure
  "$bin/dbftool" structure "$1" 2>/dev/null | grep -i "^ *$2 " | sed 's/ *offset [0-9]*$//; s/^ */    /'
}

masken_zeigen() {
  local dir name tabelle
  for dir in "$inst"/daten "$inst"/daten/*/; do
    dir=${dir%/}
    [ -f "$dir/system/diction.dbf" ] || continue
    [ -f "$dir/em_formpara.dbf" ] || [ -f "$dir/system/em_formpara.dbf" ] || continue
    name=${dir#"$inst"/}
    say "User-defined forms ($phase the update): $name"
    echo "  form files at the top level:"
    masken_dateien "$dir"/em_formpara.dbf "$dir"/em_formfelder.dbf "$dir"/ernaehr.dbf "$dir"/sportpro.dbf
    echo "  em\\:"
    masken_dateien "$dir"/em/*.dbf
    if [ "$phase" = before ]; then
      echo "  old forms (em_formpara):"
      masken_tabelle "$dir/em_formpara.dbf" db name
      echo "  old controls (em_formfelder, pixel positions on pages):"
      masken_tabelle "$dir/em_formfelder.dbf" tabelle klasse feldname pageno posleft postop addinfo
    else
      echo "  forms (system\\em_tabdef):"
      masken_tabelle "$dir/system/em_tabdef.dbf" em_id em_tab_nam beschrift
      echo "  tabs (system\\em_reiterdef, grids of columns x rows):"
      masken_tabelle "$dir/system/em_reiterdef.dbf" emr_id em_id reihfolg beschrift spalten zeilen
      echo "  elements (system\\em_element):"
      masken_tabelle -n 14 "$dir/system/em_element.dbf" eme_id em_id reit_id feldname klasse spalte zeile vk nk \
        opt_einh opt_rechn
    fi
    tabelle=$dir/ernaehr.dbf
    [ -f "$tabelle" ] || tabelle=$dir/em/ernaehr.dbf
    if [ -f "$tabelle" ]; then
      echo "  ${tabelle#"$dir"/}: the calculated field and the first patient's record:"
      masken_feld "$tabelle" bmi_rech
      masken_tabelle -n 1 "$tabelle" pat_nr auf_dat name bmi_rech signatur
    fi
    echo "  structure quality (struktur; strukerw beside it):"
    masken_tabelle "$dir/struktur.dbf" auf_dat institut anerk_erw anerk_spp psych_a diab_ass_a signatur tel24 rechtgrdl
    if [ "$phase" = before ]; then
      echo "  adult-care structure quality (strukerw, anerk_typ1 goes to anerk_erw):"
      masken_tabelle "$dir/strukerw.dbf" auf_dat institut anerk_typ1 anerk_spp psych_a diab_ass_a signatur tel24 rechtgrdl
    fi
  done
}

masken_zeigen
