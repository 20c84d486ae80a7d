#!/usr/bin/python3
"""A scripted FTP server for what real servers will not do on request.

Usage: fake_ftpd.py LOG [behaviour...]. Prints "PORT <n>". Every received line is appended to
LOG as "<connection> <line>". Files live in memory. Behaviours:
  stor-425          STOR is answered with 425
  stor-452          STOR takes the data, then answers 452
  stor-451          STOR takes the data, then answers 451 (every time)
  drop-after-stor   after the 226 of a STOR the control connection is closed and the server
                    accepts no more connections
  drop-on-stor      every STOR closes the control connection at once
  retr-silent       RETR answers 150 and then sends nothing
  retr-cut-once     the first RETR sends half the file and closes the control connection
  cwd-once          CWD succeeds only in the first connection
  acct              PASS is answered with 332, ACCT with 230
  pasv-elsewhere    PASV names 10.255.255.1 instead of 127.0.0.1
  site-zone         FEAT offers SITE ZONE, answered "210 UTC-300" (a clock 5 h behind UTC);
                    MDTM of data.bin gives 20260115120000
  drop-after-rnto   RNTO renames, then closes the control connection without a reply
  list-hostile      LIST also names "..", "../evil.txt", "sub/../../evil2.txt" and "/tmp/evil3.txt"
                    (files that RETR serves)
  list-loop         LIST also names a folder "loop" in every folder, which CWD enters (a folder
                    that holds itself); CDUP goes one level up
  greet-drip        the greeting comes one byte every 2 s and never ends
  greet-long-line   the greeting is one line that never ends
  greet-many-lines  the greeting is a multi-line reply whose lines never end
LIST sends the files in the Unix form; RNFR/RNTO rename one.
"""
import socket
import socketserver
import sys
import threading
import time

logname = sys.argv[1]
behaviours = set(sys.argv[2:])
files = {"data.bin": bytes(range(256)) * 64}
renames = {}
lock = threading.Lock()
state = {"connections": 0, "closed": False}


def log(conn_no, text):
    with lock, open(logname, "a") as f:
        f.write("%d %s\n" % (conn_no, text))
        # The same line on the output: a test waits for it there instead of polling the file.
        print("LINE %d %s" % (conn_no, text), flush=True)


