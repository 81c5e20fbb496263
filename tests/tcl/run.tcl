# Runs one tcltest file and exits non-zero when any of its tests failed.
set file [lindex $argv 0]
set argv {}
# A file of tests against the test DC is skipped as a whole without one
# (ctest reads exit code 77 as skipped).
if {[file tail [file dirname $file]] eq "integration" && ![info exists ::env(MARLOK_DC_REALM)]} {
    puts "skipped: no test domain controller (run under scripts/test.sh)"
    exit 77
}
package require tcltest 2
namespace import ::tcltest::*
source [file join [file dirname [info script]] common.tcl]
tcltest::configure -verbose {body error skip}
set ::tcltest::testSingleFile false
source $file
set failed $::tcltest::numTests(Failed)
set total $::tcltest::numTests(Total)
cleanupTests
if {$failed > 0 || $total == 0} { exit 1 }
exit 0
