# A walk through marlok against the test domain controller.
#
#   tclsh8.6 demo/demo.tcl ?path/to/libmarlok.so?
#
# Runs every file of demo/steps/ in name order; each shows a few commands
# with their results. scripts/demo.sh runs it inside the test DC's network
# namespace with the DC's environment (see tests/dc/dc.sh).

set demo_dir [file dirname [file normalize [info script]]]
if {$argc > 0} {
    set lib [lindex $argv 0]
} elseif {[info exists env(MARLOK_LIB)]} {
    set lib $env(MARLOK_LIB)
} else {
    set lib [file join [file dirname $demo_dir] build libmarlok.so]
}
load $lib Marlok

proc section {title} {
    puts "\n=== $title"
}

# Shows a script, runs it at global level and shows its result. Pass "error"
# as the second argument where the demo shows a refusal; any other error ends
# the demo with a non-zero exit.
proc step {script {expect ok}} {
    puts "% $script"
    flush stdout
    set rc [catch {uplevel #0 $script} result]
    flush stdout
    if {$rc == 1} {
        if {$expect eq "error"} {
            puts "(error, as expected) $result"
            return
        }
        puts stderr "demo failed at: $script\n$result"
        exit 1
    }
    if {$expect eq "error"} {
        puts stderr "demo failed: no error from: $script"
        exit 1
    }
    if {$result ne ""} {
        puts $result
    }
}

if {[info exists env(MARLOK_DC_HOST)]} {
    puts "test domain controller: $env(MARLOK_DC_HOST), realm $env(MARLOK_DC_REALM)"
}

foreach f [lsort [glob -nocomplain -directory [file join $demo_dir steps] *.tcl]] {
    source $f
}
puts "\ndemo finished"
