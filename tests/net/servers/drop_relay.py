#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 in front of a clear-text FTP server that drops one connection once.

Every connection is forwarded to --target. With --drop-on, the first connection whose client
sends a line beginning with that word (a command such as RETR), once --after bytes came from
the server on it, is closed on both sides instead of passing that line on. With
--drop-data-after, passive replies (227, 229) are rewritten so that data connections run
through the relay too, and the first one that carries more than that many bytes from the
server is reset there.
Everything later passes untouched. Prints "PORT <n>" when it listens and "DROPPED <what>" when
it dropped a connection.
"""

import argparse
import re
import socket
import struct
import sys
import threading

parser = argparse.ArgumentParser()
parser.add_argument("--target", type=int, required=True, help="port of the server on 127.0.0.1")
parser.add_argument("--drop-on", default="", help="command word whose line closes the connection")
parser.add_argument("--drop-data-after", type=int, default=-1, help="bytes after which the first data connection is reset")
parser.add_argument("--after", type=int, default=0, help="bytes the server must have sent first")
parser.add_argument("--port", type=int, default=0)
args = parser.parse_args()

lock = threading.Lock()
dropped = False
data_dropped = False


def close(*socks):
    for s in socks:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


def reset(*socks):
    # A reset, as a connection lost on the way looks to both ends.
    for s in socks:
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        s.close()


def relay_data(listener, target_port):
    global data_dropped
    try:
        client, _ = listener.accept()
    except OSError:
        return
    finally:
        listener.close()
    try:
        server = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    def upstream():
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                server.sendall(data)
            server.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    threading.Thread(target=upstream, daemon=True).start()
    count = 0
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            if count + len(data) > args.drop_data_after:
                with lock:
                    drop = not data_dropped
                    data_dropped = True
            else:
                drop = False
            if drop:
                client.sendall(data[:args.drop_data_after - count])
                print("DROPPED data after %d bytes" % args.drop_data_after, flush=True)
                reset(client, server)
                return
            count += len(data)
            client.sendall(data)
    except OSError:
        pass
    close(server, client)


def passive_through_relay(line):
    """The passive reply line with the server's data port replaced by a relay's own."""
    m = re.match(rb"227 .*\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", line)
    port = None
    if m:
        port = int(m.group(5)) * 256 + int(m.group(6))
    else:
        m = re.match(rb"229 .*\(\|\|\|(\d+)\|\)", line)
        if m:
            port = int(m.group(1))
    if port is None:
        return line
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    own = listener.getsockname()[1]
    threading.Thread(target=relay_data, args=(listener, port), daemon=True).start()
    if line.startswith(b"227"):
        return b"227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (own // 256, own % 256)
    return b"229 Entering Extended Passive Mode (|||%d|).\r\n" % own


def server_to_client(server, client, sent):
    pending = b""
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            with lock:
                sent[0] += len(data)
            if args.drop_data_after < 0:
                client.sendall(data)
                continue
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                client.sendall(passive_through_relay(line + b"\n"))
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
                    drop = (args.drop_on and not dropped and sent[0] >= args.after and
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
