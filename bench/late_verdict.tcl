# The judgement of a save_object that replaces N values of an object when
# its answer is lost, in three cases: late (modify:1:late, applied but
# answered late: must succeed), timeout (modify:1:timeout, never sent: must
# fail with the time-out and leave the old values) and answered (no fault,
# the baseline). Three kinds of values: url (text the bytes decide), member
# (DNs of N users spelled in upper case, which the DC keeps in their own
# spelling: each is normalised) and sid (the same members as <SID=...>,
# which the DC keeps as the DNs they name: each is resolved). Not a test,
# but each outcome is checked against the DC before its time is printed; a
# wrong one ends the run, after the clean-up, with exit status 1. Started
# by late_verdict.sh, which preloads the fault library.
#
# Arguments: the counts N (a list) and the rounds per case (the shortest is
# printed). A url save replaces all N values with N new ones; a member or
# sid save moves the group between two sets of N members that differ in one.
# The scratch OU goes at the end.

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

# n distinct url values, new for each save.
proc values {n} {
    set tag [incr ::saves]
    set out {}
    for {set i 0} {$i < $n} {incr i} { lappend out [format http://lv%d-%05d.example.test/ $tag $i] }
    return $out
}

# The values of attr the DC holds at dn, sorted; DNs without case.
proc held {dn attr} {
    set out {}
    foreach line [split [ldap ldapsearch -b $dn -s base (objectClass=*) $attr] \n] {
        if {[regexp "^${attr}: (.*)\$" $line -> v]} { lappend out [expr {$attr eq "member" ? [string tolower $v] : $v}] }
    }
    lsort $out
}

# The users that may be members: m0 .. m<n>, each with its DN and SID.
proc members {n} {
    set ldif ""
    for {set i 0} {$i <= $n} {incr i} {
        if {[info exists ::member($i)]} { continue }
        append ldif "dn: CN=lvm$i,$::ou\nobjectClass: user\nsAMAccountName: lvm[pid]x$i\n\n"
        set ::member($i) {}
    }
    if {$ldif ne ""} { add_ldif $ldif }
    foreach line [split [ldap ldapsearch -b $::ou -s one (sAMAccountName=lvm*) objectSid] \n] {
        if {[regexp {^dn: CN=lvm(\d+),} $line -> i]} { set at $i }
        if {[regexp {^objectSid:: (.*)$} $line -> b64]} { set ::member($at) [sid_text [binary decode base64 $b64]] }
    }
}

# S-1-5-21-... of a SID's bytes: revision, count, a 48-bit authority (big
# endian), then the 32-bit sub-authorities (little endian).
proc sid_text {bytes} {
    binary scan $bytes cucuH12 rev count authority
    binary scan $bytes @8iu$count subs
    return S-$rev-[expr {"0x$authority"}]-[join $subs -]
}

# The members of the set the group at dn does not hold (0 .. n-1, or 1 ..
# n), for the kind: DNs in upper case, or <SID=...>; and the DNs the DC
# then holds, without case.
proc member_values {kind dn n} {
    set from [expr {[lsearch -exact [held $dn member] [string tolower "CN=lvm0,$::ou"]] >= 0 ? 1 : 0}]
    set sent {}
    set dns {}
    for {set i $from} {$i < $from + $n} {incr i} {
        lappend dns [string tolower "CN=lvm$i,$::ou"]
        lappend sent [expr {$kind eq "sid" ? "<SID=$::member($i)>" : [string toupper "CN=lvm$i,$::ou"]}]
    }
    list $sent [lsort $dns]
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
    # A run named in the text: the fault library's counts start afresh.
    if {$rules ne ""} {
        set ::env(MARLOK_LDAP_FAULTS) "$rules #run [incr ::runs]"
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

# One save of n new values of the kind at dn in the case; fails the run
# unless it ended as the case requires. Returns its microseconds, the
# number of its requests and their count by kind.
proc run_case {kind case dn n} {
    set rules [dict get {late modify:1:late timeout modify:1:timeout answered ""} $case]
    set attr [expr {$kind eq "url" ? "url" : "member"}]
    set old [held $dn $attr]
    if {[llength $old] != $n} { fail "$dn holds [llength $old] values before the $case save, not $n" }
    if {$kind eq "url"} {
        set new [values $n]
        set want [lsort $new]
    } else {
        lassign [member_values $kind $dn $n] new want
    }
    select_object $dn
    set_object_field $attr {*}$new ;# each value a word of its own
    lassign [save $rules] rc msg us made requests
    set label "$case save of $n $kind values"

    set faults [expr {$rules eq "" ? {} : [list [string map {: " "} $rules]]}]
    if {$made ne $faults} { fail "$label: faults made {$made}, expected {$faults}" }
    set modifies 0
    foreach r $requests {
        lassign [split $r " "] k target
        if {$k eq "modify" && [string equal -nocase $target $dn]} { incr modifies }
    }
    if {$modifies != 1} { fail "$label: $modifies modify requests to $dn, expected 1" }
    set now [held $dn $attr]
    if {$case eq "timeout"} {
        if {!$rc || ![regexp {^LDAP server \S+ did not answer within \d+ seconds$} $msg]} {
            fail "$label: expected the time-out, got [expr {$rc ? "error: $msg" : "success"}]"
        }
        if {$now ne $old} { fail "$label: the DC holds [llength $now] values, not the $n old ones" }
    } else {
        if {$rc} { fail "$label failed: $msg" }
        if {$now ne $want} { fail "$label: the DC holds [llength $now] values, not the $n new ones" }
    }
    set kinds {}
    foreach r $requests { dict incr kinds [lindex [split $r " "] 0] }
    list $us [llength $requests] $kinds
}

# An object of the kind at dn holding n values: a container of url values,
# or a group of the members 0 .. n-1.
proc seed {kind dn n} {
    if {$kind eq "url"} {
        add_ldif "dn: $dn\nobjectClass: container\n[join [lmap v [values $n] { string cat "url: " $v }] \n]\n"
        return
    }
    members $n
    set m {}
    for {set i 0} {$i < $n} {incr i} { lappend m "member: CN=lvm$i,$::ou" }
    add_ldif "dn: $dn\nobjectClass: group\nsAMAccountName: lvg[pid]x[incr ::groups]\n[join $m \n]\n"
}

bind $::env(MARLOK_DC_DOMAIN)
add_ldif "dn: $ou\nobjectClass: organizationalUnit\n"
set status 0
try {
    # Each case once on a few values first, so that no figure carries the
    # reads a first save of its kind makes (the schema, the root DSE).
    foreach kind {url member sid} {
        seed $kind "CN=lv-warm-$kind,$ou" 2
        foreach case {answered late timeout} { run_case $kind $case "CN=lv-warm-$kind,$ou" 2 }
    }
    puts [format "%-6s %-9s %6s %12s %9s" kind case values "wall time" requests]
    foreach n $counts {
        foreach kind {url member sid} {
            set dn "CN=lv-$kind-$n,$ou"
            seed $kind $dn $n
            foreach case {answered late timeout} {
                set best {}
                for {set r 0} {$r < $rounds} {incr r} {
                    set m [run_case $kind $case $dn $n]
                    if {$best eq "" || [lindex $m 0] < [lindex $best 0]} { set best $m }
                }
                lassign $best us reqs kinds
                puts [format "%-6s %-9s %6d %10.3f s %9d  %s" $kind $case $n [expr {$us / 1e6}] $reqs \
                        [join [lmap k [lsort [dict keys $kinds]] { string cat $k " " [dict get $kinds $k] }] ", "]]
            }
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
