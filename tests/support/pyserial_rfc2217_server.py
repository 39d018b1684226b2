#!/usr/bin/python3
"""A second RFC 2217 server for the tests: python3-serial's PortManager serving one device,
listening on 127.0.0.1 only, for one connection. Usage: pyserial_rfc2217_server.py DEVICE PORT"""
import select
import socket
import sys

import serial
import serial.rfc2217


def _line(name):
    def read(self):
        try:
            return getattr(serial.Serial, name).fget(self)
        except OSError:
            return False
    return property(read)


class PtyLine(serial.Serial):
    """A pty has no modem lines: they read as off, and setting DTR or RTS does nothing,
    instead of failing."""

    cts = _line("cts")
    dsr = _line("dsr")
    ri = _line("ri")
    cd = _line("cd")

    def _update_dtr_state(self):
        try:
            super()._update_dtr_state()
        except OSError:
            pass

    def _update_rts_state(self):
        try:
            super()._update_rts_state()
        except OSError:
            pass


class Connection:
    """What PortManager writes to."""

    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        self.sock.sendall(data)


def main():
    device, port = sys.argv[1], int(sys.argv[2])
    line = PtyLine()
    line.port = device
    line.timeout = 0
    line.open()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    client, _ = listener.accept()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    manager = serial.rfc2217.PortManager(line, Connection(client))
    while True:
        ready, _, _ = select.select([client, line.fileno()], [], [])
        if line.fileno() in ready:
            data = line.read(line.in_waiting or 1)
            if data:
                client.sendall(b"".join(manager.escape(data)))
        if client in ready:
            data = client.recv(65536)
            if not data:
                return
            out = b"".join(manager.filter(data))
            if out:
                line.write(out)


if __name__ == "__main__":
    main()
