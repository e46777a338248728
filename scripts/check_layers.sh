#!/usr/bin/env bash
# Every include between the folders of src/ must point to a lower layer:
#   platform < xbase < server < basis < prozeduren < klassen < einstieg
# Prints each include that points up or sideways into a higher layer and
# exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"
rank() {
  case "$1" in
    platform) echo 0 ;; xbase) echo 1 ;; server) echo 2 ;; basis) echo 3 ;;
    prozeduren) echo 4 ;; klassen) echo 5 ;; einstieg) echo 6 ;; *) echo -1 ;;
  esac
}
bad=0
while IFS= read -r line; do
  file=${line%%:*}
  target=$(printf '%s' "$line" | sed -n 's/.*#include "\([^/"]*\)\/.*/\1/p')
  [ -n "$target" ] || continue
  from=$(rank "${file%%/*}")
  to=$(rank "$target")
  if [ "$to" -lt 0 ] || [ "$to" -gt "$from" ]; then
    echo "upward include: $line"
    bad=1
  fi
done < <(grep -rn '#include "' --include='*.h' --include='*.cpp' .  | sed 's|^\./||')
[ "$bad" -eq 0 ] && echo "every include of src/ points to its own or a lower layer"
exit "$bad"
