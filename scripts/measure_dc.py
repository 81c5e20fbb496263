#!/usr/bin/python3
# Measures how the test DC keeps and matches values, and prints what it
# found as the C++ header src/directory/dc_measured.h, the data of the write
# check's forms (src/directory/value_forms.cpp) and of the in-memory
# directory of the unit tests. Over LDAP, with the harness's admin ticket,
# inside the DC's namespace, in a scratch OU it removes again:
#
#   . "$(tests/dc/dc.sh env)"
#   ip netns exec "$MARLOK_DC_NETNS" scripts/measure_dc.py > src/directory/dc_measured.h
#
# tests/integration/dc_measures.test runs it again and compares, so that the
# data stays what the DC answers. What is measured:
#
# - Values: edge values (0, -1, 1, the ends of the 32- and 64-bit ranges and
#   past them, booleans and times in other spellings, text with spaces,
#   empty values) written to every attribute a user, group, computer,
#   contact and OU allow the caller to write, and what reads back. Per
#   syntax the outcome most attributes share; the attributes that did
#   otherwise on their own. An attribute that kept a value in another form
#   than its syntax keeps it (userAccountControl 0 read back 512) is then
#   written bit by bit over a value it keeps: which bits the DC keeps, drops
#   (computes itself), refuses or answers otherwise.
# - Letters: each letter of the Basic Multilingual Plane that Unicode gives
#   a case partner or a compatibility form (upper, lower, title and case
#   folding, NFKC) is tried against each: "x<a>y#<n>" is added to a
#   case-ignore attribute (url), then "x<b>y#<n>" deleted under the
#   permissive-modify control, which deletes the value the DC matches it
#   with and passes over one it matches with none; what is left are the
#   pairs it tells apart (the tag <n> keeps each pair to itself). Five
#   hundred pairs to a modify.
import os
import sys
import time
import unicodedata

import ldb
from samba.credentials import MUST_USE_KERBEROS, Credentials
from samba.param import LoadParm
from samba.samdb import SamDB

PROBE_CLASSES = ["user", "group", "computer", "contact", "organizationalUnit"]

INT32 = ["0", "-1", "1", "2147483647", "2147483648", "4294967295", "4294967296", "-2147483648"]
INT64 = ["0", "-1", "1", "9223372036854775807", "-9223372036854775808"]
TEXT = ["", " x  y "]
EDGES = {
    "2.5.5.9": INT32,
    "2.5.5.16": INT64,
    "2.5.5.8": ["TRUE", "FALSE", "true", "1", ""],
    "2.5.5.11": ["20261227101500.0Z", "20261227101500.5Z", "20261227101500Z", "20261227111500.0+0100",
                 "20261227101500,5Z", "261227101500Z", "202612271015Z", ""],
    "2.5.5.12": TEXT, "2.5.5.4": TEXT, "2.5.5.5": TEXT, "2.5.5.6": ["", " 1"],
    "2.5.5.1": [""], "2.5.5.2": [""], "2.5.5.7": [""], "2.5.5.10": [""], "2.5.5.14": [""],
}
# A 64-bit value read back within this many seconds of the write is the
# DC's own time of it.
NOW_WINDOW = 600
NT_EPOCH = 11644473600
LETTER_BATCH = 500


def connect():
    lp = LoadParm()
    lp.load(os.environ["MARLOK_DC_SMBCONF"])
    creds = Credentials()
    creds.guess(lp)
    creds.set_kerberos_state(MUST_USE_KERBEROS)
    creds.set_named_ccache(os.environ["KRB5CCNAME"].split(":", 1)[-1], 0, lp)
    return SamDB(url="ldap://" + os.environ["MARLOK_DC_HOST"], credentials=creds, lp=lp)


def nt_now():
    """Now in the DC's 64-bit times: 100 ns since 1601."""
    return (int(time.time()) + NT_EPOCH) * 10000000


