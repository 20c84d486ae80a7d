#!/usr/bin/python3
"""Independent reference of the password-based AES stream layout.

PBKDF2-HMAC-SHA1 (hashlib), HMAC-SHA1 (hmac), AES block encryption by the openssl tool in ECB
mode over counter blocks (little-endian counter in the first 8 bytes, starting at 1).

  aes_reference.py encrypt MODE PASSWORD_HEX SALT_HEX PLAIN_FILE OUT_FILE
  aes_reference.py decrypt MODE PASSWORD_HEX ENC_FILE OUT_FILE     (exit 3: wrong password, 4: bad code)
"""
import hashlib
import hmac
import subprocess
import sys

SALT = {1: 8, 2: 12, 3: 16}
KEY = {1: 16, 2: 24, 3: 32}


def derive(mode, pwd, salt):
    k = KEY[mode]
    d = hashlib.pbkdf2_hmac("sha1", pwd, salt, 1000, 2 * k + 2)
    return d[:k], d[k:2 * k], d[2 * k:]


def keystream(mode, key, length):
    blocks = (length + 15) // 16
    counters = b"".join((i + 1).to_bytes(8, "little") + bytes(8) for i in range(blocks))
    if not counters:
        return b""
    out = subprocess.run(["openssl", "enc", "-aes-%d-ecb" % (8 * KEY[mode]), "-K", key.hex(), "-nopad"],
                         input=counters, capture_output=True, check=True).stdout
    return out[:length]


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def main():
    op, mode, pwd = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3])
    if op == "encrypt":
        salt = bytes.fromhex(sys.argv[4])
        plain = open(sys.argv[5], "rb").read()
        aes_key, mac_key, verifier = derive(mode, pwd, salt)
        ct = xor(plain, keystream(mode, aes_key, len(plain)))
        code = hmac.new(mac_key, ct, hashlib.sha1).digest()[:10]
        open(sys.argv[6], "wb").write(salt + verifier + ct + code)
        return 0
    data = open(sys.argv[4], "rb").read()
    n = SALT[mode]
    salt, verifier, ct, code = data[:n], data[n:n + 2], data[n + 2:-10], data[-10:]
    aes_key, mac_key, want = derive(mode, pwd, salt)
    if verifier != want:
        return 3
    if hmac.new(mac_key, ct, hashlib.sha1).digest()[:10] != code:
        return 4
    open(sys.argv[5], "wb").write(xor(ct, keystream(mode, aes_key, len(ct))))
    return 0


sys.exit(main())
