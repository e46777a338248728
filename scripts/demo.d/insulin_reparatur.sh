# Insulin therapy repairs: for the first clinic, the visit sides whose kind
# code faulty program versions set to "0" and their therapy rows (restored
# from the backups in data_old), the therapy rows with patient numbers above
# 600000 (repaired where exactly one patient fits), and the pump technique
# fields per side, before and after the update.

insulin_reparatur_dir() {
  find "$inst/daten" -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | while read -r d; do
    [ -f "$d/system/diction.dbf" ] && [ -f "$d/ict.dbf" ] && { echo "$d"; break; }; done
}

insulin_reparatur_zeigen() {
  local dir visits
  dir=$(insulin_reparatur_dir)
  [ -n "$dir" ] || return 0
  say "Insulin therapy repairs ($phase the update): ${dir#"$inst"/}"
  if [ "$phase" = before ]; then
    echo "  backups in data_old that may hold lost therapy rows:"
    local sig
    sig=$(basename "$dir" | tr '[:upper:]' '[:lower:]')
    (cd "$inst/data_old" && ls -l --time-style=+%Y-%m-%d ./fnox_"$sig"_*.zip ./noxbackup_"$sig"_*.zip 2>/dev/null |
       awk '{print "    " $6 "  " $7}' | sed 's|\./||')
  fi
  # verlauf of the older release is encrypted: insulin.sh's decrypted copy serves.
  visits=$dir/verlauf.dbf
  if ! "$bin/dbftool" structure "$visits" >/dev/null 2>&1; then
    visits=$(insulin_verlauf "$dir" 2>/dev/null) || visits=""
  fi
  for t in verlauf ict pumpe freiins aenderng minimalins; do
    if [ "$t" = verlauf ]; then
      [ -n "$visits" ] && "$bin/dbftool" dump "$visits" | sed "s/^/$t\t/"
    else
      "$bin/dbftool" dump "$dir/$t.dbf" 2>/dev/null | sed "s/^/$t\t/"
    fi
  done | python3 -c '
import collections, json, sys
tables = collections.defaultdict(list)
for line in sys.stdin:
    t, rec = line.split("\t", 1)
    r = json.loads(rec)
    if not r["deleted"]: tables[t].append(r["values"])
def s(v): return str(v if v is not None else "").strip()
def num(v):
    if isinstance(v, bool): return "j" if v else "n"
    try: return int(float(v)) if float(v) == int(float(v)) else float(v)
    except (TypeError, ValueError): return v
lost = ("2025-04-07", "2025-05-12")
first = min((int(num(v["PAT_NR"])) for v in tables["aenderng"] if s(v.get("VERSION")) in ("7.50.098", "7.51.000") and s(v.get("AUF_DAT"))[:10] in lost), default=None)
if first is None:
    print("  (no visits of faulty versions)"); sys.exit(0)
print("  patient %d, visits whose kinds faulty versions set to 0 (change log: %s):" % (first,
      ", ".join("%s %s was %s (%s)" % (s(v["AUF_DAT"])[:10], s(v["FELDNAME"]).lower(), s(v["ALTERWERT"]), s(v["VERSION"]))
                for v in tables["aenderng"] if int(num(v["PAT_NR"])) == first and s(v.get("FELDNAME")).upper() in ("ART_BIS", "ART_EMP"))))
for day in lost:
    vs = [v for v in tables["verlauf"] if int(num(v["PAT_NR"])) == first and s(v["AUF_DAT"])[:10] == day]
    codes = " ".join("art_bis=%s art_emp=%s" % (s(v.get("ART_BIS")) or "(blank)", s(v.get("ART_EMP")) or "(blank)") for v in vs)
    rows = []
    for t, fields in (("ict", ("EBE_FRB", "DBE_FRB", "TYPA_FRB", "BOLR_B")), ("pumpe", ("EBE_FRE", "BASAL_E", "TYPA_EM", "SUP_E"))):
        for v in tables[t]:
            if int(num(v["PAT_NR"])) == first and s(v["AUF_DAT"])[:10] == day:
                rows.append("%s: %s" % (t, " ".join("%s=%s" % (f.lower(), num(v.get(f))) for f in fields if v.get(f) not in (None, "", 0, False))))
    inj = [v for v in tables["freiins"] if int(num(v["PAT_NR"])) == first and s(v.get("DATUM"))[:10] == day]
    if inj: rows.append("freiins: %d injections (%s)" % (len(inj), ", ".join("%s %s" % (s(v["AUF_DAT"])[11:16], s(v.get("TYPA")) or s(v.get("TYPK"))) for v in inj)))
    print("    %s: %s; %s" % (day, codes or "(no visit)", "; ".join(rows) or "no therapy rows"))
print("  therapy rows with patient numbers above 600000:")
wrong = 0
for t in ("ict", "pumpe", "minimalins", "freiins"):
    for v in tables[t]:
        n = int(num(v["PAT_NR"]))
        day = s(v.get("DATUM") if t == "freiins" else v.get("AUF_DAT"))[:10]
        if n > 600000 or (day in ("2025-07-21", "2025-08-04", "2025-08-25") and n in (first, first + 1)):
            wrong += n > 600000
            log = [a for a in tables["aenderng"] if s(a.get("DATEI")).lower() == t and s(a["AUF_DAT"])[:10] == day]
            tech = " ".join("%s=%s" % (f.lower(), num(v[f])) for f in ("BOLR_B", "BOLR_E") if f in v)
            print("    %s %s %s %s: pat_nr %d%s%s" % (t, day, s(v.get("VORNAME")), s(v.get("NAME")), n,
                  (", change log pat_nr " + ", ".join(str(int(num(a["PAT_NR"]))) for a in log)) if log else "",
                  (", " + tech) if tech else ""))
print("  (%d rows above 600000)" % wrong)
for t in ("pumpe", "ict", "minimalins"):
    rows = tables[t]
    old = sum(1 for v in rows if v.get("BOLRECH") is True)
    b = sum(1 for v in rows if v.get("BOLR_B") is True)
    e = sum(1 for v in rows if v.get("BOLR_E") is True)
    extra = ""
    if t == "pumpe":
        extra = "; sensor-augmented: %d old, %d side b, %d side e; hybrid loop: %d old, %d side b, %d side e" % tuple(
            sum(1 for v in rows if v.get(f) is True) for f in ("SUP", "SUP_B", "SUP_E", "HYBR_CL", "HYBR_B", "HYBR_E"))
    print("  %s technique: bolus calculator %d old field, %d side b, %d side e%s" % (t, old, b, e, extra))
'
}

insulin_reparatur_zeigen
