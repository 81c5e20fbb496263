#!/usr/bin/python3
# Adds SIDs to an object's sIDHistory on the running test DC. LDAP cannot
# write the attribute, so this one write goes into the DC's database file
# (found from its smb.conf), opened for it alone: a writer of the file holds
# the lock the DC's KDC and writes wait for, so everything else the tests
# write goes over LDAP.
#
#   sid_history.py SMBCONF DN SID...
import sys

import ldb
from samba.auth import system_session
from samba.dcerpc import security
from samba.ndr import ndr_pack
from samba.param import LoadParm
from samba.samdb import SamDB


def add_sid_history(lp, dn, sids):
    db = SamDB(url=lp.private_path("sam.ldb"), session_info=system_session(), lp=lp)
    m = ldb.Message()
    m.dn = ldb.Dn(db, dn)
    m["sidHistory"] = ldb.MessageElement([ndr_pack(security.dom_sid(s)) for s in sids], ldb.FLAG_MOD_ADD,
                                         "sidHistory")
    db.modify(m, controls=["relax:0"])


if __name__ == "__main__":
    lp = LoadParm()
    lp.load(sys.argv[1])
    add_sid_history(lp, sys.argv[2], sys.argv[3:])
