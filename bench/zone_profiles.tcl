# Zone profile commands against the system's LDAP tools, one connection
# each, in one run. Not a test: prints the times and their ratios. Started by
# zone_users.sh (mode "users") and zone_commands.sh (mode "commands").
#
# users:    a fresh tree zone; N zone users created through the commands,
#           beside ldapadd of the very profile objects they wrote (copied
#           into a second zone); get_zone_users beside a paged ldapsearch of
#           the profiles.
# commands: one tree zone with N zone users, groups and computers (made
#           once through the commands and kept between runs, named after
#           N); get_zone_users, get_zone_groups and get_zone_computers
#           beside paged ldapsearch of the profiles and of their accounts;
#           the best of a few rounds each.
#
# The accounts (users, security groups, computers) live in one OU named
# after N below the DC's base, seeded once with ldapadd and kept.

lassign $argv mode count rounds
if {$mode ni {users commands}} {
    puts stderr "usage: zone_profiles.tcl users|commands ?count? ?rounds?"
    exit 2
}
if {$count eq ""} { set count 1000 }
if {$rounds eq ""} { set rounds 3 }
source [file join [file dirname [info script]] bench_common.tcl]
set domain $::env(MARLOK_DC_DOMAIN)
set accounts "OU=bench-accounts-$count,$::env(MARLOK_DC_BASE)"

proc ldapadd_file {ldif} {
    set f [file join /tmp bench_zone_[pid]_[clock clicks].ldif]
    set fh [open $f w]
    puts -nonewline $fh $ldif
    close $fh
    try {
        set t [clock microseconds]
        ldap ldapadd -c -f $f
        return [expr {[clock microseconds] - $t}]
    } finally {
        file delete $f
    }
}

proc count_dns {ldif} { regexp -all -line {^dn: } $ldif }

# Paged like the system's own searches: pages of 100.
proc paged {base filter} { ldap ldapsearch -E pr=100/noprompt -b $base -s one $filter }

# Account names are unique in the domain: each count has names of its own.
proc user_name {i} { format bzu%d-%05d $::count $i }
proc group_name {i} { format bzg%d-%05d $::count $i }
proc computer_name {i} { format bzc%d-%05d $::count $i }

proc seed_accounts {} {
    global accounts count domain
    if {![catch {paged $accounts (objectClass=user)} out] &&
            [count_dns $out] == 2 * $count && [count_dns [paged $accounts (objectClass=group)]] == $count} {
        return
    }
    puts "seeding $count users, groups and computers under $accounts ..."
    set ldif "dn: $accounts\nobjectClass: organizationalUnit\n\n"
    for {set i 0} {$i < $count} {incr i} {
        set u [user_name $i]
        set g [group_name $i]
        set c [computer_name $i]
        append ldif "dn: CN=$u,$accounts\nobjectClass: user\nsAMAccountName: $u\nuserPrincipalName: $u@$domain\n\n"
        # A global security group.
        append ldif "dn: CN=$g,$accounts\nobjectClass: group\nsAMAccountName: $g\ngroupType: -2147483646\n\n"
        append ldif "dn: CN=$c,$accounts\nobjectClass: computer\nsAMAccountName: [string toupper $c]\$\n"
        append ldif "dNSHostName: $c.$domain\n\n"
    }
    if {[catch {ldapadd_file $ldif} t]} {
        puts stderr "bench: seeding failed: [lindex [split $t \n] end]"
        exit 1
    }
    puts "seeded in [expr {$t / 1e6}] s"
}

proc make_users {zone} {
    global count domain
    select_zone $zone
    for {set i 0} {$i < $count} {incr i} {
        new_zone_user [user_name $i]@$domain
        set_zone_user_field uid [expr {20000 + $i}]
        set_zone_user_field gid 20000
        set_zone_user_field uname [user_name $i]
        set_zone_user_field home /home/[user_name $i]
        set_zone_user_field shell /bin/bash
        save_zone_user
    }
}

