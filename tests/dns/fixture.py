#!/usr/bin/python3
"""Starts and stops the loopback servers of the DNS tests: unbound with the test zones, two scripted DNS
servers, and an HTTPS server with a throwaway CA for the DNS-over-HTTPS client.

    fixture.py start DIR   writes DIR/servers.env (KEY=VALUE lines) once every server answers
    fixture.py stop DIR    ends the processes started by start

The servers also end, within a second, when the process that ran "start" (the test runner) is gone, so an
interrupted test run leaves no server behind: a watchdog started with them waits for that.
"""
import os
import signal
import socket
import subprocess
import sys
import time

import dns_message

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    """A port of 127.0.0.1 free for both UDP and TCP (the UDP port the system picks may be taken for TCP
    by another test's connection: then another is tried)."""
    for _ in range(100):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u, socket.socket() as t:
            u.bind(("127.0.0.1", 0))
            port = u.getsockname()[1]
            t.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                t.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise SystemExit("no port free for both UDP and TCP")


def unbound_conf(port, pidfile):
    big = "".join('  local-data: "big.test. 60 IN MX %d mail-exchanger-number-%03d.big-mail-provider.test."\n' % (i, i)
                  for i in range(80))
    return f"""server:
  interface: 127.0.0.1
  port: {port}
  do-daemonize: no
  username: ""
  chroot: ""
  directory: "{os.path.dirname(pidfile)}"
  pidfile: "{pidfile}"
  use-syslog: no
  logfile: ""
  verbosity: 0
  do-ip6: no
  num-threads: 2
  access-control: 127.0.0.0/8 allow
  ratelimit: 0
  ip-ratelimit: 0
  local-zone: "." static
  local-data: "mx.test. 60 IN MX 20 MX2.Example.Test."
  local-data: "mx.test. 60 IN MX 10 Beta.Example.Test."
  local-data: "mx.test. 60 IN MX 10 Alpha.Example.Test."
  local-data: "mx.test. 60 IN MX 30 mx1.example.test."
  local-data: "nullmx.test. 60 IN MX 0 ."
  local-data: "addr.test. 60 IN A 192.0.2.10"
  local-data: "addr.test. 60 IN AAAA 2001:db8::10"
  local-data: "bench.test. 60 IN A 198.18.0.1"
  local-data: "bench.test. 60 IN A 198.19.255.1"
  local-data: "bare.test. 60 IN TXT \\"nothing here\\""
  local-data: "alias.test. 60 IN CNAME mx.test."
  local-data: "probe.test. 60 IN MX 5 ASPMX.L.Google.Test."
  local-data: "noprobe.test. 60 IN MX 5 mx.elsewhere.test."
  local-data: "workspace.test. 60 IN MX 1 ASPMX.L.Google.com."
  local-data: "northfield-dental.test. 60 IN MX 10 mx1.mailhost.example.test."
  local-data: "brightwater-freight.test. 60 IN MX 10 mx2.mailhost.example.test."
  local-data: "kesslerandsons.test. 60 IN MX 10 mx1.mailhost.example.test."
{big}"""


def dns_query(port, name, qtype=dns_message.TYPE_MX, timeout=0.3, host="127.0.0.1"):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(dns_message.query(name, qtype), (host, port))
        return s.recv(4096)


def wait_dns(port, name):
    for _ in range(100):
        try:
            dns_query(port, name)
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("DNS server on port %d did not answer" % port)


def wait_tcp(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.3).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("server on port %d did not accept" % port)


def spawn(args, log, **kw):
    return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=kw.pop("stdout", log), stderr=log,
                            start_new_session=True, **kw)


def make_ca(d):
    """A throwaway CA and a server certificate for 127.0.0.1, made fresh for every fixture."""
    def ossl(*a):
        subprocess.run(["openssl", *a], check=True, capture_output=True)
    ca_key, ca, key, csr, crt = (os.path.join(d, n) for n in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    ossl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
         "-subj", "/CN=Tarnwick test CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    ossl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    ext = os.path.join(d, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    ossl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", crt, "-days", "2",
         "-extfile", ext)
    return ca, crt, key


def start(d):
    os.makedirs(d, exist_ok=True)
    stop(d)
    log = open(os.path.join(d, "servers.log"), "a")
    pids, env = [], {}

    port = free_port()
    conf = os.path.join(d, "unbound.conf")
    with open(conf, "w") as f:
        f.write(unbound_conf(port, os.path.join(d, "unbound.pid")))
    pids.append(spawn(["unbound", "-d", "-c", conf], log).pid)
    env["UNBOUND_PORT"] = port

    for role in ("a", "b"):
        p = spawn(["/usr/bin/python3", os.path.join(HERE, "scripted_dns.py"), role], log, stdout=subprocess.PIPE)
        pids.append(p.pid)
        env["SCRIPTED_%s_PORT" % role.upper()] = int(p.stdout.readline())

    ca, crt, key = make_ca(d)
    p = spawn(["/usr/bin/python3", os.path.join(HERE, "doh_server.py"), crt, key], log, stdout=subprocess.PIPE)
    pids.append(p.pid)
    env["DOH_PORT"] = int(p.stdout.readline())
    env["DOH_CA"] = ca

    env["CLOSED_PORT"] = free_port()  # nothing listens there

    # The watchdog goes first in the list, so that "stop" ends it before the servers it guards.
    watchdog = spawn(["/usr/bin/python3", os.path.abspath(__file__), "watch", str(os.getppid()), *map(str, pids)], log)
    pids.insert(0, watchdog.pid)
    with open(os.path.join(d, "pids"), "w") as f:
        f.write(" ".join(map(str, pids)))
    wait_dns(env["UNBOUND_PORT"], "mx.test")
    wait_dns(env["SCRIPTED_A_PORT"], "empty.test")
    wait_dns(env["SCRIPTED_B_PORT"], "empty.test")
    wait_tcp(env["DOH_PORT"])
    with open(os.path.join(d, "servers.env.tmp"), "w") as f:
        for k, v in env.items():
            f.write("%s=%s\n" % (k, v))
    os.replace(os.path.join(d, "servers.env.tmp"), os.path.join(d, "servers.env"))


def stop(d):
    try:
        with open(os.path.join(d, "pids")) as f:
            pids = [int(p) for p in f.read().split()]
    except FileNotFoundError:
        return
    for pid in pids:
        try:
            os.killpg(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    for n in ("pids", "servers.env"):
        try:
            os.remove(os.path.join(d, n))
        except FileNotFoundError:
            pass


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def watch(runner, *servers):
    """Ends the servers' process groups once the runner is gone (or once they are all gone)."""
    runner, servers = int(runner), [int(p) for p in servers]
    while alive(runner) and any(alive(p) for p in servers):
        time.sleep(0.25)
    for pid in servers:
        try:
            os.killpg(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    if sys.argv[1] == "watch":
        watch(*sys.argv[2:])
    else:
        {"start": start, "stop": stop}[sys.argv[1]](sys.argv[2])
