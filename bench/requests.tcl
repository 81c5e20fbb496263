# Role assignment listings beside a hand-written client, and the requests
# each command sends, in one run. Not a test: prints a table of figures and
# their ratios. Started by requests.sh, which preloads the LDAP operation
# counter (ldap_count.c) and builds the client (assignments_peer.c).
#
# A tree zone with N role assignments (users of one OU, three roles, one of
# them hidden) is made once through the commands and kept between runs,
# named after N; its accounts are seeded once with ldapadd. The write paths
# run in a zone of their own that goes at the end.
#
# Each row: our figure and its requests; the peer's figure and requests;
# the ratio and its target. A row without a peer gives the request goal.
# The report goes to standard error: list_role_assignments prints its lines
# to standard output, which requests.sh sends to /dev/null.

lassign $argv count rounds
if {$count eq ""} { set count 500 }
if {$rounds eq ""} { set rounds 3 }
source [file join [file dirname [info script]] bench_common.tcl]
set tools $::env(MARLOK_BENCH_TOOLS)
load [file join $tools ldap_count.so] Ldapcount
set domain $::env(MARLOK_DC_DOMAIN)
set base $::env(MARLOK_DC_BASE)
set ou "OU=bench-ra-$count,$base"
set zone "CN=bench-ra-zone,$ou"

proc say {text} { puts stderr $text }
proc requests {} { dict get [ldap_requests] all }
proc user_name {i} { format bra%d-%05d $::count $i }

# The requests of one run of the script, and the shortest time of ::rounds.
proc measure {script} {
    set before [requests]
    uplevel #0 $script
    set n [expr {[requests] - $before}]
    list [best $script] $n
}

proc row {label ours n peerLabel peer pn target} {
    set line [format "%-34s %9.1f ms %5s req" $label [expr {$ours / 1000.0}] $n]
    if {$peer ne ""} {
        append line [format "  | %-26s %9.1f ms %5s req  ratio %.2f (target %s)" $peerLabel \
                [expr {$peer / 1000.0}] $pn [expr {double($ours) / $peer}] $target]
    } else {
        append line [format "  | goal: at most %s req" $target]
    }
    say $line
}

proc seed {} {
    global ou count domain
    if {![catch {ldap ldapsearch -b $ou -s one (objectClass=user) 1.1} out] &&
            [regexp -all -line {^dn: } $out] == $count} {
        return
    }
    say "seeding $count users under $ou ..."
    set f [file join /tmp bench_ra_[pid].ldif]
    set fh [open $f w]
    puts $fh "dn: $ou\nobjectClass: organizationalUnit\n"
    for {set i 0} {$i < $count} {incr i} {
        set u [user_name $i]
        puts $fh "dn: CN=$u,$ou\nobjectClass: user\nsAMAccountName: $u\nuserPrincipalName: $u@$domain\n"
    }
    close $fh
    catch {ldap ldapadd -c -f $f}
    file delete $f
}

proc make_roles {} {
    foreach r {ops web hidden} {
        new_role $r
        if {$r eq "hidden"} { set_role_field visible false }
        save_role
    }
}

proc make_assignments {} {
    global count domain
    set roles {ops web hidden}
    for {set i 0} {$i < $count} {incr i} {
        new_role_assignment [user_name $i]@$domain
        set_role_assignment_field role [lindex $roles [expr {$i % 3}]]
        save_role_assignment
    }
}

bind $domain
seed
if {[catch {select_zone $zone}] || [llength [get_role_assignments]] != $count} {
    catch {select_zone $zone; delete_zone}
    say "making the zone's $count role assignments ..."
    create_zone tree $zone std
    select_zone $zone
    make_roles
    set t [time_us make_assignments]
    say "made in [expr {$t / 1e6}] s"
}
select_zone $zone
set container [lindex [regexp -inline -line {^dn: (CN=AzRoleObjectContainer-.*)$} \
        [ldap ldapsearch -b CN=Authorization,$zone (cn=AzRoleObjectContainer-*) 1.1]] 1]

say "$count role assignments, best of $rounds rounds"
# The client's own best of the rounds, run beside each of ours so that both
# meet the same load of the machine.
proc peer {} {
    global tools container base rounds count
    lassign [exec [file join $tools assignments_peer] $::host $container $base $rounds] seconds n assignments principals
    if {$assignments != $count || $principals != $count} {
        say "bench: the client read $assignments assignments and $principals principals, not $count"
        exit 1
    }
    list [expr {round($seconds * 1e6)}] $n
}

get_role_assignments ;# the first of its kind
foreach cmd {get_role_assignments {get_role_assignments -visible} list_role_assignments
        {list_role_assignments -visible}} {
    lassign [peer] peerUs peerRequests
    lassign [measure $cmd] us n
    lassign [peer] again
    row $cmd $us $n "batched client" [expr {min($peerUs, $again)}] $peerRequests 1.1
}
set ldapsearchUs [best {ldap ldapsearch -E pr=100/noprompt -b $container -s one (objectClass=*)}]
lassign [measure get_role_assignments] us n
row get_role_assignments $us $n "ldapsearch, assignments" $ldapsearchUs 1 -

# The write paths, each beyond the first of its kind.
set wzone "CN=bench-w-[pid],$ou"
create_zone tree $wzone std
try {
    select_zone $wzone
    new_role admin
    save_role
    new_nis_map netgroup
    save_nis_map
    foreach {label goal script} {
        "zone user new/set/save" 6 {
            new_zone_user [user_name $i]@$domain
            set_zone_user_field uid [expr {30000 + $i}]
            set_zone_user_field gid 30000
            set_zone_user_field uname [user_name $i]
            set_zone_user_field home /home/[user_name $i]
            set_zone_user_field shell /bin/sh
            save_zone_user
        }
        "add_map_entry" 4 {
            add_map_entry key$i (host$i,,)
        }
        "role assignment new/set/save" 6 {
            new_role_assignment [user_name $i]@$domain
            set_role_assignment_field role admin
            save_role_assignment
        }
    } {
        set i 0
        uplevel #0 [list set i $i]
        uplevel #0 $script
        set most 0
        set total 0
        for {set i 1} {$i <= 10} {incr i} {
            uplevel #0 [list set i $i]
            set before [requests]
            incr total [time_us $script]
            set most [expr {max($most, [requests] - $before)}]
        }
        row $label [expr {$total / 10}] $most "" "" "" $goal
    }
} finally {
    select_zone $wzone
    delete_zone
}
