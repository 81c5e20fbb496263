# The judgement of a save_object that replaces N url values of a container
# when its answer is lost, in three cases: late (modify:1:late, applied but
# answered late: must succeed), timeout (modify:1:timeout, never sent: must
# fail with the time-out and leave the old values) and answered (no fault,
# the baseline). Not a test, but each outcome is checked against the DC
# before its time is printed; a wrong one ends the run, after the clean-up,
# with exit status 1. Started by late_verdict.sh, which preloads the fault
# library.
#
# Arguments: the counts N (a list) and the rounds per case (the shortest is
# printed). Each save replaces all N values with N new ones; the scratch OU
# goes at the end.

lassign $argv counts rounds
if {$counts eq ""} { set counts 3000 }
if {$rounds eq ""} { set rounds 1 }
source [file join [file dirname [info script]] bench_common.tcl]
set ou "OU=bench-lv-[pid],$::env(MARLOK_DC_BASE)"
set tmp [file join /tmp bench_lv_[pid]]

# An error the run ends with; exit would skip the clean-up.
proc fail {text} {
    return -code error -errorcode BENCH $text
}

proc add_ldif {text} {
    set f $::tmp.ldif
    set fh [open $f w]
    puts -nonewline $fh $text
    close $fh
    try {
        ldap ldapadd -f $f
    } finally {
        file delete $f
    }
}

# n distinct values, new for each save.
proc values {n} {
    set tag [incr ::saves]
    set out {}
    for {set i 0} {$i < $n} {incr i} { lappend out [format http://lv%d-%05d.example.test/ $tag $i] }
    return $out
}

# The url values the DC holds at dn, sorted.
proc held {dn} {
    set out {}
    foreach line [split [ldap ldapsearch -b $dn -s base (objectClass=*) url] \n] {
        if {[regexp {^url: (.*)$} $line -> v]} { lappend out $v }
    }
    lsort $out
}

proc lines {f} {
    if {![file exists $f]} { return {} }
    set fh [open $f]
    set out [split [string trim [read $fh]] \n]
    close $fh
    file delete $f
    return $out
}

# save_object under the rules ("" for none): its result code, message and
# microseconds, the faults made and the requests sent ("<kind> <dn> ..."
# each).
proc save {rules} {
    set flog $::tmp.faults
    set rlog $::tmp.requests
    file delete $flog $rlog
    # The fault library keeps its counts while the text stays the same: a
    # trailing space more or less makes the same rules new.
    if {$rules ne ""} {
        set ::env(MARLOK_LDAP_FAULTS) $rules[expr {[incr ::runs] % 2 ? " " : ""}]
    }
    set ::env(MARLOK_LDAP_FAULTS_LOG) $flog
    set ::env(MARLOK_LDAP_REQUESTS_LOG) $rlog
    set t [clock microseconds]
    set rc [catch save_object msg]
    set us [expr {[clock microseconds] - $t}]
    unset -nocomplain ::env(MARLOK_LDAP_FAULTS)
    unset ::env(MARLOK_LDAP_FAULTS_LOG) ::env(MARLOK_LDAP_REQUESTS_LOG)
    list $rc $msg $us [lines $flog] [lines $rlog]
}

# One save of n new values at dn in the case; fails the run unless it ended
# as the case requires. Returns its microseconds, the number of its
# requests and their count by kind.
proc run_case {case dn n} {
    set rules [dict get {late modify:1:late timeout modify:1:timeout answered ""} $case]
    set old [held $dn]
    if {[llength $old] != $n} { fail "$dn holds [llength $old] values before the $case save, not $n" }
    set new [values $n]
    select_object $dn
    set_object_field url {*}$new ;# each value a word of its own
    lassign [save $rules] rc msg us made requests
    set label "$case save of $n values"

    set want [expr {$rules eq "" ? {} : [list [string map {: " "} $rules]]}]
    if {$made ne $want} { fail "$label: faults made {$made}, expected {$want}" }
    set modifies 0
    foreach r $requests {
        lassign [split $r " "] kind target
        if {$kind eq "modify" && [string equal -nocase $target $dn]} { incr modifies }
    }
    if {$modifies != 1} { fail "$label: $modifies modify requests to $dn, expected 1" }
    set now [held $dn]
    if {$case eq "timeout"} {
        if {!$rc || ![regexp {^LDAP server \S+ did not answer within \d+ seconds$} $msg]} {
            fail "$label: expected the time-out, got [expr {$rc ? "error: $msg" : "success"}]"
        }
        if {$now ne $old} { fail "$label: the DC holds [llength $now] values, not the $n old ones" }
    } else {
        if {$rc} { fail "$label failed: $msg" }
        if {$now ne [lsort $new]} { fail "$label: the DC holds [llength $now] values, not the $n new ones" }
    }
    set kinds {}
    foreach r $requests { dict incr kinds [lindex [split $r " "] 0] }
    list $us [llength $requests] $kinds
}

# A container at dn holding n values.
proc seed {dn n} {
    add_ldif "dn: $dn\nobjectClass: container\n[join [lmap v [values $n] { string cat "url: " $v }] \n]\n"
}

bind $::env(MARLOK_DC_DOMAIN)
add_ldif "dn: $ou\nobjectClass: organizationalUnit\n"
set status 0
try {
    # Each case once on a few values first, so that no figure carries the
    # reads a first save of its kind makes (the schema, the root DSE).
    seed "CN=lv-warm,$ou" 2
    foreach case {answered late timeout} { run_case $case "CN=lv-warm,$ou" 2 }
    puts [format "%-9s %6s %12s %9s" case values "wall time" requests]
    foreach n $counts {
        set dn "CN=lv-$n,$ou"
        seed $dn $n
        foreach case {answered late timeout} {
            set best {}
            for {set r 0} {$r < $rounds} {incr r} {
                set m [run_case $case $dn $n]
                if {$best eq "" || [lindex $m 0] < [lindex $best 0]} { set best $m }
            }
            lassign $best us reqs kinds
            puts [format "%-9s %6d %10.3f s %9d  %s" $case $n [expr {$us / 1e6}] $reqs \
                    [join [lmap k [lsort [dict keys $kinds]] { string cat $k " " [dict get $kinds $k] }] ", "]]
        }
    }
} trap BENCH {msg} {
    puts stderr "bench: $msg"
    set status 1
} finally {
    unset -nocomplain ::env(MARLOK_LDAP_FAULTS) ::env(MARLOK_LDAP_FAULTS_LOG) ::env(MARLOK_LDAP_REQUESTS_LOG)
    if {[catch {ldap ldapdelete -r $ou} msg]} { puts stderr "bench: removing $ou: $msg" }
    file delete $tmp.ldif $tmp.faults $tmp.requests
}
exit $status
