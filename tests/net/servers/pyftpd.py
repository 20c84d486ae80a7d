#!/usr/bin/python3
"""pyftpdlib on 127.0.0.1 for the FTP tests: plain, explicit TLS or implicit TLS.

Prints "PORT <n>" once listening. One user with full rights in ROOT.
"""
import argparse
import logging
import os

from OpenSSL import SSL
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--mode", default="plain", choices=["plain", "explicit", "implicit"])
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--tls", default="any", choices=["any", "1.2", "1.3"])
parser.add_argument("--user", default="anna")
parser.add_argument("--password", default="s3cret")
parser.add_argument("--log")
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--refuse-cwd", action="append", default=[], help="folder name whose CWD is refused (550)")
parser.add_argument("--exit-on-cwd", action="append", default=[], help="folder name whose CWD ends the server")
parser.add_argument("--write-limit", type=int, default=0, help="bytes per second a client may upload")
parser.add_argument("--no-enter", action="append", default=[], help="a folder (below ROOT) the user may not enter")
parser.add_argument("--max-logins", type=int, default=0, help="logins accepted before every further one is refused")
parser.add_argument("--sessions-file", help="file that holds the most sessions logged in at once so far")
parser.add_argument("--refuse-stor", action="append", default=[], help="file name prefix whose STOR is refused (550)")
parser.add_argument("--refuse-after-stors", type=int, default=0,
                    help="logins refused by --max-logins get their answer only once this many files were stored")
parser.add_argument("--drop-login", type=int, action="append", default=[],
                    help="the n-th login (counted from 1) closes its connection instead of answering the password")
parser.add_argument("--drop-stor", type=int, action="append", default=[],
                    help="the n-th STOR (counted from 1 over all sessions) closes its session once data arrived")
parser.add_argument("--refuse-data", type=int, action="append", default=[],
                    help="the n-th STOR (counted from 1 over all sessions) is answered 425, no data connection")
parser.add_argument("--anonymous", action="store_true", help="also let anonymous log in, with full rights")
parser.add_argument("--truncate", action="append", default=[],
                    help="file name prefix whose RETR sends, and whose STOR stores, half the bytes, then 226")
parser.add_argument("--stall-retr", action="append", default=[],
                    help="file name prefix whose RETR sends one block and then nothing, the connection open")
args = parser.parse_args()

# Nothing goes to stderr: nobody reads that pipe, and a full pipe would stop the server.
logging.basicConfig(filename=args.log or os.devnull, level=logging.DEBUG if args.log else logging.WARNING)

class Authorizer(DummyAuthorizer):
    logins = 0

    def validate_authentication(self, username, password, handler):
        super().validate_authentication(username, password, handler)
        Authorizer.logins += 1
        if args.max_logins and Authorizer.logins > args.max_logins:
            from pyftpdlib.authorizers import AuthenticationFailed
            raise AuthenticationFailed("no more logins")


authorizer = Authorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
if args.anonymous:
    import warnings

    warnings.filterwarnings("ignore")  # the write rights pyftpdlib warns about are the test's point
    authorizer.add_anonymous(args.root, perm="elradfmwMT")
for folder in args.no_enter:
    authorizer.override_perm(args.user, os.path.join(args.root, folder), perm="lradfmwMT", recursive=True)

if args.mode == "plain":
    handler = FTPHandler
else:
    context = SSL.Context(SSL.TLS_METHOD)
    context.use_certificate_chain_file(args.cert)
    context.use_privatekey_file(args.key)
    versions = {"1.2": SSL.TLS1_2_VERSION, "1.3": SSL.TLS1_3_VERSION}
    if args.tls != "any":
        context.set_min_proto_version(versions[args.tls])
        context.set_max_proto_version(versions[args.tls])
    else:
        context.set_min_proto_version(SSL.TLS1_2_VERSION)

    class Handler(TLS_FTPHandler):
        ssl_context = context

        def handle(self):
            if args.mode == "implicit":
                self.secure_connection(self.ssl_context)
            super().handle()

    handler = Handler
if args.refuse_cwd or args.exit_on_cwd:
    base_handler = handler

    class RefusingHandler(base_handler):
        def ftp_CWD(self, path):
            name = os.path.basename(path.rstrip("/"))
            if name in args.exit_on_cwd:
                os._exit(0)  # the server is gone, as if killed
            if name in args.refuse_cwd:
                self.respond("550 Refused for the test.")
                return
            return super().ftp_CWD(path)

    handler = RefusingHandler