class Prober:
    def __init__(self, db):
        self.db = db

    def modify(self, dn, *elements, permissive=False):
        m = ldb.Message()
        m.dn = ldb.Dn(self.db, dn)
        for i, (flag, attr, values) in enumerate(elements):
            m["e%d" % i] = ldb.MessageElement(values, flag, attr)
        try:
            self.db.modify(m, controls=["permissive_modify:0"] if permissive else [])
            return 0
        except ldb.LdbError as e:
            return e.args[0]

    def values(self, dn, attr):
        got = self.db.search(dn, scope=ldb.SCOPE_BASE, attrs=[attr])[0].get(attr)
        return [str(v) for v in got] if got else []

    def write(self, dn, attr, value, syntax):
        """What the DC keeps of attr after a replace with value: the value
        read back, "!<code>" when it refused the write, "(now)" for the time
        of the write."""
        return self.write_all(dn, [attr], value, syntax)[attr]

    def write_all(self, dn, attrs, value, syntax):
        """write() of every attribute of attrs, in one modify while the DC
        takes them all, else half by half."""
        rc = self.modify(dn, *[(ldb.FLAG_MOD_REPLACE, a, [value]) for a in attrs])
        if rc and len(attrs) > 1:
            half = len(attrs) // 2
            return {**self.write_all(dn, attrs[:half], value, syntax), **self.write_all(dn, attrs[half:], value, syntax)}
        if rc:
            return {attrs[0]: "!%d" % rc}
        got = self.db.search(dn, scope=ldb.SCOPE_BASE, attrs=attrs)[0]
        out = {}
        for a in attrs:
            kept = ",".join(str(v) for v in got[a]) if a in got else ""
            if syntax == "2.5.5.16" and value != kept and kept.lstrip("-").isdigit() \
                    and abs(int(kept) - nt_now()) < NOW_WINDOW * 10000000:
                kept = "(now)"
            out[a] = kept
        return out


