"""The few DNS message shapes that the Python test servers and load generators build and read.

Queries: one question, recursion desired. Replies: the query's ID and question, the flags of a recursive
server's answer (QR, RD, RA), and records whose owner is the question's name through a compression pointer.
Nothing here checks more than these servers need: a broken query raises ValueError.
"""
import socket
import struct

TYPE_A = 1
TYPE_CNAME = 5
TYPE_MX = 15
RCODE_FORMERR, RCODE_SERVFAIL, RCODE_NXDOMAIN, RCODE_NOTIMP, RCODE_REFUSED, RCODE_YXDOMAIN = 1, 2, 3, 4, 5, 6

QUESTION_NAME = b"\xc0\x0c"  # a pointer to the name of the question, which starts right after the header


def name_wire(name):
    """A name as uncompressed labels; empty labels (a trailing dot) are left out."""
    out = b""
    for label in name.strip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def query(name, qtype=TYPE_MX, qid=0x1234):
    return struct.pack("!HHHHHH", qid, 0x0100, 1, 0, 0, 0) + name_wire(name) + struct.pack("!HH", qtype, 1)


class Query:
    """A query as read: id (2 bytes), name (labels joined by dots, as sent), qtype, and question, the wire
    bytes of its question section (name, type and class) for the reply to repeat."""

    def __init__(self, message):
        try:
            off, labels = 12, []
            while message[off]:
                n = message[off]
                labels.append(message[off + 1:off + 1 + n].decode("latin-1"))
                off += 1 + n
            self.qtype = struct.unpack("!H", message[off + 1:off + 3])[0]
        except (IndexError, struct.error) as e:
            raise ValueError("not a query: %r" % message[:64]) from e
        self.id = message[:2]
        self.name = ".".join(labels)
        self.question = message[12:off + 5]


def header(qid, rcode=0, an=0, tc=False, qd=1):
    """A reply's header: qid is the 2 bytes of the query's ID."""
    flags = 0x8000 | 0x0100 | 0x0080 | (0x0200 if tc else 0) | rcode
    return qid + struct.pack("!HHHHH", flags, qd, an, 0, 0)


def rr(rtype, rdata, owner=QUESTION_NAME, ttl=60):
    return owner + struct.pack("!HHIH", rtype, 1, ttl, len(rdata)) + rdata


def mx_rr(preference, host, owner=QUESTION_NAME):
    return rr(TYPE_MX, struct.pack("!H", preference) + name_wire(host), owner)


def a_rr(ip):
    return rr(TYPE_A, socket.inet_aton(ip))


def reply(q, records=(), rcode=0, tc=False):
    """The answer to Query q: its ID and question, then records in the answer section."""
    return header(q.id, rcode=rcode, an=len(records), tc=tc) + q.question + b"".join(records)
