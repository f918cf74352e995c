#!/usr/bin/env python3
"""Registers the users agent1 to agentN (no password) with the engine at
127.0.0.1:PORT from the local port FROM_PORT, one after the other, answering a
digest challenge when one comes. Exits non-zero when one does not register.
  register-agents.py PORT FROM_PORT N"""
import hashlib
import re
import socket
import sys

port, from_port, count = (int(a) for a in sys.argv[1:4])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", from_port))
s.settimeout(2.0)


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def send(user, cseq, auth):
    text = ("REGISTER sip:127.0.0.1:%d SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-reg-%s-%d;rport\r\n"
            "From: <sip:%s@127.0.0.1>;tag=reg-%s\r\nTo: <sip:%s@127.0.0.1>\r\n"
            "Call-ID: reg-%s@127.0.0.1\r\nCSeq: %d REGISTER\r\n"
            "Contact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\nExpires: 3600\r\n%s"
            "Content-Length: 0\r\n\r\n") % (port, from_port, user, cseq, user, user, user, user,
                                             cseq, user, from_port, auth)
    s.sendto(text.encode(), ("127.0.0.1", port))


def final(user):
    """The final response to the user's REGISTER (provisional ones skipped)."""
    for _ in range(20):
        data = s.recv(65536).decode(errors="replace")
        if ("reg-%s@" % user) not in data:
            continue
        code = int(data.split(" ", 2)[1])
        if code >= 200:
            return code, data
    raise SystemExit("no final response for " + user)


for i in range(1, count + 1):
    user = "agent%d" % i
    send(user, 1, "")
    code, data = final(user)
    if code in (401, 407):
        header = re.search(r"(?im)^(?:WWW|Proxy)-Authenticate:\s*Digest\s+(.*)$", data).group(1)
        fields = dict(re.findall(r'(\w+)="?([^",]*)"?', header))
        uri = "sip:127.0.0.1:%d" % port
        ha1 = md5("%s:%s:" % (user, fields["realm"]))
        ha2 = md5("REGISTER:" + uri)
        extra = ""
        if "auth" in fields.get("qop", "").split(","):
            cnonce, nc = "0a4f113b", "00000001"
            response = md5(":".join([ha1, fields["nonce"], nc, cnonce, "auth", ha2]))
            extra = ', qop=auth, nc=%s, cnonce="%s"' % (nc, cnonce)
        else:
            response = md5(":".join([ha1, fields["nonce"], ha2]))
        name = "Proxy-Authorization" if code == 407 else "Authorization"
        auth = ('%s: Digest username="%s", realm="%s", nonce="%s", uri="%s", '
                'response="%s", algorithm=MD5%s\r\n') % (name, user, fields["realm"],
                                                          fields["nonce"], uri, response, extra)
        if "opaque" in fields:
            auth = auth[:-2] + ', opaque="%s"\r\n' % fields["opaque"]
        send(user, 2, auth)
        code, data = final(user)
    if code != 200:
        raise SystemExit("%s: %d" % (user, code))
