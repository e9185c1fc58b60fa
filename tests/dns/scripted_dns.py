#!/usr/bin/python3
"""A DNS server for what real servers never send, chosen by the first label of the name asked.

Two instances run (role "a" and "b"), each on one UDP and one TCP port of 127.0.0.1.
"""
import socket
import struct
import sys
import threading
import time

from dns_message import (QUESTION_NAME, RCODE_FORMERR, RCODE_NOTIMP, RCODE_NXDOMAIN, RCODE_REFUSED,
                         RCODE_SERVFAIL, RCODE_YXDOMAIN, TYPE_A, TYPE_CNAME, TYPE_MX, Query, a_rr, header, mx_rr,
                         name_wire, reply, rr)

ROLE = sys.argv[1]
LATE = 0.3  # seconds before a "late" answer leaves
asked = {}
seen = {}  # (name, type) -> queries of a ".lossy.test" name so far


def lossy(q):
    """MX.A.NONCE.lossy.test: the n-th MX query of the name gets the n-th letter of MX (the last one
    repeats), the n-th A query the n-th of A; AAAA queries get an empty answer. Letters: d the query is
    dropped, e an empty answer, r a record (MX mx.NAME or A 192.0.2.77), n NXDOMAIN."""
    name = q.name.lower()
    labels = name.split(".")
    script = {TYPE_MX: labels[0], TYPE_A: labels[1]}.get(q.qtype, "e")
    n = seen.get((name, q.qtype), 0)
    seen[(name, q.qtype)] = n + 1
    step = script[min(n, len(script) - 1)]
    if step == "d":
        return []
    if step == "n":
        return [reply(q, rcode=RCODE_NXDOMAIN)]
    if step == "r":
        return [reply(q, [mx_rr(10, "mx." + q.name) if q.qtype == TYPE_MX else a_rr("192.0.2.77")])]
    return [reply(q)]


class Late(bytes):
    """A datagram that leaves LATE seconds after the query came."""