def signed(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def measure_values(p, db, ou, syntaxes):
    """Per syntax, per edge value: the outcome of each attribute on each
    class, as {(syntax, value): {(class, attr): kept}}, and the objects."""
    outcomes = {}
    objects = {}
    tag = os.getpid()
    for cls in PROBE_CLASSES:
        rdn = "OU=m" if cls == "organizationalUnit" else "CN=m" + cls
        dn = "%s,%s" % (rdn, ou)
        attrs = {"dn": dn, "objectClass": cls}
        if cls in ("user", "group"):
            attrs["sAMAccountName"] = "m%s%d" % (cls[0], tag)
        if cls == "computer":
            attrs["sAMAccountName"] = "MC%d$" % tag
        db.add(attrs)
        objects[cls] = dn
        r = db.search(dn, scope=ldb.SCOPE_BASE, attrs=["allowedAttributesEffective"])[0]
        of_syntax = {}
        for attr in sorted(str(v) for v in r["allowedAttributesEffective"]):
            of_syntax.setdefault(syntaxes[attr.lower()], []).append(attr)
        for syntax in sorted(of_syntax):
            for value in EDGES.get(syntax, []):
                for attr, kept in p.write_all(dn, of_syntax[syntax], value, syntax).items():
                    outcomes.setdefault((syntax, value), {})[(cls, attr)] = kept
    return outcomes, objects


def majority(kept):
    counts = {}
    for k in kept.values():
        counts[k] = counts.get(k, 0) + 1
    return sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[0][0]


def kept_as_syntax(syntax, written, kept):
    """Whether kept is the value written in the form its syntax gives
    every value (32-bit integers wrapped)."""
    if kept == written:
        return True
    if syntax == "2.5.5.9" and written.lstrip("-").isdigit() and kept.lstrip("-").isdigit():
        return signed(int(written), 32) == int(kept)
    return False


def measure_bits(p, dn, attr, syntax, initial):
    """The bits of attr written one at a time over each value the DC keeps:
    the smallest kept value below the object's own (bits cleared one by
    one while the DC keeps what is left) and what it made of 0."""
    width = 32 if syntax == "2.5.5.9" else 64
    text = (lambda v: str(v & 0xFFFFFFFF)) if width == 32 else (lambda v: str(signed(v, 64)))
    read = lambda k: int(k) & ((1 << width) - 1)
    bases = []
    if initial is not None:
        base = int(initial) & ((1 << width) - 1)
        for bit in reversed(range(width)):
            if base >> bit & 1:
                k = p.write(dn, attr, text(base & ~(1 << bit)), syntax)
                if k[:1] not in ("!", "(") and read(k) == base & ~(1 << bit):
                    base &= ~(1 << bit)
        p.write(dn, attr, text(base), syntax)
        bases.append(base)
    zero = p.write(dn, attr, "0", syntax)
    if zero[:1] not in ("!", "(") and read(zero) not in bases:
        bases.append(read(zero))
    rows = []
    for base in bases:
        masks = {"kept": 0, "dropped": 0, "refused": 0, "other": 0}
        for bit in range(width):
            v = base | 1 << bit
            k = p.write(dn, attr, text(v), syntax)
            kind = "refused" if k.startswith("!") else "other" if k.startswith("(") else \
                "kept" if read(k) == v else "dropped" if read(k) == base else "other"
            masks[kind] |= 1 << bit
        rows.append((text(base), masks))
    return rows


def measure_letters(p, dn):
    """The class of every letter with a case partner or a compatibility
    form, as {letter: the letter its class is known by}."""
    pairs = set()
    for c in list(range(0x41, 0x5B)) + list(range(0x80, 0x10000)):
        if 0xD800 <= c < 0xE000:
            continue
        ch = chr(c)
        nfkc = unicodedata.normalize("NFKC", ch)
        for f in (ch.upper(), ch.lower(), ch.title(), ch.casefold(), nfkc, nfkc.casefold()):
            if len(f) == 1 and f != ch and ord(f) < 0x10000 and unicodedata.category(f) != "Cc":
                pairs.add(tuple(sorted((c, ord(f)))))
    same, apart, refused = [], [], set()
    ordered = sorted(pairs)
    for i in range(0, len(ordered), LETTER_BATCH):
        batch = ordered[i:i + LETTER_BATCH]
        tagged = {"x%sy#%d" % (chr(a), n): (a, b) for n, (a, b) in enumerate(batch)}
        if p.modify(dn, (ldb.FLAG_MOD_ADD, "url", list(tagged))):
            # A letter the DC does not take in text: each pair alone.
            for a, b in batch:
                if p.modify(dn, (ldb.FLAG_MOD_ADD, "url", ["x%sy" % chr(a)])):
                    refused.update((a, b))
                    continue
                p.modify(dn, (ldb.FLAG_MOD_DELETE, "url", ["x%sy" % chr(b)]), permissive=True)
                (apart if p.values(dn, "url") else same).append((a, b))
                p.modify(dn, (ldb.FLAG_MOD_DELETE, "url", []))
            continue
        rc = p.modify(dn, (ldb.FLAG_MOD_DELETE, "url", ["x%sy#%d" % (chr(b), n) for n, (a, b) in enumerate(batch)]),
                      permissive=True)
        if rc:
            refused.update(c for pair in batch for c in pair)
            continue
        left = set(p.values(dn, "url"))
        for value, pair in tagged.items():
            (apart if value in left else same).append(pair)
        if left:
            p.modify(dn, (ldb.FLAG_MOD_DELETE, "url", []))
    parent = {}

    def find(x):
        while parent.setdefault(x, x) != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for a, b in same:
        parent[find(a)] = find(b)
    letters = {c for pair in pairs for c in pair} - refused
    # Two letters the DC told apart cannot share a class: a class that
    # holds such a pair is not known.
    torn = {find(a) for a, b in apart if find(a) == find(b)}
    classes = {}
    for c in letters:
        if find(c) not in torn:
            classes.setdefault(find(c), []).append(c)
    folded = {}
    for members in classes.values():
        ascii_lower = [c for c in members if 0x61 <= c <= 0x7A]
        name = ascii_lower[0] if ascii_lower else min(members)
        for c in members:
            folded[c] = name
    return folded, len(pairs), len(same)


def cstr(s):
    out = '"'
    for ch in s:
        out += "\\" + ch if ch in '"\\' else ch if 0x20 <= ord(ch) < 0x7F else "\\x%02x" % ord(ch)
    return out + '"'


def rows(items, per_line):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + " ".join(items[i:i + per_line]))
    return "\n".join(lines)


