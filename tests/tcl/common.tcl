# Shared helpers of the Tcl-level tests.
#
# MARLOK_LIB names the built library. The current interpreter loads it once;
# tests that must see what a command prints to the process's standard output
# run a script in a child tclsh with marlok_run.

set ::marlok_lib $::env(MARLOK_LIB)
load $::marlok_lib Marlok

# Runs script in a fresh tclsh that has loaded the library; returns what it
# printed on standard output. Standard input is empty unless given.
proc marlok_run {script {stdin ""}} {
    set f [file join [tcltest::temporaryDirectory] marlok_child_[pid]_[clock clicks].tcl]
    set fh [open $f w]
    puts $fh "load [list $::marlok_lib] Marlok"
    puts $fh $script
    close $fh
    try {
        set out [exec [info nameofexecutable] $f << $stdin 2>@1]
    } finally {
        file delete $f
    }
    return $out
}

# The error message of a script run in this interpreter.
proc errmsg {script} {
    if {![catch {uplevel 1 $script} msg]} {
        return "no error: $msg"
    }
    return $msg
}

# Integration tests: they run inside the test DC's namespace with the
# environment of its env.sh (tests/dc/dc.sh) in ::env. Without it they skip.
tcltest::testConstraint dc [info exists ::env(MARLOK_DC_REALM)]
