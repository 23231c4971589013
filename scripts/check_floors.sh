#!/usr/bin/env bash
# Lists every include in src/ that reaches a floor above its own file's floor
# (cmake/floors.txt), as "file:line: <floor> includes <header> (<floor>)", and
# ends with the count. Exits 1 when there is any.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/src"
grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' . |
awk -v floors="$root/cmake/floors.txt" '
BEGIN {
    n = 0
    while ((getline line < floors) > 0) {
        if (line ~ /^[[:space:]]*(#|$)/) continue
        k = split(line, f, /[[:space:]]+/)
        for (i = 2; i <= k; ++i) { dir[f[i]] = n; name[n] = f[1] }
        ++n
    }
    top = n  # files outside every floor (the process entry) sit above them all
}
function floor_of(path,    d, best, bestlen) {
    best = -1; bestlen = 0
    for (d in dir)
        if (index(path, d "/") == 1 && length(d) > bestlen) { best = dir[d]; bestlen = length(d) }
    return best
}
{
    split($0, part, ":")
    file = substr(part[1], 3); lineno = part[2]
    header = $0; sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
    from = floor_of(file); if (from < 0) from = top
    to = floor_of(header)
    if (to > from) {
        printf "%s:%s: %s includes %s (%s)\n", "src/" file, lineno, name[from], header, name[to]
        ++bad
    }
}
END {
    printf "%d upward includes\n", bad + 0
    exit bad > 0
}'