if args.sessions_file or args.refuse_stor:
    counting_base = handler

    class CountingHandler(counting_base):
        active = 0
        peak = 0

        def on_login(self, username):
            CountingHandler.active += 1
            self._counted = True
            if CountingHandler.active > CountingHandler.peak:
                CountingHandler.peak = CountingHandler.active
                if args.sessions_file:
                    with open(args.sessions_file + ".part", "w") as f:
                        f.write(str(CountingHandler.peak))
                    os.replace(args.sessions_file + ".part", args.sessions_file)
            return super().on_login(username)

        def on_disconnect(self):
            if getattr(self, "_counted", False):
                self._counted = False
                CountingHandler.active -= 1
            return super().on_disconnect()

        def ftp_STOR(self, file, mode="w"):
            if any(os.path.basename(file).startswith(p) for p in args.refuse_stor):
                self.respond("550 Refused for the test.")
                return
            return super().ftp_STOR(file, mode)

    handler = CountingHandler
if args.truncate or args.stall_retr:
    from pyftpdlib.filesystems import AbstractedFS

    def matches(path, prefixes):
        return any(os.path.basename(path).startswith(p) for p in prefixes)

    class HalfFile:
        """Reads end at half the file; writes keep half of each block."""

        def __init__(self, f, mode):
            self._f = f
            self._left = os.fstat(f.fileno()).st_size // 2 if "r" in mode else None

        def read(self, n=-1):
            if self._left <= 0:
                return b""
            data = self._f.read(min(n, self._left) if n >= 0 else self._left)
            self._left -= len(data)
            return data

        def write(self, data):
            return self._f.write(data[: len(data) // 2])

        def __getattr__(self, name):
            return getattr(self._f, name)

    class LyingFS(AbstractedFS):
        def open(self, filename, mode):
            f = super().open(filename, mode)
            return HalfFile(f, mode) if matches(filename, args.truncate) else f

    handler.abstracted_fs = LyingFS
    handler.use_sendfile = False  # sendfile() would pass by the file's read() and the data's send()
    lying_base = handler

    class StallingHandler(lying_base):
        def ftp_RETR(self, file):
            self._stall = matches(file, args.stall_retr)
            return super().ftp_RETR(file)

    stall_dtp_base = StallingHandler.dtp_handler

    class StallingDTP(stall_dtp_base):
        def send(self, data):
            sent = super().send(data)
            if getattr(self.cmd_channel, "_stall", False):
                self.del_channel()  # out of the loop for good: the data connection stays open, silent
            return sent

    StallingHandler.dtp_handler = StallingDTP
    handler = StallingHandler
if args.refuse_after_stors or args.drop_login or args.drop_stor or args.refuse_data:
    faulty_base = handler
    counts = {"logins": 0, "stors": 0, "stored": 0}
    held = []  # refused logins whose answer waits for the stored files

    class FaultyHandler(faulty_base):
        def ftp_PASS(self, line):
            counts["logins"] += 1
            if counts["logins"] in args.drop_login:
                self.close()
                return
            return super().ftp_PASS(line)

        def handle_auth_failed(self, msg, password):
            if counts["stored"] < args.refuse_after_stors:
                held.append((self, msg, password))
                return
            return super().handle_auth_failed(msg, password)

        def ftp_STOR(self, file, mode="w"):
            counts["stors"] += 1
            if counts["stors"] in args.refuse_data:
                self.respond("425 Can't open data connection (refused for the test).")
                return
            self._drop_mid = counts["stors"] in args.drop_stor
            return super().ftp_STOR(file, mode)

        def on_file_received(self, file):
            counts["stored"] += 1
            if counts["stored"] == args.refuse_after_stors:
                for h, msg, password in held:
                    if not getattr(h, "_closed", True):
                        faulty_base.handle_auth_failed(h, msg, password)
                held.clear()
            return super().on_file_received(file)

    faulty_dtp_base = FaultyHandler.dtp_handler

    class DroppingDTP(faulty_dtp_base):
        def handle_read(self):
            super().handle_read()
            cmd = self.cmd_channel
            if getattr(cmd, "_drop_mid", False) and self.tot_bytes_received > 0:
                cmd._drop_mid = False
                self.close()
                cmd.close()

    FaultyHandler.dtp_handler = DroppingDTP
    # A refusal held back is answered at once when it comes.
    FaultyHandler.auth_failed_timeout = 0 if args.refuse_after_stors else faulty_base.auth_failed_timeout
    handler = FaultyHandler
handler.authorizer = authorizer
if args.write_limit:
    from pyftpdlib.handlers import ThrottledDTPHandler

    # Over TLS the data connections stay TLS connections, throttled all the same.
    if args.mode == "plain":
        dtp_bases = (ThrottledDTPHandler,)
    else:
        from pyftpdlib.handlers import TLS_DTPHandler

        dtp_bases = (TLS_DTPHandler, ThrottledDTPHandler)

    class SlowDTP(*dtp_bases):
        write_limit = 0
        read_limit = args.write_limit  # what the server reads is what a client uploads

    handler.dtp_handler = SlowDTP
handler.passive_ports = None
handler.permit_foreign_addresses = False

server = FTPServer(("127.0.0.1", args.port), handler)
print("PORT", server.address[1], flush=True)
server.serve_forever()
