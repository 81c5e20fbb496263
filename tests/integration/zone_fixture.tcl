# Zone fixtures on the test DC for the .test files of this folder: scratch
# OUs, and zones laid out exactly as the zone code creates them (the zone
# object with its version marker and crammed default properties, and its
# containers), written with the system's LDAP tools rather than with the
# library under test. Authorization stores and scopes are not made here.
#
#   source [file join [file dirname [info script]] zone_fixture.tcl]
#   set ou [zf::scratch mytests]             ;# OU=mlk-mytests-<pid>-<n>,<base>
#   set z [zf::zone tree-rfc "CN=z1,$ou"]    ;# the zone's layout, as a dict
#   dict get $z description                  ;# {availableshells:/bin/bash:... ...}
#   zf::layout_diff [zf::layout tree-rfc $dn] ;# {} when the directory holds that layout
#   zf::remove $ou                           ;# at the end: the OU and all below it

namespace eval zf {
    # kind -> generation, schema type (1 SFU, 2 RFC 2307, 3 dynamic), the
    # zone version of its marker, the version of its computer profiles
    variable kinds {
        classic-dynamic-v3 {classic 3 2 2}
        classic-dynamic    {classic 3 4 2}
        classic-rfc-v3     {classic 2 3 2}
        classic-rfc        {classic 2 5 2}
        classic-sfu        {classic 1 2 2}
        tree-dynamic       {tree 3 6 3}
        tree-rfc           {tree 2 7 3}
        tree-sfu           {tree 1 9 3}
        computer-dynamic   {computer 3 8 3}
        computer-rfc       {computer 2 8 3}
    }
    variable containers {
        classic  {Computers Groups Users NisMaps}
        tree     {Computers Groups LocalGroups Users LocalUsers NisMaps}
        computer {Groups Users LocalGroups LocalUsers}
    }
    variable schemas {1 SFU_3_0 2 KZV_RFC_2307 3 Dynamic_Schema_2_0}
    variable counter 0
}

# The names of every kind.
proc zf::kinds {} {
    variable kinds
    dict keys $kinds
}

# {generation schemaType version computerVersion} of a kind.
proc zf::kind {kind} {
    variable kinds
    if {![dict exists $kinds $kind]} { error "no zone kind $kind" }
    dict get $kinds $kind
}

# The system's LDAP tools as the test DC's administrator, without the
# sanitizer runtimes a sanitizer build preloads into this process.
proc zf::ldap {cmd args} {
    set opts [expr {$cmd eq "ldapsearch" ? {-LLL -o ldif-wrap=no} : {}}]
    exec env -u LD_PRELOAD $cmd -Y GSSAPI -Q {*}$opts -H ldap://$::env(MARLOK_DC_HOST) {*}$args 2>@1
}

# One LDIF line; a value LDIF cannot carry as it stands goes in base64.
proc zf::ldif_line {attr value} {
    if {[regexp {^[ :<]|[^\x20-\x7e]| $} $value]} {
        return "${attr}:: [binary encode base64 [encoding convertto utf-8 $value]]"
    }
    return "$attr: $value"
}

# Adds entries, a list of {dn {attr value attr value ...}}, in order.
proc zf::add {entries} {
    set ldif ""
    foreach entry $entries {
        lassign $entry dn attrs
        append ldif [zf::ldif_line dn $dn] \n
        foreach {a v} $attrs { append ldif [zf::ldif_line $a $v] \n }
        append ldif \n
    }
    set f [file join [tcltest::temporaryDirectory] zf_[pid]_[clock clicks].ldif]
    set fh [open $f w]
    fconfigure $fh -encoding utf-8
    puts -nonewline $fh $ldif
    close $fh
    try {
        zf::ldap ldapadd -f $f
    } finally {
        file delete $f
    }
}

# Adds the LDIF text with ldapadd -c: entries that exist already are
# passed over.
proc zf::ldif_add {text} {
    set f [file join [tcltest::temporaryDirectory] zf_[pid]_[clock clicks].ldif]
    set fh [open $f w]
    fconfigure $fh -encoding utf-8
    puts $fh $text
    close $fh
    try {
        zf::ldap ldapadd -c -f $f
    } finally {
        file delete $f
    }
}

# Every value of attr at dn, in the order the directory returns them.
proc zf::values {dn attr} {
    set out [zf::ldap ldapsearch -b $dn -s base (objectClass=*) $attr]
    set values {}
    foreach line [split $out \n] {
        if {[regexp -nocase "^${attr}:: (.*)\$" $line -> b64]} {
            lappend values [encoding convertfrom utf-8 [binary decode base64 $b64]]
        } elseif {[regexp -nocase "^${attr}: (.*)\$" $line -> v]} {
            lappend values $v
        }
    }
    return $values
}

