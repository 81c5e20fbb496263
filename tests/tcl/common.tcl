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

# As errmsg, but "no error" alone when the script succeeds, for checks that
# a script passes whatever it returns.
proc fails {script} {
    if {[catch {uplevel 1 $script} msg]} { return $msg }
    return "no error"
}

# Integration tests: they run inside the test DC's namespace with the
# environment of its env.sh (tests/dc/dc.sh) in ::env. Without it they skip.
tcltest::testConstraint dc [info exists ::env(MARLOK_DC_REALM)]
# A pair of DCs: a read-only DC of the same domain beside the writable one
# (dc.sh start-pair).
tcltest::testConstraint rodc [info exists ::env(MARLOK_DC_RODC_HOST)]

# Runs one of the system's tools (ldapsearch, kinit, samba-tool, the
# harness) without the sanitizer runtimes that a sanitizer build preloads
# into this process.
proc sys_exec {args} {
    exec env -u LD_PRELOAD {*}$args
}

# samba-tool as the test DC's administrator, over LDAP with the harness's
# ticket; what it printed, its standard error too. Never on the DC's database
# file: a writer of the file holds the lock that the DC's KDC waits for at
# every ticket it issues.
proc dc_samba {args} {
    sys_exec samba-tool {*}$args -H ldap://$::env(MARLOK_DC_HOST) --use-kerberos=required \
        -s $::env(MARLOK_DC_SMBCONF) 2>@1
}

# Runs script in a child tclsh with the library loaded, standard input as
# given and extra environment as a dict. Returns {exit-code output}; the
# output of a failed script is its error message.
proc child {script {stdin ""} {envs {}}} {
    set f [file join [tcltest::temporaryDirectory] child_[pid]_[clock clicks].tcl]
    set fh [open $f w]
    puts $fh "load [list $::marlok_lib] Marlok"
    puts $fh "if {\[catch {$script} e\]} { puts -nonewline \$e; exit 1 }"
    close $fh
    set cmd [list env]
    dict for {k v} $envs { lappend cmd $k=$v }
    lappend cmd [info nameofexecutable] $f
    try {
        set rc [catch {exec -ignorestderr {*}$cmd << $stdin 2>@1} out]
        if {$rc} { regsub {\n?child process exited abnormally$} $out "" out }
    } finally {
        file delete $f
    }
    return [list $rc $out]
}

# A settings file like the harness's, with extra lines; later lines win.
proc settings_with {lines} {
    set f [file join [tcltest::temporaryDirectory] marlok_[pid]_[clock clicks].conf]
    set in [open $::env(MARLOK_CONFIG)]
    set text [read $in]
    close $in
    set out [open $f w]
    puts $out $text
    foreach l $lines { puts $out $l }
    close $out
    return $f
}
