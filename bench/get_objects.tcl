# get_objects against ldapsearch with simple paged results over one
# connection, on one seeded OU of contacts; the best of a few rounds each.
# Not a test: prints the times and their ratio. Started by get_objects.sh.
#
# The OU is left in place between runs of the same count (seeding 10,000
# objects takes minutes) and named after the count.

set count [expr {[llength $argv] > 0 ? [lindex $argv 0] : 10000}]
set rounds [expr {[llength $argv] > 1 ? [lindex $argv 1] : 3}]
source [file join [file dirname [info script]] bench_common.tcl]
set ou "OU=bench-$count,$::env(MARLOK_DC_BASE)"
set filter (objectClass=contact)

proc seed {} {
    global ou count
    set f [file join /tmp bench_seed_[pid].ldif]
    set fh [open $f w]
    puts $fh "dn: $ou\nobjectClass: organizationalUnit\n"
    for {set i 0} {$i < $count} {incr i} {
        puts $fh [format "dn: CN=b%05d,%s\nobjectClass: contact\ndescription: bench object %d\n" $i $ou $i]
    }
    close $fh
    puts "seeding $count objects under $ou ..."
    set t [clock milliseconds]
    catch {ldap ldapadd -c -f $f}
    file delete $f
    puts "seeded in [expr {([clock milliseconds] - $t) / 1000.0}] s"
}

bind $::env(MARLOK_DC_DOMAIN)
# A missing OU reads as none.
if {[catch {llength [get_objects $ou $filter]} have]} { set have 0 }
if {$have != $count} {
    seed
    set have [llength [get_objects $ou $filter]]
}
if {$have != $count} {
    puts stderr "bench: $have objects under $ou, expected $count"
    exit 1
}

set ours [best {set n1 [llength [get_objects $ou $filter]]}]
set theirs [best {set n2 [regexp -all -line {^dn: } [ldap ldapsearch -E pr=100/noprompt -b $ou -s one $filter]]}]
puts [format "get_objects:          %8.1f ms  (%d objects)" [expr {$ours / 1000.0}] $n1]
puts [format "ldapsearch -E pr=100: %8.1f ms  (%d objects)" [expr {$theirs / 1000.0}] $n2]
puts [format "ratio: %.2f (target: at most 1.20)" [expr {double($ours) / $theirs}]]
