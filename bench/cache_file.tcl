# The object cache's file form, phase by phase, for one or more builds in
# alternating rounds; prints the median of each phase per build and its
# ratio to the first build's. Not a test. Started by cache_file.sh as
#   cache_file.tcl rounds build-dir ...
# and by itself, for one phase in a fresh process, as
#   cache_file.tcl -phase name library file
# which prints the phase's times: "<µs per look-up>", or two of them, the
# first "<ms>" of an open or the µs of the DC reads taken in turn.

set count 2000
set half [expr {$count / 2}]
set ou "OU=bench-cache-$count,$::env(MARLOK_DC_BASE)"
proc user {i} { format "CN=bc%05d,%s" $i $::ou }

# Reads users from..to by DN; the µs per look-up.
proc reads {from to} {
    set t [clock microseconds]
    for {set i $from} {$i <= $to} {incr i} { select_object [user $i] }
    expr {double([clock microseconds] - $t) / ($to - $from + 1)}
}

proc ms {script} {
    set t [clock microseconds]
    uplevel 1 $script
    expr {([clock microseconds] - $t) / 1000.0}
}

if {[lindex $argv 0] eq "-phase"} {
    lassign $argv - phase lib file
    load $lib Marlok
    bind $::env(MARLOK_DC_DOMAIN)
    set all [list $file $file-wal $file-shm $file-journal]
    switch $phase {
        off { puts [reads 1 $half] }
        fill100 {
            file delete {*}$all
            cache -file $file on
            puts [reads 1 100]
        }
        fill1000 {
            file delete {*}$all
            cache -file $file on
            puts [reads 1 $half]
        }
        keepmiss {
            cache -file $file -keep on
            puts [reads [expr {$half + 1}] $count]
        }
        keephit {
            set open [ms {cache -file $file -keep on}]
            puts "$open [reads 1 $half]"
        }
        fresh {
            set open [ms {cache -file $file on}]
            puts "$open [reads 1 $half]"
        }
        again {
            cache -file $file on
            reads 1 $half
            puts [reads 1 $half]
        }
        paired {
            # Misses and DC reads in turn, in one process: their ratio
            # without what differs between processes.
            file delete {*}$all
            cache -file $file on
            set off 0
            set miss 0
            for {set i 1} {$i <= $half} {incr i} {
                cache off
                set t [clock microseconds]
                select_object [user $i]
                incr off [expr {[clock microseconds] - $t}]
                cache on
                set t [clock microseconds]
                select_object [user [expr {$i + $half}]]
                incr miss [expr {[clock microseconds] - $t}]
            }
            puts "[expr {double($off) / $half}] [expr {double($miss) / $half}]"
        }
    }
    exit 0
}

set rounds [lindex $argv 0]
set builds [lrange $argv 1 end]
source [file join [file dirname [info script]] bench_common.tcl]

proc seed {} {
    global ou count
    set f [file join /tmp bench_cache_seed_[pid].ldif]
    set fh [open $f w]
    puts $fh "dn: $ou\nobjectClass: organizationalUnit\n"
    for {set i 1} {$i <= $count} {incr i} {
        puts $fh [format "dn: %s\nobjectClass: user\nsAMAccountName: bc%05d\n" [user $i] $i]
    }
    close $fh
    puts "seeding $count users under $ou ..."
    catch {ldap ldapadd -c -f $f}
    file delete $f
}

bind $::env(MARLOK_DC_DOMAIN)
if {[catch {llength [get_objects $ou (objectClass=user)]} have]} { set have 0 }
if {$have != $count} {
    seed
    set have [llength [get_objects $ou (objectClass=user)]]
}
if {$have != $count} {
    puts stderr "bench: $have users under $ou, expected $count"
    exit 1
}

set base [expr {[info exists ::env(TMPDIR)] && $::env(TMPDIR) ne "" ? $::env(TMPDIR) : "/tmp"}]
set dir [file join $base marlok-bench-cache-[pid]]
file mkdir $dir
file attributes $dir -permissions 0700
set file [file join $dir objects.cache]

# Phases in the order they run; those that also time the open say so.
set phases {off fill100 fill1000 keepmiss keephit fresh again paired}
set label {
    off      "cache off (the DC read)"
    fill100  "first fill of 100, missing file"
    fill1000 "first fill of 1,000, missing file"
    keepmiss "new process, -keep, 1,000 misses"
    keephit  "new process, -keep, 1,000 hits"
    fresh    "fresh start over 2,000 objects, 1,000 misses"
    again    "the same 1,000 again in one process (hits)"
    pairedoff "in turn in one process: 1,000 DC reads, cache off"
    paired   "in turn in one process: 1,000 misses"
    keepopen "cache -file P -keep on over 2,000 objects (ms)"
    freshopen "cache -file P on over 2,000 objects (ms)"
}

proc median {l} {
    set l [lsort -real $l]
    set n [llength $l]
    if {$n % 2} { return [lindex $l [expr {$n / 2}]] }
    expr {([lindex $l [expr {$n / 2 - 1}]] + [lindex $l [expr {$n / 2}]]) / 2.0}
}

proc loadavg {} {
    set fh [open /proc/loadavg]
    set l [lrange [read $fh] 0 2]
    close $fh
    return $l
}

puts "load average before: [loadavg] ([exec nproc] cores)"
for {set r 0} {$r < $rounds} {incr r} {
    # Alternate the order of the builds from round to round.
    set order [expr {$r % 2 ? [lreverse $builds] : $builds}]
    foreach b $order {
        foreach p $phases {
            set out [exec [info nameofexecutable] [info script] -phase $p $b/libmarlok.so $file 2>@stderr]
            if {[llength $out] == 2} {
                lappend times($b,[string map {keephit keepopen fresh freshopen paired pairedoff} $p]) [lindex $out 0]
                set out [lindex $out 1]
            }
            lappend times($b,$p) $out
        }
    }
    puts "round [expr {$r + 1}] of $rounds done, load average [loadavg]"
}
file delete -force $dir

set ref [lindex $builds 0]
puts [format "\nµs per look-up, medians of %d rounds; ratio to %s" $rounds $ref]
foreach b $builds { puts "  [lsearch $builds $b]: $b" }
set head [format "%-48s" phase]
foreach b $builds { append head [format " %10s" "build [lsearch $builds $b]"] }
foreach b [lrange $builds 1 end] { append head [format " %8s" "[lsearch $builds $b]/0"] }
puts $head
foreach p [concat [linsert $phases end-1 pairedoff] keepopen freshopen] {
    set line [format "%-48s" [dict get $label $p]]
    foreach b $builds { append line [format " %10.1f" [median $times($b,$p)]] }
    foreach b [lrange $builds 1 end] {
        append line [format " %8.2f" [expr {[median $times($b,$p)] / [median $times($ref,$p)]}]]
    }
    puts $line
}
puts "\nper build, against its own cache-off read: first fill, misses and hits"
foreach b $builds {
    set off [median $times($b,off)]
    set line "  build [lsearch $builds $b]:"
    foreach p {fill100 fill1000 keepmiss fresh keephit again} {
        append line [format " %s %.2f" $p [expr {[median $times($b,$p)] / $off}]]
    }
    append line [format " paired %.2f" [expr {[median $times($b,paired)] / [median $times($b,pairedoff)]}]]
    puts $line
}
puts "load average after: [loadavg]"