# A profile's keywords as the DC holds them, sorted.
proc zf::keywords {dn} { lsort [zf::values $dn keywords] }

# What script prints, run in a child tclsh after a bind of the test domain
# and, when a zone is given, its select_zone; a failure of the script is an
# error.
proc zf::printed {script {zone {}}} {
    set pre "bind [list $::env(MARLOK_DC_DOMAIN)]\n"
    if {$zone ne ""} { append pre "select_zone [list $zone]\n" }
    lassign [child $pre$script] rc out
    if {$rc} { error "child failed: $out" }
    return $out
}

# The descriptor of dn as SDDL, read with the DC's own tool.
proc zf::sddl {dn} {
    lindex [split [string trim [dc_samba dsacl get --objectdn=$dn]] \n] end
}

# The ACEs of an SDDL text set on the object itself (not inherited) that
# name the trustee (an alias or a SID).
proc zf::own_aces {sddl trustee} {
    set own {}
    foreach ace [regexp -all -inline "\\(\[^()\]*;$trustee\\)" $sddl] {
        if {![string match *ID* [lindex [split $ace ";"] 1]]} { lappend own $ace }
    }
    return $own
}

proc zf::exists {dn} {
    expr {![catch {zf::ldap ldapsearch -b $dn -s base (objectClass=*) 1.1}]}
}

# The unescaped value of a DN's first RDN, and the domain its DC parts name.
proc zf::rdn_value {dn} {
    regexp {^[^=]+=((?:[^,\\]|\\.)*)} $dn -> v
    # An escape is "\" and a character, or "\" and the two hex digits of a
    # byte, as the directory writes "=" and bytes of UTF-8 sequences.
    set bytes ""
    for {set i 0} {$i < [string length $v]} {incr i} {
        set c [string index $v $i]
        if {$c eq "\\"} {
            set hex [string range $v $i+1 $i+2]
            if {[regexp {^[0-9A-Fa-f]{2}$} $hex]} {
                append bytes [binary format H2 $hex]
                incr i 2
                continue
            }
            set c [string index $v [incr i]]
        }
        append bytes [encoding convertto utf-8 $c]
    }
    encoding convertfrom utf-8 $bytes
}
proc zf::dn_domain {dn} {
    set labels {}
    foreach {-> l} [regexp -all -inline -nocase {(?:^|,)\s*DC=([^,]+)} $dn] { lappend labels $l }
    join $labels .
}

# The layout of a new zone of kind at dn: a dict of objectClass,
# displayName, properties (the crammed description as a dict), description
# (its stored values, "key:value" in key order) and containers (in creation
# order). extra entries (a parentLink, "%name" NSS variables) are added to
# the defaults, replacing one of the same key.
proc zf::layout {kind dn {extra {}}} {
    variable containers
    variable schemas
    lassign [zf::kind $kind] gen type version
    set ou [string match -nocase OU=* $dn]
    set cls [expr {!$ou ? "container" : $gen eq "classic" ? "organizationalunit" : "organizationalUnit"}]
    set marker [expr {$gen eq "computer" ? {$VornComputerZoneVersion1} : "\$VornZoneVersion$version"}]
    set p [dict create schema [dict get $schemas $type] \
        availableshells /bin/bash:/bin/csh:/bin/ksh:/bin/sh:/bin/tcsh \
        uidreserved 0-99 gidreserved 0-99 uidnext 10000 gidnext 10000 \
        username {${u:samAccountName}} groupname {${g:samAccountName}}]
    if {$type == 1} {
        dict set p nisdomain [zf::rdn_value $dn]
        dict set p sfudomain [zf::dn_domain $dn]
    }
    if {$gen ne "computer"} { dict set p truncatename False }
    if {$gen eq "classic"} {
        dict set p defaultshell /bin/bash
        dict set p defaulthome {/home/${user}}
    } else {
        dict set p defaultgid -1
        dict set p defaultgecos {%{u:description}}
        dict set p defaultshell {%{shell}}
        dict set p defaulthome {%{home}/%{user}}
    }
    set p [dict merge $p $extra]
    set description {}
    foreach k [lsort [dict keys $p]] { lappend description $k:[dict get $p $k] }
    dict create dn $dn objectClass $cls displayName $marker properties $p description $description \
        containers [dict get $containers $gen]
}

# Writes a new zone of kind at dn, then its containers; returns its layout.
# A computer zone's dn lies in a tree zone (zf::computer_zone_dn).
proc zf::zone {kind dn {extra {}}} {
    set l [zf::layout $kind $dn $extra]
    set attrs [list objectClass [dict get $l objectClass] displayName [dict get $l displayName]]
    foreach v [dict get $l description] { lappend attrs description $v }
    set entries [list [list $dn $attrs]]
    foreach c [dict get $l containers] { lappend entries [list "CN=$c,$dn" {objectClass container}] }
    zf::add $entries
    return $l
}

