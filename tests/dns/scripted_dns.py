#!/usr/bin/python3
"""A DNS server for what real servers never send, chosen by the first label of the name asked.

Two instances run (role "a" and "b"), each on one UDP and one TCP port of 127.0.0.1.
"""
import socket
import struct
import sys
import threading
import time

ROLE = sys.argv[1]
asked = {}
seen = {}  # (name, type) -> queries of a ".lossy.test" name so far


def name_wire(name):
    out = b""
    for label in name.strip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def parse_query(q):
    qid = q[:2]
    off, labels = 12, []
    while q[off]:
        n = q[off]
        labels.append(q[off + 1 : off + 1 + n].decode("latin-1"))
        off += 1 + n
    qtype = struct.unpack("!H", q[off + 1 : off + 3])[0]
    return qid, ".".join(labels), qtype, q[12 : off + 5]


def header(qid, rcode=0, an=0, tc=False, qd=1):
    flags = 0x8000 | 0x0100 | 0x0080 | (0x0200 if tc else 0) | rcode
    return qid + struct.pack("!HHHHH", flags, qd, an, 0, 0)


def mx_rr(pref, host):
    rd = struct.pack("!H", pref) + name_wire(host)
    return b"\xc0\x0c" + struct.pack("!HHIH", 15, 1, 60, len(rd)) + rd


def a_rr(ip):
    return b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton(ip)


def lossy(qid, name, qtype, question):
    """MX.A.NONCE.lossy.test: the n-th MX query of the name gets the n-th letter of MX (the last one
    repeats), the n-th A query the n-th of A; AAAA queries get an empty answer. Letters: d the query is
    dropped, e an empty answer, r a record (MX mx.NAME or A 192.0.2.77), n NXDOMAIN."""
    labels = name.lower().split(".")
    script = {15: labels[0], 1: labels[1]}.get(qtype, "e")
    n = seen.get((name.lower(), qtype), 0)
    seen[(name.lower(), qtype)] = n + 1
    step = script[min(n, len(script) - 1)]
    if step == "d":
        return []
    if step == "n":
        return [header(qid, rcode=3) + question]
    if step == "r":
        rr = mx_rr(10, "mx." + name) if qtype == 15 else a_rr("192.0.2.77")
        return [header(qid, an=1) + question + rr]
    return [header(qid) + question]


def answers(q, over_tcp, peer=None):
    """The datagrams to send for query q from peer (host, port)."""
    qid, name, qtype, question = parse_query(q)
    first = name.split(".")[0].lower()
    if name.lower().endswith(".lossy.test") and name.count(".") >= 4:
        return lossy(qid, name, qtype, question)
    asked[name.lower()] = asked.get(name.lower(), 0) + 1
    wrong = bytes([qid[0] ^ 0x5A, qid[1]])
    ok = header(qid, an=1) + question + mx_rr(10, "mx." + name)
    if first == "wrongid":
        return [header(wrong, an=1) + question + mx_rr(99, "wrong.test"), b"\x01\x02", ok]
    if first == "otherquestion":  # the right ID, first with an answer about another name
        other = name_wire("x" + name) + question[-4:]
        return [header(qid, an=1) + other + mx_rr(99, "spoofed.test"), ok]
    if first == "onlyother":
        return [header(qid, an=1) + name_wire("x" + name) + question[-4:] + mx_rr(99, "spoofed.test")]
    if first == "onlywrong":
        return [header(wrong, an=1) + question + mx_rr(99, "wrong.test")] * 3
    if first == "servfail":
        return [header(qid, rcode=2) + question] if ROLE == "a" else [ok]
    if first == "nx":
        return [header(qid, rcode=3) + question] if ROLE == "a" else [ok]
    if first == "asked":  # how often this server saw the rest of the name, as 0.0.0.N
        n = asked.get(name.split(".", 1)[1].lower(), 0)
        return [header(qid, an=1) + question + a_rr("0.0.0.%d" % n)]
    if first == "srcport":  # the asker's source port as 0.0.HIGH.LOW
        port = peer[1] if peer else 0
        return [header(qid, an=1) + question + a_rr("0.0.%d.%d" % (port >> 8, port & 255))]
    if first == "refused":
        return [header(qid, rcode=5) + question]
    if first == "notimp":
        return [header(qid, rcode=4) + question]
    if first == "formerr":
        return [header(qid, rcode=1) + question]
    if first == "yxdomain":
        return [header(qid, rcode=6) + question]
    if first == "cut":
        full = header(qid, an=3) + question + mx_rr(1, "a.cut.test") + mx_rr(2, "b.cut.test") + mx_rr(3, "c.cut.test")
        return [full[:-6]]
    if first == "loop":
        # The exchange of the first record points at itself; the second record is sound.
        start = 12 + len(question) + 12 + 2
        bad = b"\xc0\x0c" + struct.pack("!HHIH", 15, 1, 60, 4) + struct.pack("!H", 5) + struct.pack("!H", 0xC000 | start)
        return [header(qid, an=2) + question + bad + mx_rr(7, "good.loop.test")]
    if first == "badquestion":
        return [header(qid) + b"\x3fabc"]
    if first == "silence":
        return []
    if first == "tcpmany":  # over TCP, one message of as many MX records as 64 KiB holds
        if over_tcp:
            n = 4000
            return [header(qid, an=n) + question + b"".join(
                b"\xc0\x0c" + struct.pack("!HHIH", 15, 1, 60, 4) + struct.pack("!H", i) + b"\xc0\x0c" for i in range(n))]
        return [header(qid, tc=True) + question]
    if first == "tcpendless":  # truncated over UDP; over TCP an answer that never ends (serve_tcp_conn)
        return [] if over_tcp else [header(qid, tc=True) + question]
    if first == "tc":
        if over_tcp:
            return [header(qid, an=2) + question + mx_rr(5, "tcp1.tc.test") + mx_rr(6, "tcp2.tc.test")]
        return [header(qid, tc=True) + question]
    if first == "cname":
        target = "target." + name
        cname_rd = name_wire(target)
        rr = b"\xc0\x0c" + struct.pack("!HHIH", 5, 1, 60, len(cname_rd)) + cname_rd
        rd = struct.pack("!H", 10) + name_wire("MX.Behind.Cname.Test.")
        rr += name_wire(target) + struct.pack("!HHIH", 15, 1, 60, len(rd)) + rd
        return [header(qid, an=2) + question + rr]
    if first == "empty":
        return [header(qid) + question]
    return [header(qid, rcode=3) + question]


def serve_udp(sock):
    while True:
        q, peer = sock.recvfrom(4096)
        try:
            for d in answers(q, False, peer):
                sock.sendto(d, peer)
        except Exception as e:  # a broken query only costs its answer
            print("udp:", e, file=sys.stderr)


def serve_tcp_conn(conn):
    with conn:
        try:
            n = struct.unpack("!H", conn.recv(2, socket.MSG_WAITALL))[0]
            q = conn.recv(n, socket.MSG_WAITALL)
            if parse_query(q)[1].split(".")[0].lower() == "tcpendless":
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
