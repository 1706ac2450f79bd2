"""A stand-in for systemd-journald where none can run: it takes the journal's
native protocol on a datagram socket of the test's own and writes each entry
as one JSON object a line, its fields as journalctl -o json gives them.

  journal_peer.py SOCKET OUTPUT

The protocol (systemd's JOURNAL_NATIVE_PROTOCOL): one datagram per entry,
fields one after the other, each either NAME=value and a line break, or
NAME, a line break, the value's length as 64 bits little-endian, the value
and a line break (for values with line breaks in them); an entry too large
for a datagram comes as a memfd passed alongside, holding the same bytes.
It ends on TERM, with every entry it took written out.
"""
import array
import json
import os
import signal
import socket
import struct
import sys


def fields_of(data):
    entry = {}
    at = 0
    while at < len(data):
        end = data.index(b"\n", at)
        line = data[at:end]
        if b"=" in line:
            name, value = line.split(b"=", 1)
            at = end + 1
        else:
            name = line
            (size,) = struct.unpack_from("<Q", data, end + 1)
            value = data[end + 9:end + 9 + size]
            if data[end + 9 + size:end + 10 + size] != b"\n":
                raise ValueError("a binary field not ended by a line break")
            at = end + 10 + size
        entry[name.decode()] = value.decode("utf-8", "replace")
    return entry


def main():
    path, output = sys.argv[1], sys.argv[2]
    if os.path.exists(path):
        os.unlink(path)
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    peer.bind(path)
    os.chmod(path, 0o666)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(output, "a", encoding="utf-8") as out:
        while True:
            data, ancillary, _, _ = peer.recvmsg(1 << 20, socket.CMSG_SPACE(4))
            for level, kind, payload in ancillary:
                if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                    fd = array.array("i", payload[:4])[0]
                    # The sender's own file description: read from the start.
                    data = os.pread(fd, os.fstat(fd).st_size, 0)
                    os.close(fd)
            try:
                entry = fields_of(data)
            except (ValueError, struct.error, UnicodeDecodeError) as e:
                entry = {"PEER_ERROR": f"could not read an entry: {e}"}
            out.write(json.dumps(entry, ensure_ascii=False) + "\n")
            out.flush()


if __name__ == "__main__":
    main()
