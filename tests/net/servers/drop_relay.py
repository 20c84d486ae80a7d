#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 in front of a clear-text line server that drops one connection once.

Every connection is forwarded to --target. The first connection whose client sends a line
beginning with --drop-on (a command word such as RETR), once --after bytes came from the
server on it, is closed on both sides instead of passing that line on; every later connection
and line passes untouched. Prints "PORT <n>" when it listens and "DROPPED <line>" when it
dropped the connection.
"""

import argparse
import socket
import sys
import threading

parser = argparse.ArgumentParser()
parser.add_argument("--target", type=int, required=True, help="port of the server on 127.0.0.1")
parser.add_argument("--drop-on", required=True, help="command word whose line closes the connection")
parser.add_argument("--after", type=int, default=0, help="bytes the server must have sent first")
parser.add_argument("--port", type=int, default=0)
args = parser.parse_args()

lock = threading.Lock()
dropped = False


def close(*socks):
    for s in socks:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


def server_to_client(server, client, sent):
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            with lock:
                sent[0] += len(data)
            client.sendall(data)
    except OSError:
        pass
    close(server, client)


def client_to_server(client, server, sent):
    global dropped
    pending = b""
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                line += b"\n"
                with lock:
                    drop = (not dropped and sent[0] >= args.after and
                            line.upper().startswith(args.drop_on.upper().encode()))
                    if drop:
                        dropped = True
                if drop:
                    print("DROPPED " + line.decode(errors="replace").strip(), flush=True)
                    close(client, server)
                    return
                server.sendall(line)
    except OSError:
        pass
    close(client, server)


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", args.port))
listener.listen(16)
print("PORT %d" % listener.getsockname()[1], flush=True)

while True:
    client, _ = listener.accept()
    try:
        server = socket.create_connection(("127.0.0.1", args.target))
    except OSError:
        client.close()
        continue
    sent = [0]
    threading.Thread(target=server_to_client, args=(server, client, sent), daemon=True).start()
    threading.Thread(target=client_to_server, args=(client, server, sent), daemon=True).start()
