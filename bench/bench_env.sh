# Sourced by the bench scripts with their arguments: sets here (this
# folder), repo and build (the first argument, else build/), loads the test
# DC's environment, and gives in_ns (a command inside the DC's namespace)
# and run_tcl (the shell replaced by a Tcl bench of this folder, on the
# build's library, inside the namespace).
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${1:-$repo/build}
. "$("$repo/tests/dc/dc.sh" env)"

in_ns() { ip netns exec "$MARLOK_DC_NETNS" "$@"; }

run_tcl() {
    local script=$1
    shift
    exec ip netns exec "$MARLOK_DC_NETNS" env MARLOK_LIB="$build/libmarlok.so" tclsh8.6 "$here/$script" "$@"
}
