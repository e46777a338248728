# Doctors and relatives: for each data directory the doctor columns of the
# first patients that name one, the doctors, links and attending doctors
# built from them, and siblings whose parents were entered once for both
# (old table verwandt, then relatives, links and history).

personen_zeigen() {
  local dir name
  for dir in "$inst"/daten "$inst"/daten/*/; do
    dir=${dir%/}
    [ -f "$dir/system/diction.dbf" ] || continue
    name=${dir#"$inst"/}
    say "Doctors and relatives ($phase the update): $name"
    /usr/bin/python3 - "$dir" "$phase" 2>/dev/null <<'PY' || echo "    (not readable: still encrypted before the update?)"
import dbf, os, sys
d, phase = sys.argv[1], sys.argv[2]

def rows(name):
    p = os.path.join(d, name + ".dbf")
    if not os.path.exists(p):
        return None
    t = dbf.Table(p, codepage="cp1252")
    t.open()
    out = [r for r in t if not dbf.is_deleted(r)]
    names = [f.lower() for f in t.field_names]
    res = [{f: r[f] for f in names} for r in out]
    t.close()
    return res

def s(v):
    return v.strip() if isinstance(v, str) else ("" if v is None else str(v).rstrip("0").rstrip(".") if isinstance(v, float) else str(v))

pats = rows("diabetik") or []
shown = [p for p in pats if s(p.get("karzt1", "")) or s(p.get("karzt2", ""))][:3]
print("  doctor columns of the patients (diabetik):")
for p in shown:
    for n in "12":
        if s(p.get("karzt" + n, "")):
            print("    pat %s doctor %s: title=%r name=%s street=%s plz=%r city=%r phone=%s" % (
                s(p["pat_nr"]), n, s(p["katitel" + n]), s(p["karzt" + n]), s(p["kastrasse" + n]),
                s(p["kaplz" + n]), s(p["kaort" + n]), s(p["katel" + n])))
    if s(p.get("betrarzt", "")):
        print("    pat %s attending doctor: %s (ba_id %s)" % (s(p["pat_nr"]), s(p["betrarzt"]), s(p.get("ba_id", ""))))
aerzte = rows("nox_arzt") or []
stamm = rows("nox_arzt_stamm") or []
print("  doctor table nox_arzt: %d doctors, nox_arzt_stamm: %d links" % (len(aerzte), len(stamm)))
for p in shown:
    ids = [s(l["a_id"]) for l in stamm if s(l["pat_nr"]) == s(p["pat_nr"])]
    for a in aerzte:
        if s(a["a_id"]) in ids:
            print("    pat %s -> doctor %s: anrede=%r titel=%r name=%s plz=%r city=%s phone=%s" % (
                s(p["pat_nr"]), s(a["a_id"]), s(a.get("a_anrede", "")), s(a.get("a_titel", "")),
                s(a.get("a_nname", "")), s(a.get("a_plz", "")), s(a.get("a_ort", "")), s(a.get("a_tel", ""))))
betr = rows("betr_arzt")
if betr is not None:
    print("  attending doctors betr_arzt: " + ", ".join("%s=%s" % (s(b["ba_id"]), s(b["ba_name"])) for b in betr))
maxpat = rows("system/maxpat") or [{}]
print("  counters: maxarzt=%s maxba=%s maxverw=%s" % tuple(s(maxpat[0].get(k, "")) for k in ("maxarzt", "maxba", "maxverw")))

alt = rows("verwandt") or []
geschwister = [v for v in alt if v.get("pat_nr_2") and int(v["pat_nr_2"]) > 0][:2]
print("  old relatives table verwandt: %d entries; siblings' parents:" % len(alt))
for v in geschwister:
    print("    pat %s and %s: %s %s, %s (name fields: %s %s)" % (s(v["pat_nr"]), s(v["pat_nr_2"]), s(v["ver_vornam"]),
          s(v["ver_name"]), s(v["ver_relat"]), s(v["vorname"]), s(v["name"])))
vs, dv, vv = rows("verw_stamm"), rows("diab_verw"), rows("verw_verlauf")
if vs is not None and dv is not None:
    print("  relatives verw_stamm: %d, links diab_verw: %d, history verw_verlauf: %d" % (len(vs), len(dv), len(vv or [])))
    for v in geschwister:
        for pat in (s(v["pat_nr"]), s(v["pat_nr_2"])):
            for l in dv:
                if s(l["pat_nr"]) != pat or l["intern"]:
                    continue
                r = [x for x in vs if s(x["verw_nr"]) == s(l["verw_nr"])]
                if r:
                    print("    pat %s -> relative %s: %s %s (%s), born %s, type %r" % (pat, s(l["verw_nr"]),
                          s(r[0]["ver_vornam"]), s(r[0]["ver_name"]), s(l["beziehung"]), r[0]["geb_dat"], s(r[0]["diab_typ"])))
PY
  done
}

personen_zeigen