# Differences between the directory and a layout, empty when none.
proc zf::layout_diff {l} {
    set dn [dict get $l dn]
    set diff {}
    if {[lsearch -nocase [zf::values $dn objectClass] [dict get $l objectClass]] < 0} {
        lappend diff "$dn: objectClass [zf::values $dn objectClass]"
    }
    foreach attr {displayName description} {
        set want [dict get $l $attr]
        if {$attr eq "displayName"} { set want [list $want] }
        if {[zf::values $dn $attr] ne $want} {
            lappend diff "$dn: $attr [zf::values $dn $attr]"
        }
    }
    set kids {}
    foreach line [split [zf::ldap ldapsearch -b $dn -s one (objectClass=container) cn] \n] {
        if {[regexp {^cn: (.*)$} $line -> cn]} { lappend kids $cn }
    }
    if {[lsort $kids] ne [lsort [dict get $l containers]]} {
        lappend diff "$dn: containers $kids"
    }
    return $diff
}

proc zf::computer_zone_dn {tree computer} {
    return "CN=[string tolower $computer]:zone,CN=Computers,$tree"
}

# The "S-1-..." text of a binary SID.
proc zf::sid_text {bytes} {
    binary scan $bytes cuc rev count
    binary scan $bytes x2Su1Iu hi lo
    set text "S-$rev-[expr {($hi << 32) | $lo}]"
    for {set i 0} {$i < $count} {incr i} {
        binary scan $bytes x[expr {8 + 4 * $i}]iu sub
        append text -$sub
    }
    return $text
}

# A computer account below parent (sAMAccountName NAME$, dNSHostName
# name.<domain>); returns its SID as text.
proc zf::computer_account {parent name} {
    set dn "CN=$name,$parent"
    zf::add [list [list $dn [list objectClass computer sAMAccountName [string toupper $name]\$ \
        dNSHostName [string tolower $name].$::env(MARLOK_DC_DOMAIN)]]]
    set out [zf::ldap ldapsearch -b $dn -s base (objectClass=*) objectSid]
    regexp -line {^objectSid:: (.*)$} $out -> b64
    zf::sid_text [binary decode base64 $b64]
}

# A zone computer's profile as the schemas write it: serviceConnectionPoint
# cn=<host> in the zone's Computers container, displayName
# "$VornComputerVersion<n>" of the kind, keywords parentLink:<sid> and the
# extra keywords (a dict) in key order. Returns its DN.
proc zf::computer_profile {kind zone host sid {keywords {}}} {
    set dn "CN=$host,CN=Computers,$zone"
    set k [dict merge $keywords [dict create parentLink $sid]]
    set attrs [list objectClass serviceConnectionPoint displayName "\$VornComputerVersion[lindex [zf::kind $kind] 3]"]
    foreach key [lsort [dict keys $k]] { lappend attrs keywords $key:[dict get $k $key] }
    zf::add [list [list $dn $attrs]]
    return $dn
}

# A new OU of its own below the DC's base: OU=mlk-<tag>-<pid>-<n>.
proc zf::scratch {{tag t}} {
    variable counter
    set dn "OU=mlk-$tag-[pid]-[incr counter],$::env(MARLOK_DC_BASE)"
    zf::add [list [list $dn {objectClass organizationalUnit}]]
    return $dn
}

# Removes dn with everything below it; a DN already gone is no error.
proc zf::remove {dn} {
    if {[catch {zf::ldap ldapdelete -r $dn} msg] && ![string match "*No such object*" $msg]} {
        error "removing $dn: $msg"
    }
}

# The authorization data (msDS-AzApplicationData) at dn decoded as the
# stores write it: a list of key value pairs in stored order, each value
# percent-unescaped. Empty without data.
proc zf::azdata {dn} {
    set data [lindex [zf::values $dn msDS-AzApplicationData] 0]
    set pairs {}
    if {$data eq ""} { return $pairs }
    foreach pair [split $data ";"] {
        set eq [string first = $pair]
        if {$eq < 0} { error "no = in $pair of $dn" }
        set raw [string range $pair [expr {$eq + 1}] end]
        if {[string first = $raw] >= 0} { error "unescaped = in $pair of $dn" }
        set bytes ""
        for {set i 0} {$i < [string length $raw]} {incr i} {
            set c [string index $raw $i]
            if {$c eq "%"} {
                append bytes [binary format H2 [string range $raw [expr {$i + 1}] [expr {$i + 2}]]]
                incr i 2
            } else {
                append bytes $c
            }
        }
        lappend pairs [string range $pair 0 [expr {$eq - 1}]] [encoding convertfrom utf-8 $bytes]
    }
    return $pairs
}
