# What the scripts that run the real executable share (sourced; they set
# $work, a scratch folder, before calling these).

# CPU seconds (user + system, to the microsecond) of a command; its output into $work/out.
cpu() {
  python3 - "$work/out" "$@" <<'PY'
import resource, subprocess, sys
def used():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
before = used()  # what this interpreter's own start-up waited for
with open(sys.argv[1], "w") as out:
    code = subprocess.run(sys.argv[2:], stdout=out, stderr=subprocess.STDOUT).returncode
if code:
    sys.stderr.write(open(sys.argv[1]).read())
    sys.exit(1)
print("%.6f" % (used() - before))
PY
}

# The median of the numbers on standard input, a line each.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
