#!/usr/bin/env bash
# Lists every include in src/ that reaches a floor above its own file's floor
# (cmake/floors.txt), as "file:line: <floor> includes <header> (<floor>)", every
# include of the audio library (zzal/) from outside it and runner/audio, the
# runner's one door into it, as "... (only runner/audio reaches zzal)", and
# every include that climbs with "..", which would pass a floor's include root
# by a relative path, as "file:line: <floor> includes <header> (climbs with ..)".
# Given a build folder, also lists every symbol a floor's library uses that only
# a higher floor defines (a call that reaches up without an include). Ends with
# the counts; exits 1 when there is any. KORVANE_SOURCE_ROOT names another
# source tree to check (the script's own test uses it).
set -euo pipefail
root="${KORVANE_SOURCE_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}"
build="${1:-}"
floors="$root/cmake/floors.txt"

includes=$(cd "$root/src" &&
grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' . |
awk -v floors="$floors" '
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
    if (header ~ /(^|\/)\.\.(\/|$)/) {
        printf "src/%s:%s: %s includes %s (climbs with ..)\n", file, lineno, from < top ? name[from] : "entry", header
        next
    }
    if (header ~ /^zzal\// && file !~ /^(zzal|runner\/audio)\//) {
        printf "src/%s:%s: %s includes %s (only runner/audio reaches zzal)\n", file, lineno, from < top ? name[from] : "entry", header
        next
    }
    to = floor_of(header)
    if (to > from) printf "src/%s:%s: %s includes %s (%s)\n", file, lineno, name[from], header, name[to]
}')
[ -n "$includes" ] && echo "$includes"
bad_includes=$(printf '%s' "$includes" | grep -c . || true)
echo "$bad_includes upward includes"

bad_symbols=0
if [ -n "$build" ]; then
    # The library of each floor, lowest first.
    names=(); libs=()
    while read -r floor first _; do
        case "$floor" in ''|'#'*) continue ;; esac
        case "$first" in
            runner/*) lib="$build/src/runner/libkorvane_$floor.a" ;;
            *) lib="$build/src/$first/lib$floor.a" ;;
        esac
        names+=("$floor"); libs+=("$lib")
    done < "$floors"
    tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
    : > "$tmp/below"
    for i in "${!names[@]}"; do
        nm -g --defined-only "${libs[$i]}" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u > "$tmp/def.$i"
    done
    for i in "${!names[@]}"; do
        sort -u "$tmp/below" "$tmp/def.$i" -o "$tmp/below"
        nm -u "${libs[$i]}" 2>/dev/null | awk '{ print $NF }' | sort -u | comm -23 - "$tmp/below" > "$tmp/missing"
        for j in "${!names[@]}"; do
            [ "$j" -le "$i" ] && continue
            while read -r symbol; do
                echo "${names[$i]} uses $(echo "$symbol" | c++filt) (${names[$j]})"
                bad_symbols=$((bad_symbols + 1))
            done < <(comm -12 "$tmp/missing" "$tmp/def.$j")
        done
    done
    echo "$bad_symbols upward symbols"
fi
[ "$bad_includes" -eq 0 ] && [ "$bad_symbols" -eq 0 ]
