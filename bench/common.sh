# Sourced by the bench scripts (not run on its own): the clock, medians, and the machine's load.
#
# A figure measured on a shared machine means little without the load it was measured under, so
# every script prints print_load's line when it starts and when it ends:
#
#   load at start: 6.75 (1-minute average), 15 of 15 CPUs, pinned to 0-14
#
# The 1-minute load average counts the benchmark's own work too (a run on every CPU adds up to
# their number by its end); the CPUs are those this shell may run on (nproc, and the list of
# taskset or the kernel's Cpus_allowed_list), out of the machine's (nproc --all).

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# machine_load: "6.75 (1-minute average), 15 of 15 CPUs, pinned to 0-14"
machine_load() {
    ml_avg=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null) || ml_avg=""
    [ -n "$ml_avg" ] || ml_avg=$(uptime | sed 's/.*load averages*: *//; s/,.*//')
    ml_cpus=$(awk '/^Cpus_allowed_list:/ { print $2 }' "/proc/$$/status" 2>/dev/null) || ml_cpus=""
    [ -n "$ml_cpus" ] || ml_cpus=$(taskset -cp "$$" 2>/dev/null | sed 's/.*: *//')
    echo "$ml_avg (1-minute average), $(nproc) of $(nproc --all) CPUs, pinned to ${ml_cpus:-?}"
}

# print_load start|end
print_load() { echo "load at $1: $(machine_load)"; }
