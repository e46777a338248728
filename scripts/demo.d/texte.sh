# Letters and texts: the letter folder Serienbrief\ (letterhead in intern\,
# the letter templates), the registered templates, the serial letters of
# briefe\ and the text modules, for every data directory.

texte_tabelle() {   # table fields...
  local table=$1; shift
  [ -f "$table" ] || { echo "    (no $(basename "$table"))"; return; }
  "$bin/dbftool" dump "$table" | python3 -c '
import json, sys
fields = [f.upper() for f in sys.argv[1:]]
for line in sys.stdin:
    rec = json.loads(line)
    vals = rec["values"]
    shown = ["%s=%s" % (f.lower(), " / ".join(str(vals.get(f, "")).split("\r\n")).rstrip(" /")[:48]) for f in fields if f in vals]
    print("    " + ("*" if rec["deleted"] else " ") + "  ".join(shown))
' "$@"
}

texte_ordner() {   # folder
  if [ -d "$1" ]; then
    (cd "$1" && find . -type f | LC_ALL=C sort | sed 's|^\./|    |')
  else
    echo "    (no folder)"
  fi
}

texte_zeigen() {
  local dir name
  for dir in "$inst"/daten "$inst"/daten/*/; do
    dir=${dir%/}
    [ -f "$dir/system/diction.dbf" ] || continue
    name=${dir#"$inst"/}
    say "Letters and texts ($phase the update): $name"
    echo "  Serienbrief\\:"
    texte_ordner "$dir/Serienbrief"
    if [ -f "$dir/Serienbrief/intern/briefkopf.xaml" ]; then
      echo "  letterhead in use: $(grep -o 'Bold">[^<]*' "$dir/Serienbrief/intern/briefkopf.xaml" | head -1 | cut -c7-)"
    fi
    echo "  briefe\\:"
    texte_ordner "$dir/briefe"
    echo "  registered templates (system\\nox_docvorlagen):"
    texte_tabelle "$dir/system/nox_docvorlagen.dbf" vrl_id vrlpfad reihfolg zielprog
    [ -f "$dir/arztbrief/nox_docvorlagen.dbf" ] && echo "    (the table still lies in arztbrief\\)"
    echo "  serial letters (system\\serienbriefe):"
    texte_tabelle "$dir/system/serienbriefe.dbf" sb_id bezeich inhalt
    echo "  text modules (system\\textbau):"
    texte_tabelle "$dir/system/textbau.dbf" tb_id baustein kontext
    echo "  umlaut replacements of the xDT export (system\\umlaute):"
    texte_tabelle "$dir/system/umlaute.dbf" feldname art sonzeich | grep -i "art=xdt" || echo "    (none)"
  done
}

texte_zeigen
