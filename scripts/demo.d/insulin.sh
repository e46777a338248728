# Insulin therapy: for the first clinic, one visit of each therapy-kind code
# of side b (2 to 6, 1, 0, 9, blank), its kind codes, injection counts and
# summary fields of both sides, before and after the update. The visits are
# chosen before the update and shown again afterwards; the older release
# keeps verlauf encrypted, so the "before" view reads a decrypted copy.

insulin_verlauf() {   # data directory -> path of a readable verlauf.dbf
  local table=$1/verlauf.dbf
  if "$bin/dbftool" structure "$table" >/dev/null 2>&1; then echo "$table"; return; fi
  have dbfenc || return 1
  local key
  key=$(sed -n 's/^tabelle *= *//p' "$inst/noxupdate.ini" | python3 -c \
        'import sys; print("".join(chr(int(c)) for c in sys.stdin.read().strip().split(",")))') || return 1
  mkdir -p "$snap/insulin"
  cp "$table" "$snap/insulin/verlauf.dbf"
  [ -f "$1/verlauf.fpt" ] && cp "$1/verlauf.fpt" "$snap/insulin/verlauf.fpt"
  "$bin/dbfenc" "$snap/insulin/verlauf.dbf" "$key" 0 >/dev/null 2>&1 || return 1
  echo "$snap/insulin/verlauf.dbf"
}

insulin_zeigen() {
  local dir table
  dir=$(find "$inst/daten" -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | while read -r d; do
          [ -f "$d/system/diction.dbf" ] && [ -f "$d/verlauf.dbf" ] && { echo "$d"; break; }; done)
  [ -n "$dir" ] || return 0
  table=$(insulin_verlauf "$dir") || { echo "  (verlauf of $dir cannot be read)"; return 0; }
  say "Insulin therapy ($phase the update): visits of ${dir#"$inst"/}, one per kind code of side b"
  "$bin/dbftool" dump "$table" | python3 -c '
import json, sys
phase, keyfile = sys.argv[1], sys.argv[2]
shown = ["ART_BIS", "ART_EMP", "ANZ_INJB", "ANZ_INJE",
         "K_A_S2", "K_A_L2", "K_A_S3", "K_A_S4", "K_A_L4", "K_A_S5", "K_A_L5", "ALTK_MORG", "TYPK_MORG",
         "ALTK_ABEND", "TYPK_SPAT", "B_BE07", "B_GES_KAL", "K_A_KFA", "PRAEP", "PUMPE", "WI_A_B",
         "EMTH_S_MO", "EMTH_L_MO", "EMTH_S_AB", "EMTH_S_SP", "ALTE_MORG", "TYPE_MORG", "E_PRAEP", "EMTH_PEN",
         "NOINSULIN", "NOINSULINE"]
recs = [json.loads(l) for l in sys.stdin]
key = lambda v: "%s %s" % (v.get("PAT_NR"), v.get("AUF_DAT"))
if phase == "before":
    # A blank code is shown twice: a visit without insulin, and one of an
    # insulin patient (pen field filled) whose data sit in a kind table.
    wanted, seen = [], set()
    for r in recs:
        v = r["values"]
        code = str(v.get("ART_BIS", "")).strip()
        if code == "": code = "blank, insulin" if str(v.get("BISH_PEN", "")).strip() else "blank"
        if r["deleted"] or code in seen or code not in ("2", "3", "4", "5", "6", "1", "0", "9", "blank", "blank, insulin"):
            continue
        seen.add(code)
        wanted.append(key(v))
    open(keyfile, "w").write("\n".join(wanted))
wanted = open(keyfile).read().split("\n")
by_key = {key(r["values"]): r["values"] for r in recs if not r["deleted"]}
for k in wanted:
    v = by_key.get(k)
    if v is None:
        print("  visit %s: not found" % k)
        continue
    vals = []
    for f in shown:
        x = v.get(f, "")
        if isinstance(x, float) and x == int(x): x = int(x)
        x = str(x).strip()
        if f.startswith(("ART_", "ANZ_")): vals.append("%s=%s" % (f.lower(), x if x else "(blank)"))
        elif x not in ("", "0", "False"): vals.append("%s=%s" % (f.lower(), x))
    print("  patient %s, visit %s:" % tuple(k.split(" ", 1)))
    print("    " + " ".join(vals[:12]))
    if len(vals) > 12: print("    " + " ".join(vals[12:]))
' "$phase" "$snap/insulin.keys"
}

# The pump and intensified rows: how many have grams per insulin unit, the
# preparation names of an automated delivery system, and the interval
# markers of the basal-rate profiles.
insulin_pflege() {
  local dir=$1 table
  for table in pumpe ict; do
    [ -f "$dir/$table.dbf" ] || continue
    "$bin/dbftool" dump "$dir/$table.dbf" | python3 -c '
import json, sys
recs = [json.loads(l)["values"] for l in sys.stdin]
gkh = [r for r in recs if any(float(r.get(k) or 0) > 0 for k in r if k.startswith("GKH_"))]
print("  %s: %d rows, %d with grams per insulin unit" % (sys.argv[1], len(recs), len(gkh)), end="")
if gkh: print(" (first: %s)" % " ".join("%s=%s" % (k.lower(), gkh[0][k]) for k in sorted(gkh[0]) if k.startswith("GKH_") and float(gkh[0][k] or 0) > 0), end="")
names = sorted({str(r.get(k, "")).strip() for r in recs for k in ("PRAEP_B", "PRAEP_E") if "diabelo" in str(r.get(k, "")).lower()})
print("; delivery system named: %s" % (", ".join(names) or "-"))
' "$table"
  done
  for table in basalb basale; do
    [ -f "$dir/$table.dbf" ] || continue
    "$bin/dbftool" dump "$dir/$table.dbf" | python3 -c '
import collections, json, sys
marks = collections.Counter(str(json.loads(l)["values"].get("INTERVALL") or 0).split(".")[0] for l in sys.stdin)
print("  %s: basal-rate profiles by interval marker: %s" % (sys.argv[1], ", ".join("%s: %d" % kv for kv in sorted(marks.items()))))
' "$table"
  done
}

insulin_zeigen
insulin_pflege "$(find "$inst/daten" -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | while read -r d; do
                   [ -f "$d/system/diction.dbf" ] && [ -f "$d/pumpe.dbf" ] && { echo "$d"; break; }; done)"
