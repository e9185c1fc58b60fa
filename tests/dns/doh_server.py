#!/usr/bin/python3
"""An HTTPS server speaking the JSON dialect of DNS-over-HTTPS, for the client's tests.

Two endpoints, /first/dns-query and /second/resolve; the answer is chosen by the name asked.
"""
import http.server
import json
import ssl
import sys
import time
import urllib.parse


def mx(*pairs):
    return [{"name": "q", "type": 15, "TTL": 60, "data": d} for d in pairs]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send(self, code, body):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/dns-json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(url.query)
        name, qtype = q.get("name", [""])[0], q.get("type", [""])[0]
        second = url.path.startswith("/second/")
        first_label = name.split(".")[0]
        if self.headers.get("Accept") != "application/dns-json":
            return self.send(400, {"error": "Accept header missing"})
        if first_label == "echo":  # what the server received, for checking the request
            return self.send(200, {"Status": 0, "Answer": [{"type": 16, "data": name + " " + qtype}]})
        if first_label == "mx":
            return self.send(200, {"Status": 0, "Answer": [{"type": 5, "data": "alias."}] +
                               mx("20 MX2.Example.Test.", "10 mx1.example.test.", 1.5)})
        if first_label == "nostatus":
            return self.send(200, {"Answer": mx("10 a.test.")})
        if first_label == "nx":
            return self.send(200, {"Status": 3} if not second else {"Status": 0, "Answer": mx("1 wrong.test.")})
        if first_label == "servfailfirst":
            return self.send(200, {"Status": 0, "Answer": mx("5 ok.second.test.")} if second else {"Status": 2})
        if first_label == "nopref":
            return self.send(200, {"Status": 0, "Answer": mx("mail.nopref.test.")})
        if first_label == "othertype":
            return self.send(200, {"Status": 0, "Answer": [{"type": 16, "data": "5  mx.other.test"},
                                                           {"type": 16, "data": "v=spf1 -all"}]})
        if first_label == "empty":
            return self.send(200, {"Status": 0})
        if first_label == "nullmx":
            return self.send(200, {"Status": 0, "Answer": mx("0 .")})
        if first_label == "weird":
            return self.send(200, {"Status": 5.0})
        if first_label == "http503":
            return self.send(503, {"Status": 2})
        if first_label == "huge":
            return self.send(200, b'{"Status": 0, "Answer": [' + b'{"type": 1, "data": "192.0.2.1"},' * 40000 +
                             b'{"type": 1, "data": "192.0.2.1"}]}')
        if first_label == "garbage":
            return self.send(200, b"<html>not json</html>")
        if first_label == "slow":
            time.sleep(20)
            return self.send(200, {"Status": 0})
        if first_label == "addr":
            if qtype == "A":
                return self.send(200, {"Status": 0, "Answer": [{"type": 5, "data": "target.addr.test."},
                                                               {"type": 1, "data": "192.0.2.7"}]})
            return self.send(200, {"Status": 0, "Answer": [{"type": 16, "data": "has space"},
                                                           {"type": 28, "data": "2001:db8::7"}, {"type": 28, "data": ""}]})
        if first_label == "addrsecond":
            if not second:
                return self.send(500, b"")
            return self.send(200, {"Status": 0, "Answer": [{"type": 1, "data": "192.0.2.8"}]})
        return self.send(200, {"Status": 3})


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
