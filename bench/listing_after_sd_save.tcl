# get_zone_users before and after a save_object, which leaves the binding's
# descriptor flags set: a listing should cost the same either way. Not a
# test: prints the times and their ratio. Started by listing_after_sd_save.sh.
#
# The accounts are seeded with ldapadd into an OU named after N below the
# DC's base, the zone's profiles made once through the commands; both are
# kept between runs.

lassign $argv count rounds
if {$count eq ""} { set count 3000 }
if {$rounds eq ""} { set rounds 5 }
source [file join [file dirname [info script]] bench_common.tcl]
set domain $::env(MARLOK_DC_DOMAIN)
set accounts "OU=bench-sdsave-$count,$::env(MARLOK_DC_BASE)"
set zoneDn "CN=zone,$accounts"
set saved "CN=saved,$accounts"

proc user_name {i} { format bsu%d-%05d $::count $i }

proc seed_accounts {} {
    global accounts count domain
    if {![catch {ldap ldapsearch -E pr=500/noprompt -b $accounts -s one (objectClass=user) 1.1} out] &&
            [regexp -all -line {^dn: } $out] == $count} {
        return
    }
    puts "seeding $count users under $accounts ..."
    set ldif "dn: $accounts\nobjectClass: organizationalUnit\n\n"
    for {set i 0} {$i < $count} {incr i} {
        set u [user_name $i]
        append ldif "dn: CN=$u,$accounts\nobjectClass: user\nsAMAccountName: $u\nuserPrincipalName: $u@$domain\n\n"
    }
    set f [file join /tmp bench_sdsave_[pid].ldif]
    set fh [open $f w]
    puts -nonewline $fh $ldif
    close $fh
    try {
        catch {ldap ldapadd -c -f $f}
    } finally {
        file delete $f
    }
}

bind $domain
seed_accounts
if {[catch {select_zone $zoneDn}]} {
    puts "making the zone's $count users ..."
    create_zone tree $zoneDn std
    select_zone $zoneDn
    set t [time_us {
        for {set i 0} {$i < $count} {incr i} {
            new_zone_user [user_name $i]@$domain
            set_zone_user_field uid [expr {40000 + $i}]
            set_zone_user_field gid 40000
            set_zone_user_field uname [user_name $i]
            set_zone_user_field home /home/[user_name $i]
            set_zone_user_field shell /bin/bash
            save_zone_user
        }
    }]
    puts "made in [expr {$t / 1e6}] s"
}
if {[catch {select_object $saved}]} {
    new_object $saved
    set_object_field objectClass contact
    save_object
}

# A fresh binding, then one that a save_object has left with its flags.
proc listing {afterSave} {
    global domain zoneDn saved n
    bind $domain
    select_zone $zoneDn
    if {$afterSave} {
        select_object $saved
        set_object_field description "saved [clock clicks]"
        save_object
    }
    time_us {set n [llength [get_zone_users]]}
}

listing 0
set best {0 {} 1 {}}
for {set r 0} {$r < $rounds} {incr r} {
    foreach after {0 1} {
        set t [listing $after]
        if {$n != $count} {
            puts stderr "bench: get_zone_users gave $n of $count profiles"
            exit 1
        }
        if {[dict get $best $after] eq "" || $t < [dict get $best $after]} { dict set best $after $t }
    }
}
set before [dict get $best 0]
set after [dict get $best 1]
puts [format "%-34s %9.1f ms  (%d)" "get_zone_users, fresh binding" [expr {$before / 1000.0}] $count]
puts [format "%-34s %9.1f ms  (%d)" "get_zone_users, after save_object" [expr {$after / 1000.0}] $count]
puts [format "  ratio: %.3f (goal: at most 1.05)" [expr {double($after) / $before}]]
