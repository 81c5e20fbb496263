# Running commands under the faults of the fault library preloaded into
# tclsh (tests/faults/ldap_faults.c), for the .test files of this folder:
#
#   source [file join [file dirname [info script]] fault_helpers.tcl]
#   lassign [with_faults modify:1:late save_object] rc msg
#   verdict $rc $msg        ;# ok, timeout, maybe, lost, lost-maybe or the message
#   sent modify $dn         ;# how often a modify of dn went out meanwhile
#   with_requests save_zone ;# the same without faults, requests logged

# The result code and message of script run with the faults in force; an
# error unless the first rule's fault was made. ::requests holds the
# requests made meanwhile, "<kind> <dn> ..." each, ::faults_made the faults
# made, "<kind> <count in its stage> <action>" each.
proc with_faults {rules script} {
    set log [file join [tcltest::temporaryDirectory] faults_[pid].log]
    set reqlog [file join [tcltest::temporaryDirectory] requests_[pid].log]
    file delete $log $reqlog
    # Each run is named in the text, so that the fault library starts its
    # counts afresh whatever the last run did, a run that made no request
    # included.
    set ::env(MARLOK_LDAP_FAULTS) "$rules #run [incr ::fault_runs]"
    set ::env(MARLOK_LDAP_FAULTS_LOG) $log
    set ::env(MARLOK_LDAP_REQUESTS_LOG) $reqlog
    try {
        set rc [catch {uplevel 1 $script} msg]
    } finally {
        unset ::env(MARLOK_LDAP_FAULTS) ::env(MARLOK_LDAP_FAULTS_LOG) ::env(MARLOK_LDAP_REQUESTS_LOG)
    }
    set ::requests [take_lines $reqlog]
    set ::faults_made [take_lines $log]
    set made [join $::faults_made \n]
    lassign [split [lindex [split $rules ";,"] 0] :] kind n action
    if {[lindex [split $made \n] 0] ne "$kind [string trimright $n +] $action"} {
        error "fault $kind:$n:$action not made (made: $made; $msg)"
    }
    # A write kept back by "after" must have gone out, after the check.
    if {$action eq "after" && "modify 0 after" ni [split $made \n]} {
        error "kept-back write never released (made: $made; $msg)"
    }
    list $rc $msg
}

# The result code and message of script run without faults; ::requests
# holds the requests made meanwhile, as with_faults leaves them.
proc with_requests {script} {
    set reqlog [file join [tcltest::temporaryDirectory] requests_[pid].log]
    file delete $reqlog
    set ::env(MARLOK_LDAP_REQUESTS_LOG) $reqlog
    try {
        set rc [catch {uplevel 1 $script} msg]
    } finally {
        unset ::env(MARLOK_LDAP_REQUESTS_LOG)
    }
    set ::requests [take_lines $reqlog]
    list $rc $msg
}

# The lines of a log the fault library wrote, and the log gone; none when
# nothing was written.
proc take_lines {path} {
    if {![file exists $path]} { return {} }
    set fh [open $path]
    set text [string trim [read $fh]]
    close $fh
    file delete $path
    if {$text eq ""} { return {} }
    split $text \n
}

# What a message says: ok, the time-out (timeout), the lost connection
# (lost), or either of a write that may have been applied (maybe,
# lost-maybe); anything else as it stands.
proc verdict {rc msg} {
    if {!$rc} { return ok }
    if {[regexp {^LDAP server \S+ did not answer within \d+ seconds(; it may have been applied)?$} $msg -> maybe]} {
        return [expr {$maybe eq "" ? "timeout" : "maybe"}]
    }
    if {[regexp {^Request failed on \S+: Can't contact LDAP server(; it may have been applied)?$} $msg -> maybe]} {
        return [expr {$maybe eq "" ? "lost" : "lost-maybe"}]
    }
    return $msg
}

# How many requests of kind went to dn while the last faults were in force
# (a request kept back by a fault counts too).
proc sent {kind dn} {
    set n 0
    foreach line $::requests {
        lassign [split $line " "] k d
        if {$k eq $kind && [string equal -nocase $d $dn]} { incr n }
    }
    return $n
}