proc make_groups_and_computers {zone} {
    global count domain
    select_zone $zone
    for {set i 0} {$i < $count} {incr i} {
        new_zone_group [group_name $i]@$domain
        set_zone_group_field gid [expr {30000 + $i}]
        set_zone_group_field name [group_name $i]
        save_zone_group
        new_zone_computer [string toupper [computer_name $i]]\$@$domain
        set_zone_computer_field cpus 2
        save_zone_computer
    }
}

# The profiles below base as LDIF that ldapadd can write below newBase:
# what the system wrote, without what the directory adds by itself.
proc copy_ldif {base filter newBase} {
    set keep {objectclass cn displayname keywords managedby uid uidnumber gidnumber loginshell unixhomedirectory gecos}
    set out ""
    foreach line [split [paged $base $filter] \n] {
        if {[regexp {^dn: (.*)$} $line -> dn]} {
            # The base as the directory spells it ends every DN.
            set rdns [string range $dn 0 end-[string length $base]]
            append out "dn: $rdns$newBase\n"
        } elseif {[regexp {^([A-Za-z0-9-]+)::? } $line -> attr] && [string tolower $attr] in $keep} {
            append out $line\n
        } elseif {$line eq ""} {
            append out \n
        }
    }
    return $out
}

proc report {label ours ldapLabel theirs n1 n2 target} {
    puts [format "%-26s %9.1f ms  (%d)" $label [expr {$ours / 1000.0}] $n1]
    puts [format "%-26s %9.1f ms  (%d)" $ldapLabel [expr {$theirs / 1000.0}] $n2]
    puts [format "  ratio: %.2f (target: at most %s)" [expr {double($ours) / $theirs}] $target]
}

set userFilter {(&(objectClass=serviceConnectionPoint)(displayName=$VornUserVersion*))}
set groupFilter {(&(objectClass=serviceConnectionPoint)(displayName=$VornGroupVersion*))}
set computerFilter {(&(objectClass=serviceConnectionPoint)(displayName=$VornComputerVersion*))}

bind $domain
seed_accounts

if {$mode eq "users"} {
    set ou "OU=bench-zu-[pid],$::env(MARLOK_DC_BASE)"
    new_object $ou
    set_object_field objectClass organizationalUnit
    save_object
    try {
        create_zone tree "CN=ours,$ou" std
        create_zone tree "CN=theirs,$ou" std
        set ours [time_us {make_users "CN=ours,$ou"}]
        set ldif [copy_ldif "CN=Users,CN=ours,$ou" $userFilter "CN=Users,CN=theirs,$ou"]
        set theirs [ldapadd_file $ldif]
        set n2 [count_dns [paged "CN=Users,CN=theirs,$ou" $userFilter]]
        report "new/set/save_zone_user" $ours "ldapadd" $theirs $count $n2 4

        select_zone "CN=ours,$ou"
        set ours [best {set n1 [llength [get_zone_users]]}]
        set theirs [best {set n2 [count_dns [paged "CN=Users,CN=ours,$ou" $userFilter]]}]
        report "get_zone_users" $ours "ldapsearch -E pr=100" $theirs $n1 $n2 2
    } finally {
        delete_sub_tree $ou
    }
    exit 0
}

set zoneDn "CN=bench-zone-$count,$accounts"
if {[catch {select_zone $zoneDn}]} {
    puts "making the zone's $count users, groups and computers ..."
    create_zone tree $zoneDn std
    set t [time_us {make_users $zoneDn; make_groups_and_computers $zoneDn}]
    puts "made in [expr {$t / 1e6}] s"
    select_zone $zoneDn
}
if {[llength [get_zone_computers]] != $count} {
    puts stderr "bench: the zone $zoneDn is incomplete; remove it (delete_sub_tree) and run again"
    exit 1
}
foreach {cmd container filter accountFilter} [list \
        get_zone_users Users $userFilter (&(objectClass=user)(!(objectClass=computer))) \
        get_zone_groups Groups $groupFilter (objectClass=group) \
        get_zone_computers Computers $computerFilter (objectClass=computer)] {
    set ours [best {set n1 [llength [$cmd]]}]
    set theirs [best {
        set n2 [count_dns [paged "CN=$container,$zoneDn" $filter]]
        paged $accounts $accountFilter
    }]
    report $cmd $ours "ldapsearch profiles+accounts" $theirs $n1 $n2 2
}
