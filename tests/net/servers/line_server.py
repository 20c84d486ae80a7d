#!/usr/bin/python3
"""A small line server for the socket-layer tests: plain, upgraded or implicit TLS.

Usage: line_server.py CERT KEY MINVER MAXVER IMPLICIT(0/1) LOG [CA]
Prints "PORT <n>" once listening on 127.0.0.1. Every received line is appended to LOG.
Commands: TLS (234, then handshake), ECHO <x> (200 <x>), MULTI (a multi-line 211),
REUSED (200 yes/no), VERSION (200 <protocol>), CLIENT (200 <client subject CN or none>),
SILENT (no reply), BYE (221, close_notify, close).
"""
import socketserver
import ssl
import sys

cert, key, minver, maxver, implicit, logname = sys.argv[1:7]
ca = sys.argv[7] if len(sys.argv) > 7 else None
versions = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}

ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
ctx.minimum_version = versions[minver]
ctx.maximum_version = versions[maxver]
if ca:
    ctx.load_verify_locations(ca)
    ctx.verify_mode = ssl.CERT_OPTIONAL


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        conn = self.connection
        if implicit == "1":
            conn = ctx.wrap_socket(conn, server_side=True)
        f = conn.makefile("rwb", buffering=0)
        while True:
            line = f.readline()
            if not line:
                return
            text = line.decode("utf-8", "replace").rstrip("\r\n")
            with open(logname, "a") as log:
                log.write(text + "\n")
            cmd, _, arg = text.partition(" ")
            if cmd == "TLS":
                f.write(b"234 go ahead\r\n")
                conn = ctx.wrap_socket(conn, server_side=True)
                f = conn.makefile("rwb", buffering=0)
            elif cmd == "ECHO":
                f.write(b"200 " + arg.encode("utf-8") + b"\r\n")
            elif cmd == "MULTI":
                f.write(b"211-first\r\n inner\r\n211-second\r\n211 end\r\n")
            elif cmd == "REUSED":
                f.write(b"200 " + (b"yes" if conn.session_reused else b"no") + b"\r\n")
            elif cmd == "VERSION":
                f.write(b"200 " + conn.version().encode() + b"\r\n")
            elif cmd == "CLIENT":
                peer = conn.getpeercert() if isinstance(conn, ssl.SSLSocket) else None
                name = "none"
                if peer:
                    name = dict(x[0] for x in peer["subject"]).get("commonName", "none")
                f.write(b"200 " + name.encode() + b"\r\n")
            elif cmd == "SILENT":
                pass
            elif cmd == "BYE":
                f.write(b"221 bye\r\n")
                if isinstance(conn, ssl.SSLSocket):
                    try:
                        conn.unwrap()
                    except (ssl.SSLError, OSError):
                        pass
                return
            else:
                f.write(b"500 unknown\r\n")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


with Server(("127.0.0.1", 0), Handler) as server:
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()