def header(syntax_rows, attribute_rows, rewritten, bit_rows, folded, pairs, same):
    letters = ["{0x%04X, 0x%04X}," % (c, folded[c]) for c in sorted(folded)]
    return """// How the test DC keeps and matches values, as scripts/measure_dc.py
// measured it. Made by that script with the DC up; renew it so rather than
// by hand (tests/integration/dc_measures.test measures again and compares).
#pragma once

namespace dc_measured {

// An edge value written to every attribute of a syntax that a fresh user,
// group, computer, contact and OU let the administrator write, and what
// most of them kept: "!<code>" the write refused with that result code.
struct SyntaxValue {
    const char* syntax;
    const char* written;
    const char* kept;
};
inline constexpr SyntaxValue kSyntaxValues[] = {
%s
};

// Where an attribute on an object of the class did otherwise than its
// syntax's row: "(now)" kept as the time of the write.
struct AttributeValue {
    const char* objectClass;
    const char* attribute;
    const char* written;
    const char* kept;
};
inline constexpr AttributeValue kAttributeValues[] = {
%s
};

// The attributes that kept a value written in another form than their
// syntax gives it, on some class.
inline constexpr const char* kRewritten[] = {
%s
};

// Such an attribute of an integer syntax, written bit by bit over a value
// the DC keeps on the class (base): the bits it kept, the ones it dropped
// (it computes them itself), refused, or answered otherwise.
struct Bits {
    const char* objectClass;
    const char* attribute;
    const char* base;
    unsigned long long kept, dropped, refused, other;
};
inline constexpr Bits kBits[] = {
%s
};

// Every letter of the BMP that Unicode gives a case partner or a
// compatibility form, with the letter its class is known by (an ASCII
// lower-case letter, else the lowest of the class): the DC matches letters
// of one class as one and tells letters of two apart. Each pair was
// written and deleted in the other spelling (%d pairs, %d matched).
struct Letter {
    char32_t letter, folded;
};
inline constexpr Letter kLetters[] = {
%s
};

} // namespace dc_measured
""" % (rows(syntax_rows, 1), rows(attribute_rows, 1), rows(rewritten, 1), rows(bit_rows, 1), pairs, same,
       rows(letters, 4))


def main():
    db = connect()
    base = str(db.domain_dn())
    schema = str(db.get_schema_basedn())
    syntaxes = {}
    for m in db.search(schema, scope=ldb.SCOPE_ONELEVEL, expression="(objectClass=attributeSchema)",
                       attrs=["lDAPDisplayName", "attributeSyntax"]):
        syntaxes[str(m["lDAPDisplayName"][0]).lower()] = str(m["attributeSyntax"][0])
    ou = "OU=measure-%d,%s" % (os.getpid(), base)
    db.add({"dn": ou, "objectClass": "organizationalUnit"})
    p = Prober(db)
    try:
        outcomes, objects = measure_values(p, db, ou, syntaxes)
        syntax_rows, others, rewriting = [], [], set()
        for (syntax, value) in sorted(outcomes):
            kept = outcomes[(syntax, value)]
            usual = majority(kept)
            syntax_rows.append("{%s, %s, %s}," % (cstr(syntax), cstr(value), cstr(usual)))
            for (cls, attr), k in kept.items():
                if k == usual:
                    continue
                others.append((attr, cls, value, k))
                if not k.startswith("!") and not kept_as_syntax(syntax, value, k):
                    rewriting.add((cls, attr, syntax))
        attribute_rows = ["{%s, %s, %s, %s}," % (cstr(cls), cstr(attr), cstr(value), cstr(k))
                          for attr, cls, value, k in sorted(others, key=lambda r: (r[0].lower(), r[1], r[2]))]
        bit_rows = []
        for cls, attr, syntax in sorted(rewriting):
            if syntax not in ("2.5.5.9", "2.5.5.16"):
                continue
            # A fresh object, for the value the DC gives it.
            dn = objects[cls]
            got = db.search(dn, scope=ldb.SCOPE_BASE, attrs=[attr])[0].get(attr)
            initial = str(got[0]) if got else None
            fresh = "CN=b%s%s,%s" % (cls, attr, ou)
            if cls in ("user", "computer", "group"):
                name = "b%s%d" % (cls[0], len(bit_rows))
                db.add({"dn": fresh, "objectClass": cls,
                        "sAMAccountName": name.upper() + "$" if cls == "computer" else name})
                got = db.search(fresh, scope=ldb.SCOPE_BASE, attrs=[attr])[0].get(attr)
                initial = str(got[0]) if got else None
                dn = fresh
            for based, m in measure_bits(p, dn, attr, syntax, initial):
                bit_rows.append("{%s, %s, %s, 0x%X, 0x%X, 0x%X, 0x%X}," % (
                    cstr(cls), cstr(attr), cstr(based), m["kept"], m["dropped"], m["refused"], m["other"]))
        scp = "CN=mletters,%s" % ou
        db.add({"dn": scp, "objectClass": "serviceConnectionPoint"})
        folded, pairs, same = measure_letters(p, scp)
    finally:
        db.delete(ou, ["tree_delete:1"])
    rewritten = ["%s," % cstr(a) for a in sorted({attr for _, attr, _ in rewriting}, key=str.lower)]
    sys.stdout.write(header(syntax_rows, attribute_rows, rewritten, bit_rows, folded, pairs, same))


if __name__ == "__main__":
    main()
