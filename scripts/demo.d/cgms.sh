# Sensor data: the legacy reading table of all patients, the folder cgms\
# with one table per patient and the mapping cgmszuord, and for one patient
# the evaluation record and the readings outside the measuring range.

cgms_zeigen() {
  local dir name
  for dir in "$inst"/daten "$inst"/daten/*/; do
    dir=${dir%/}
    [ -f "$dir/system/diction.dbf" ] || continue
    name=${dir#"$inst"/}
    say "Sensor data ($phase the update): $name"
    /usr/bin/python3 - "$dir" 2>/dev/null <<'PY' || echo "    (not readable: still encrypted before the update?)"
import dbf, glob, os, sys
d = sys.argv[1]

def table(p):
    t = dbf.Table(p, codepage="cp1252")
    t.open()
    return t

legacy = os.path.join(d, "cgmsmesswert.dbf")
if os.path.exists(legacy):
    t = table(legacy)
    pats = set(int(r.pat_nr) for r in t if not dbf.is_deleted(r))
    print("  legacy cgmsmesswert.dbf: %d readings of %d patients" % (len(t), len(pats)))
    t.close()
else:
    print("  legacy cgmsmesswert.dbf: gone")
files = sorted(glob.glob(os.path.join(d, "cgms", "*.dbf")))
print("  cgms\\: %d per-patient tables %s" % (len(files), " ".join(os.path.basename(f) for f in files[:4]) + (" ..." if len(files) > 4 else "")))
zuord = os.path.join(d, "cgmszuord.dbf")
if os.path.exists(zuord):
    z = table(zuord)
    rows = [(int(r.pat_nr), r.dateiname.strip()) for r in z if not dbf.is_deleted(r)]
    z.close()
    total = 0
    for pat, name in rows:
        p = os.path.join(d, "cgms", name + ".dbf")
        if os.path.exists(p):
            t = table(p); total += len([r for r in t if not dbf.is_deleted(r)]); t.close()
    print("  cgmszuord: %d patients, %d readings in their tables" % (len(rows), total))
    if rows:
        pat, name = rows[0]
        t = table(os.path.join(d, "cgms", name + ".dbf"))
        werte = [int(r.wert) for r in t if not dbf.is_deleted(r)]
        print("    pat %d (%s): fields %s" % (pat, name, ", ".join(f.lower() for f in t.field_names)))
        print("    readings %d, below range (1 or 39): %d, above range (2001 or 401): %d" % (
            len(werte), sum(w in (1, 39) for w in werte), sum(w in (2001, 401) for w in werte)))
        t.close()
c = os.path.join(d, "cgms.dbf")
if os.path.exists(c):
    t = table(c)
    for r in [r for r in t if not dbf.is_deleted(r)][:2]:
        print("  evaluation pat %d %s: tir=%s below=%s far below=%s -> not far below=%r above=%r, mean=%s, %s / %s" % (
            int(r.pat_nr), r.auf_dat, r.tir.strip(), r.nied_gluk.strip(), r.snied_gluk.strip(), r.znied_gl.strip(),
            r.hoch_gl.strip(), r.mittelwert, r.indikation.strip(), r.geraet.strip()))
    t.close()
PY
  done
}

cgms_zeigen
