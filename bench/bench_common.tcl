# Sourced by the Tcl benches: checks the environment the bench scripts set,
# loads the library and gives the LDAP tools and the timers they share.
# Reads ::rounds (how many rounds `best` takes) and sets ::host.

foreach v {MARLOK_LIB MARLOK_DC_DOMAIN MARLOK_DC_BASE MARLOK_DC_HOST} {
    if {![info exists ::env($v)]} {
        puts stderr "bench: $v is not set (source the test DC's env file, set MARLOK_LIB)"
        exit 2
    }
}
load $::env(MARLOK_LIB) Marlok
set host $::env(MARLOK_DC_HOST)

# The system's LDAP tool, bound by GSSAPI to the test DC.
proc ldap {tool args} {
    set opts [expr {$tool eq "ldapsearch" ? {-LLL -o ldif-wrap=no} : {}}]
    exec $tool -Y GSSAPI -Q {*}$opts -H ldap://$::host {*}$args 2>@1
}

proc time_us {script} {
    set t [clock microseconds]
    uplevel #0 $script
    expr {[clock microseconds] - $t}
}

# The shortest of ::rounds runs of the script, in microseconds.
proc best {script} {
    set best {}
    for {set r 0} {$r < $::rounds} {incr r} {
        set d [time_us $script]
        if {$best eq "" || $d < $best} { set best $d }
    }
    return $best
}
