#!/usr/bin/env bash
# Lists every include in src/ that reaches a floor above its own file's floor
# (cmake/floors.txt), as "file:line: <floor> includes <header> (<floor>)", every
# include of the audio library (zzal/) from outside it and runner/audio, the
# runner's one door into it, as "... (only runner/audio reaches zzal)", and
# every include that climbs with "..", which would pass a floor's include root
# by a relative path, as "file:line: <floor> includes <header> (climbs with ..)".
# Given a build folder, also lists every symbol a floor's library uses that only
# a higher floor defines (a call that reaches up without an include). Lists
# every function whose comment says "Main thread only." but whose definition
# does not start with KV_ASSERT(Thread_IsMain()), and every name in backticks on
# the architecture pages that the tree no longer has. Ends with the counts;
# exits 1 when there is any. KORVANE_SOURCE_ROOT names another source tree to
# check (the script's own test uses it).
set -euo pipefail
root="${KORVANE_SOURCE_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}"
build="${1:-}"
floors="$root/cmake/floors.txt"

includes=$(cd "$root/src" &&
{ grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' . || true; } |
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

# A function whose own comment (the // lines right above it) says "Main thread
# only." must start with KV_ASSERT(Thread_IsMain()): its definition in the
# .cpp beside the header (same name), else in any file of the same folder.
# A header whose opening comment says it of the whole module makes every
# function the header declares at file scope an entry point that must start
# with the assert too (found beside it, in its folder, or anywhere), but one
# whose own comment says "unasserted" (a hot path: per value, per vertex), and
# none when the opening comment itself says "unasserted". Functions defined in
# the header itself are its inline helpers, not entry points.
dirs=(); for d in runner kvl; do [ -d "$root/src/$d" ] && dirs+=("$d"); done
unasserted=""
if [ "${#dirs[@]}" -gt 0 ]; then
unasserted=$(cd "$root/src" && find "${dirs[@]}" \( -name '*.h' -o -name '*.cpp' \) | sort | xargs -r awk '
# Prints "DEF file line name asserted" for every function definition (asserted:
# its body starts with KV_ASSERT(... Thread_IsMain() ...)), "DECL file line
# name" for every function whose own comment says "Main thread only." and
# "MDECL file line name" for every entry point of a main-thread module.
# The function a line names: the identifier before its first "(", without its class.
function fname(s,    t) {
    t = s; sub(/\(.*/, "", t); sub(/.*[^A-Za-z0-9_:~]/, "", t); sub(/.*::/, "", t)
    return t
}
# Whether a line starts a function declaration or definition, rather than a
# statement, a call, a macro or a type.
function starts_function(s) {
    if (s ~ /^[[:space:]]*(#|\/\/|\*|[A-Z_0-9]+\()/) return 0
    if (s ~ /^[[:space:]]*(return|if|else|for|while|switch|case|do|catch|throw|delete|new|using|typedef|namespace|template|static_assert|struct|class|enum|union)([^A-Za-z0-9_]|$)/) return 0
    if (s !~ /[A-Za-z_][A-Za-z0-9_:~]*\(/) return 0
    t = s; sub(/\(.*/, "", t)
    if (t ~ /[=.>!|+\/-][[:space:]]*[A-Za-z_0-9:~]*$/ && t !~ /operator/) return 0
    if (t !~ /[A-Za-z_0-9>&\*][[:space:]]+[&\*]*[A-Za-z_~][A-Za-z0-9_:~]*$/ && t !~ /^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*::~?[A-Za-z_][A-Za-z0-9_]*$/) return 0
    return 1
}
# Follows the braces of a line outside comments, strings and the preprocessor:
# a namespace or extern "C" block does not count towards the depth.
function follow_braces(s,    i, c, ns) {
    if (s ~ /^[[:space:]]*#/) return
    gsub(/"([^"\\]|\\.)*"/, "\"\"", s); gsub(/\x27([^\x27\\]|\\.)*\x27/, "0", s); sub(/\/\/.*/, "", s)
    ns = s ~ /^[[:space:]]*(namespace|extern "C")[^;]*\{/
    for (i = 1; i <= length(s); ++i) {
        c = substr(s, i, 1)
        if (c == "{") { kind[++top] = !ns; depth += !ns; ns = 0 }
        else if (c == "}" && top > 0) depth -= kind[top--]
    }
}
FNR == 1 { incomment = 0; said = 0; hot = 0; pend = ""; look = 0
           opening = 1; modtext = ""; modsaid = 0; modhot = 0; depth = 0; top = 0 }
{
    line = $0
    if (opening && line !~ /^[[:space:]]*(\/\/|#[[:space:]]*pragma|$)/) {
        opening = 0
        modsaid = FILENAME ~ /\.h$/ && tolower(modtext) ~ /main thread only/
        modhot = tolower(modtext) ~ /unasserted/
    }
    if (look > 0) {
        if (line ~ /KV_ASSERT\(.*Thread_IsMain\(\)/) { print "DEF\t" FILENAME "\t" defline "\t" defname "\t1"; look = 0 }
        else if (--look == 0) print "DEF\t" FILENAME "\t" defline "\t" defname "\t0"
    }
    if (pend != "") {
        brace = index(line, "{"); semi = index(line, ";")
        if (brace && (!semi || semi > brace)) {
            defname = pend; defline = pendline; pend = ""
            rest = substr(line, brace + 1)
            if (rest ~ /KV_ASSERT\(.*Thread_IsMain\(\)/) print "DEF\t" FILENAME "\t" defline "\t" defname "\t1"
            else if (rest ~ /}/) print "DEF\t" FILENAME "\t" defline "\t" defname "\t0"
            else look = 2
        } else if (semi || ++pendn > 5) pend = ""
    }
    if (line ~ /^[[:space:]]*\/\//) {
        if (!incomment) { incomment = 1; said = 0; hot = 0; text = "" }
        t = line; sub(/^[[:space:]]*\/\/+[[:space:]]*/, "", t); text = text " " t
        if (opening) modtext = modtext " " t
        if (text ~ /Main thread only/) said = 1
        if (text ~ /[Uu]nasserted/) hot = 1
        next
    }
    # A template head keeps the comment above it for the function below.
    if (line ~ /^[[:space:]]*template[[:space:]]*<[^(]*$/) next
    if (starts_function(line)) {
        name = fname(line)
        if (incomment && said) print "DECL\t" FILENAME "\t" FNR "\t" name
        else if (modsaid && !modhot && depth == 0 && !(incomment && hot) && name !~ /^operator/) {
            brace = index(line, "{"); semi = index(line, ";")
            if (!brace || (semi && semi < brace)) print "MDECL\t" FILENAME "\t" FNR "\t" name
        }
        if (pend == "" && look == 0) { pend = name; pendline = FNR; pendn = 0
            brace = index(line, "{"); semi = index(line, ";")
            if (semi && (!brace || semi < brace)) pend = ""
            else if (brace) { defname = pend; defline = FNR; pend = ""
                rest = substr(line, brace + 1)
                if (rest ~ /KV_ASSERT\(.*Thread_IsMain\(\)/) print "DEF\t" FILENAME "\t" defline "\t" defname "\t1"
                else if (rest ~ /}/) print "DEF\t" FILENAME "\t" defline "\t" defname "\t0"
                else look = 2 }
        }
    }
    follow_braces(line)
    incomment = 0; said = 0; hot = 0
}
' | awk -F'\t' '
# Pairs each DECL with the definitions of its name in the file of the same
# stem (the .cpp beside a header), else in its folder; one of them must assert.
function stem(f) { sub(/\.(h|cpp)$/, "", f); return f }
function dir(f) { sub(/\/[^\/]*$/, "", f); return f }
$1 == "DEF" { n = $4; key = stem($2) SUBSEP n; twin[key] += 0; if ($5) twin[key] = 1
              k2 = dir($2) SUBSEP n; indir[k2] += 0; if ($5) indir[k2] = 1
              anywhere[n] += 0; if ($5) anywhere[n] = 1; next }
$1 == "DECL" { d[++nd] = $2 SUBSEP $3 SUBSEP $4 }
$1 == "MDECL" { m[++nm] = $2 SUBSEP $3 SUBSEP $4 }
END {
    for (i = 1; i <= nm; ++i) {
        split(m[i], p, SUBSEP)
        k = stem(p[1]) SUBSEP p[3]; k2 = dir(p[1]) SUBSEP p[3]
        if ((k in twin) ? twin[k] : (k2 in indir) ? indir[k2] : ((p[3] in anywhere) && anywhere[p[3]])) continue
        printf "src/%s:%s: %s is an entry point of a \"Main thread only.\" module but %s\n", p[1], p[2], p[3],
               (k in twin) || (k2 in indir) || (p[3] in anywhere) ? "does not start with KV_ASSERT(Thread_IsMain())" : "no definition was found"
    }
    for (i = 1; i <= nd; ++i) {
        split(d[i], p, SUBSEP)
        k = stem(p[1]) SUBSEP p[3]; k2 = dir(p[1]) SUBSEP p[3]
        if ((k in twin) ? twin[k] : ((k2 in indir) && indir[k2])) continue
        printf "src/%s:%s: %s says \"Main thread only.\" but %s\n", p[1], p[2], p[3],
               (k in twin) || (k2 in indir) ? "does not start with KV_ASSERT(Thread_IsMain())" : "no definition was found beside it"
    }
}
')
fi
[ -n "$unasserted" ] && echo "$unasserted"
bad_asserts=$(printf '%s' "$unasserted" | grep -c . || true)
echo "$bad_asserts main-thread comments without the assert"

# Every name in backticks on the architecture pages (docs/ARCHITECTURE.md,
# docs/floors/*.md) must still be in the tree: a path (it has a "/" or a file
# ending) names a file or folder, whole or by its last parts; any other word
# with a capital letter (a function, type, variable or hook) appears in the
# sources. Patterns ("...", "*", NAME) and build outputs ("build/...") are
# passed over.
stale=""
if [ -f "$root/docs/ARCHITECTURE.md" ]; then
    doctmp=$(mktemp -d)
    (cd "$root" && find . \( -name .git -o -path './build*' \) -prune -o -print | sed 's|^\./||') > "$doctmp/paths"
    (cd "$root" && find src tests bench tools cmake scripts CMakeLists.txt -type f 2>/dev/null |
        LC_ALL=C xargs -r grep -hoE '[A-Za-z_][A-Za-z0-9_]*' 2>/dev/null | LC_ALL=C sort -u || true) > "$doctmp/words"
    pages=(docs/ARCHITECTURE.md); for p in "$root"/docs/floors/*.md; do [ -f "$p" ] && pages+=("docs/floors/${p##*/}"); done
    stale=$(cd "$root" && awk -v paths="$doctmp/paths" -v words="$doctmp/words" '
BEGIN {
    while ((getline l < paths) > 0) {
        n = split(l, part, "/"); s = part[n]; have[s] = 1
        for (i = n - 1; i >= 1; --i) { s = part[i] "/" s; have[s] = 1 }
    }
    while ((getline l < words) > 0) word[l] = 1
}
{
    line = $0
    while (match(line, /`[^`]+`/)) {
        tok = substr(line, RSTART + 1, RLENGTH - 2); line = substr(line, RSTART + RLENGTH)
        if (tok ~ /\.\.\.|[ *]|NAME|^build\//) continue
        if (tok ~ /\// || tok ~ /\.(h|cpp|txt|sh|md|cmake|wadkit|png)$/ || tok ~ /^\./) {
            q = tok; sub(/\/$/, "", q); sub(/^src\//, "", q)
            if (!(q in have)) printf "%s:%d: `%s` names no file or folder\n", FILENAME, FNR, tok
            continue
        }
        rest = tok
        while (match(rest, /[A-Za-z_][A-Za-z0-9_]*/)) {
            w = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
            if (w !~ /[A-Z]/ || w ~ /^_|_$/) continue
            if (!(w in word)) printf "%s:%d: `%s` is named nowhere in the sources\n", FILENAME, FNR, w
        }
    }
}' "${pages[@]}")
    rm -rf "$doctmp"
fi
[ -n "$stale" ] && echo "$stale"
bad_names=$(printf '%s' "$stale" | grep -c . || true)
echo "$bad_names stale names on the architecture pages"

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
    # Each library's defined symbols ("D floor symbol") and the ones it uses
    # ("U floor symbol"), read in one pass: a used symbol that no floor at or
    # below the user's defines is listed once for each higher floor that does.
    # Naming the libraries' object format spares nm trying every format it
    # knows (and its plugins) on every member: ten times faster.
    format=$(objdump -f "${libs[0]}" 2>/dev/null | awk '/file format/ { print "--target=" $NF; exit }' || true)
    upward=$(for i in "${!names[@]}"; do
        [ -f "${libs[$i]}" ] || continue
        nm $format -g --defined-only "${libs[$i]}" 2>/dev/null | awk -v i="$i" 'NF == 3 { print "D", i, $3 }'
        nm $format -u "${libs[$i]}" 2>/dev/null | awk -v i="$i" 'NF { print "U", i, $NF }'
    done | awk '
        $1 == "D" { if (!($3 in low) || $2 + 0 < low[$3]) low[$3] = $2 + 0; if (!(($3, $2) in def)) { def[$3, $2] = 1; defs[$3] = defs[$3] " " $2 }; next }
        !(($2, $3) in seen) { seen[$2, $3] = 1; used[++n] = $2 " " $3 }
        END {
            for (k = 1; k <= n; ++k) {
                split(used[k], p, " "); i = p[1] + 0; s = p[2]
                if (!(s in low) || low[s] <= i) continue
                m = split(defs[s], d, " ")
                for (x = 1; x <= m; ++x) if (d[x] + 0 > i) print i, d[x], s
            }
        }' | sort -k1,1n -k2,2n -k3,3)
    bad_symbols=$(printf '%s' "$upward" | grep -c . || true)
    printf '%s' "$upward" | grep . | while read -r i j symbol; do
        echo "${names[$i]} uses $symbol (${names[$j]})"
    done | c++filt || true
    echo "$bad_symbols upward symbols"
fi
[ "$bad_includes" -eq 0 ] && [ "$bad_asserts" -eq 0 ] && [ "$bad_names" -eq 0 ] && [ "$bad_symbols" -eq 0 ]
