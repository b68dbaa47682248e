#!/usr/bin/python3
"""A port free a moment ago, below the ones the system hands out for outgoing connections (from
32768), so that no other test's client end takes it before the program binds it.

  free_port.py [tcp|udp] [ADDRESS]     prints one (default: tcp on 127.0.0.1)
"""
import random
import socket
import sys


def free_port(kind='tcp', host='127.0.0.1'):
    sock_type = socket.SOCK_DGRAM if kind == 'udp' else socket.SOCK_STREAM
    for _ in range(200):
        port = random.randint(20000, 32767)
        with socket.socket(socket.AF_INET, sock_type) as s:
            try:
                s.bind((host, port))
            except OSError:
                continue
            return port
    raise RuntimeError(f'no free {kind} port on {host} below 32768')


if __name__ == '__main__':
    print(free_port(*sys.argv[1:3]))
