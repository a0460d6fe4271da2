#!/usr/bin/env bash
# Fails when a file under src/ includes a folder of src/ above its own, so that
# includes only point down:
#   programs (host, xls_reader, word_templates) → app → features → services
#   → data → shared → platform; the libraries loaded on first use (modules)
#   sit above the features and services whose interfaces they implement
# A file may include its own top folder. A new top folder of src/ must be given
# its place below before anything in it is accepted.
set -euo pipefail
cd "$(dirname "$0")/.."

# The top folders of src/ each one may include, besides itself.
declare -A allowed=(
  [host]="app features services data shared platform"
  [xls_reader]="app features services data shared platform"
  [word_templates]="app features services data shared platform"
  [app]="features services data shared platform"
  [features]="services data shared platform"
  [modules]="features services data shared platform"
  [services]="data shared platform"
  [data]="shared platform"
  [shared]="platform"
  [platform]=""
)

status=0
for dir in src/*/; do
  top=$(basename "$dir")
  if [[ ! -v allowed[$top] ]]; then
    echo "src/$top/: folder without a place in the layers (scripts/check-layers.sh)"
    status=1
  fi
done

# One pass over every include of a top folder: file:line:#include "top/..."
allowed_list=$(for top in "${!allowed[@]}"; do echo "$top ${allowed[$top]}"; done)
if ! { grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' src || true; } |
  awk -v allowed_list="$allowed_list" -v tops="$(ls src)" '
    BEGIN {
      n = split(allowed_list, rows, "\n")
      for (i = 1; i <= n; i++) { k = split(rows[i], w, " "); for (j = 2; j <= k; j++) ok[w[1], w[j]] = 1; known[w[1]] = 1 }
      m = split(tops, t, "\n"); for (i = 1; i <= m; i++) folder[t[i]] = 1
    }
    {
      split($0, parts, ":"); file = parts[1]; line = parts[2]
      split(file, path, "/"); top = path[2]
      inc = $0; sub(/^[^"]*"/, "", inc); target = inc; sub(/\/.*/, "", target)
      if (!(target in folder) || target == top || !(top in known) || ((top, target) in ok)) next
      printf "%s:%s: %s includes %s, a layer above it: \"%s\n", file, line, top, target, inc
      bad = 1
    }
    END { exit bad }'; then
  status=1
fi

if [[ $status -eq 0 ]]; then
  echo "layers: every include of src/ points down"
fi
exit $status