def answers(message, over_tcp, peer=None):
    """The datagrams to send for the query message from peer (host, port)."""
    q = Query(message)
    name, question = q.name, q.question
    first = name.split(".")[0].lower()
    if name.lower().endswith(".lossy.test") and name.count(".") >= 4:
        return lossy(q)
    asked[name.lower()] = asked.get(name.lower(), 0) + 1
    wrong = bytes([q.id[0] ^ 0x5A, q.id[1]])
    ok = reply(q, [mx_rr(10, "mx." + name)])
    if first == "wrongid":
        return [header(wrong, an=1) + question + mx_rr(99, "wrong.test"), b"\x01\x02", ok]
    if first == "otherquestion":  # the right ID, first with an answer about another name
        other = name_wire("x" + name) + question[-4:]
        return [header(q.id, an=1) + other + mx_rr(99, "spoofed.test"), ok]
    if first == "onlyother":
        return [header(q.id, an=1) + name_wire("x" + name) + question[-4:] + mx_rr(99, "spoofed.test")]
    if first == "onlywrong":
        return [header(wrong, an=1) + question + mx_rr(99, "wrong.test")] * 3
    if first == "servfail":
        return [reply(q, rcode=RCODE_SERVFAIL)] if ROLE == "a" else [ok]
    if first == "nx":
        return [reply(q, rcode=RCODE_NXDOMAIN)] if ROLE == "a" else [ok]
    if first == "asked":  # how often this server saw the rest of the name, as 0.0.0.N
        n = asked.get(name.split(".", 1)[1].lower(), 0)
        return [reply(q, [a_rr("0.0.0.%d" % n)])]
    if first == "srcport":  # the asker's source port as 0.0.HIGH.LOW
        port = peer[1] if peer else 0
        return [reply(q, [a_rr("0.0.%d.%d" % (port >> 8, port & 255))])]
    if first == "refused":
        return [reply(q, rcode=RCODE_REFUSED)]
    if first == "notimp":
        return [reply(q, rcode=RCODE_NOTIMP)]
    if first == "formerr":
        return [reply(q, rcode=RCODE_FORMERR)]
    if first == "yxdomain":
        return [reply(q, rcode=RCODE_YXDOMAIN)]
    if first == "cut":
        full = reply(q, [mx_rr(1, "a.cut.test"), mx_rr(2, "b.cut.test"), mx_rr(3, "c.cut.test")])
        return [full[:-6]]
    if first == "loop":
        # The exchange of the first record points at itself; the second record is sound.
        start = 12 + len(question) + 12 + 2
        bad = rr(TYPE_MX, struct.pack("!HH", 5, 0xC000 | start))
        return [reply(q, [bad, mx_rr(7, "good.loop.test")])]
    if first == "badquestion":
        return [header(q.id) + b"\x3fabc"]
    if first == "silence":
        return []
    if first == "longudp":  # over UDP, an answer of about 3,000 bytes that ignores the advertised size,
        # its best exchange last
        worse = [mx_rr(20 + i, "worse-exchanger-%02d.long-answer.test" % i) for i in range(60)]
        return [reply(q, worse + [mx_rr(1, "best.long-answer.test")])]
    if first == "tcpmany":  # over TCP, one message of as many MX records as 64 KiB holds
        if over_tcp:
            return [reply(q, [rr(TYPE_MX, struct.pack("!H", i) + QUESTION_NAME) for i in range(4000)])]
        return [reply(q, tc=True)]
    if first == "tcpendless":  # truncated over UDP; over TCP an answer that never ends (serve_tcp_conn)
        return [] if over_tcp else [reply(q, tc=True)]
    if first == "tc":
        if over_tcp:
            return [reply(q, [mx_rr(5, "tcp1.tc.test"), mx_rr(6, "tcp2.tc.test")])]
        return [reply(q, tc=True)]
    if first == "cname":
        target = "target." + name
        return [reply(q, [rr(TYPE_CNAME, name_wire(target)),
                          mx_rr(10, "MX.Behind.Cname.Test.", owner=name_wire(target))])]
    if first == "empty":
        return [reply(q)]
    # Server a answers late (so a client may have asked b meanwhile), b at once with another exchanger.
    late = {"lateok": reply(q, [mx_rr(10, "mx.a." + name)]), "latenx": reply(q, rcode=RCODE_NXDOMAIN),
            "latefail": reply(q, rcode=RCODE_SERVFAIL)}
    if first in late:
        return [Late(late[first])] if ROLE == "a" else [reply(q, [mx_rr(10, "mx.b." + name)])]
    return [reply(q, rcode=RCODE_NXDOMAIN)]


def serve_udp(sock):
    while True:
        q, peer = sock.recvfrom(4096)
        try:
            for d in answers(q, False, peer):
                if isinstance(d, Late):
                    threading.Timer(LATE, sock.sendto, (bytes(d), peer)).start()
                else:
                    sock.sendto(d, peer)
        except Exception as e:  # a broken query only costs its answer
            print("udp:", e, file=sys.stderr)


def serve_tcp_conn(conn):
    with conn:
        try:
            n = struct.unpack("!H", conn.recv(2, socket.MSG_WAITALL))[0]
            q = conn.recv(n, socket.MSG_WAITALL)
            if Query(q).name.split(".")[0].lower() == "tcpendless":
                # The longest length a message can announce, then its bytes one at a time, slowly, until the
                # asker gives up.
                conn.sendall(b"\xff\xff")
                for _ in range(600):
                    conn.sendall(b"\0")
                    time.sleep(0.05)
                return
            for d in answers(q, True):
                conn.sendall(struct.pack("!H", len(d)) + d)
        except Exception as e:
            print("tcp:", e, file=sys.stderr)


def serve_tcp(sock):
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve_tcp_conn, args=(conn,), daemon=True).start()


def bind_pair():
    """A UDP and a TCP socket on one free port of 127.0.0.1. The UDP port the system picks may be taken
    for TCP by another test's connection: then another port is tried."""
    for _ in range(100):
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        port = udp.getsockname()[1]
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            tcp.bind(("127.0.0.1", port))
            return udp, tcp, port
        except OSError:
            udp.close()
            tcp.close()
    raise SystemExit("no port free for both UDP and TCP")


def main():
    udp, tcp, port = bind_pair()
    tcp.listen(64)
    print(port, flush=True)
    threading.Thread(target=serve_tcp, args=(tcp,), daemon=True).start()
    serve_udp(udp)


if __name__ == "__main__":
    main()