class Handler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write((text + "\r\n").encode("utf-8"))
        self.wfile.flush()

    def handle(self):
        with lock:
            state["connections"] += 1
            no = state["connections"]
            if state["closed"]:
                return
        if "greet-drip" in behaviours:
            self.wfile.write(b"220 ")
            self.wfile.flush()
            while True:
                time.sleep(2)
                self.wfile.write(b"x")
                self.wfile.flush()
        if "greet-long-line" in behaviours:
            while True:
                self.wfile.write(b"220-" + b"x" * 4096)
        if "greet-many-lines" in behaviours:
            self.wfile.write(b"220-welcome\r\n")
            while True:
                self.wfile.write(b" another line of the greeting\r\n" * 64)
        self.reply("220 fake server ready")
        cwd = "/"
        data_listener = None
        while True:
            line = self.rfile.readline()
            if not line:
                return
            text = line.decode("utf-8", "replace").rstrip("\r\n")
            log(no, text)
            cmd, _, arg = text.partition(" ")
            cmd = cmd.upper()

            def accept():
                conn, _ = data_listener.accept()
                return conn

            if cmd == "USER":
                self.reply("331 password please")
            elif cmd == "PASS":
                self.reply("332 account please" if "acct" in behaviours else "230 logged in")
            elif cmd in ("ACCT",):
                self.reply("230 logged in")
            elif cmd == "SITE" and arg.upper() == "ZONE" and "site-zone" in behaviours:
                self.reply("210 UTC-300")
            elif cmd == "MDTM":
                if " " in arg:
                    self.reply("213 time set")
                elif arg in files and "site-zone" in behaviours:
                    self.reply("213 20260115120000")
                else:
                    self.reply("550 no time")
            elif cmd == "LIST":
                self.reply("150 listing")
                conn = accept()
                with lock:
                    names = sorted(files)
                listing = "".join("-rw-r--r-- 1 ftp ftp %d Jan 15 2026 %s\r\n" % (len(files[n]), n) for n in names)
                if "list-loop" in behaviours:
                    listing += "drwxr-xr-x 1 ftp ftp 0 Jan 15 2026 loop\r\n"
                if "list-hostile" in behaviours:
                    listing += "drwxr-xr-x 1 ftp ftp 0 Jan 15 2026 ..\r\n"
                    for n in ("..", "../evil.txt", "sub/../../evil2.txt", "/tmp/evil3.txt"):
                        files.setdefault(n, b"payload")
                        listing += "-rw-r--r-- 1 ftp ftp 7 Jan 15 2026 %s\r\n" % n
                conn.sendall(listing.encode("utf-8"))
                conn.close()
                self.reply("226 done")
            elif cmd == "RNFR":
                renames[no] = arg
                self.reply("350 ready" if arg in files else "550 not found")
            elif cmd == "RNTO":
                with lock:
                    files[arg] = files.pop(renames.pop(no))
                if "drop-after-rnto" in behaviours and no == 1:
                    return
                self.reply("250 renamed")
            elif cmd in ("SITE", "OPEN"):
                self.reply("220 connected to " + arg)
            elif cmd == "HOST":
                self.reply("220 host accepted")
            elif cmd == "FEAT":
                zone = "\r\n SITE PSWD;SET;ZONE;CHMOD" if "site-zone" in behaviours else ""
                self.reply("211-Features:\r\n MDTM\r\n SIZE%s\r\n211 End" % zone)
            elif cmd in ("TYPE", "NOOP"):
                self.reply("200 ok")
            elif cmd == "PWD":
                self.reply('257 "%s" is the current folder' % cwd)
            elif cmd == "CWD":
                if "cwd-once" in behaviours and no > 1:
                    self.reply("550 no such folder")
                else:
                    cwd = arg if arg.startswith("/") else (cwd.rstrip("/") + "/" + arg)
                    self.reply("250 ok")
            elif cmd == "CDUP" and "list-loop" in behaviours:
                cwd = cwd.rstrip("/").rsplit("/", 1)[0] or "/"
                self.reply("250 ok")
            elif cmd == "MKD":
                self.reply('257 "%s" created' % arg)
            elif cmd == "PASV":
                data_listener = socket.socket()
                data_listener.bind(("127.0.0.1", 0))
                data_listener.listen(1)
                data_listener.settimeout(10)
                port = data_listener.getsockname()[1]
                host = "10,255,255,1" if "pasv-elsewhere" in behaviours else "127,0,0,1"
                self.reply("227 Entering Passive Mode (%s,%d,%d)" % (host, port // 256, port % 256))
            elif cmd == "STOR":
                if "stor-425" in behaviours:
                    self.reply("425 cannot open data connection")
                    continue
                if "drop-on-stor" in behaviours:
                    return
                self.reply("150 send it")
                conn = accept()
                chunks = []
                while True:
                    b = conn.recv(65536)
                    if not b:
                        break
                    chunks.append(b)
                conn.close()
                files[arg] = b"".join(chunks)
                if "stor-452" in behaviours:
                    self.reply("452 insufficient storage")
                elif "stor-451" in behaviours:
                    self.reply("451 local error")
                else:
                    self.reply("226 stored")
                    if "drop-after-stor" in behaviours:
                        with lock:
                            state["closed"] = True
                        return
            elif cmd == "RETR":
                content = files.get(arg)
                if content is None:
                    self.reply("550 not found")
                    continue
                self.reply("150 here it comes")
                conn = accept()
                if "retr-silent" in behaviours:
                    self.rfile.readline()  # waits until the client gives up
                    return
                if "retr-cut-once" in behaviours and no == 1:
                    conn.sendall(content[: len(content) // 2])
                    conn.close()
                    return
                conn.sendall(content)
                conn.close()
                self.reply("226 done")
            elif cmd == "QUIT":
                self.reply("221 bye")
                return
            else:
                self.reply("502 not implemented")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


with Server(("127.0.0.1", 0), Handler) as server:
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()
