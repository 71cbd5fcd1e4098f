#!/usr/bin/env python3
"""A response pad on a pseudo-terminal, speaking the program's pad protocol (XIDProtocol.h).

Prints "PTY <slave path>" once it listens, then "CMD <line>" for every command it gets and
"SENT <line>" once a line from standard input is sent on the pty.
It runs until it is ended, or until the process that started it ends. Responses: --auto KEY:RT
answers each reaction-timer reset (TR) with a press of KEY reported RT ms after it (and the
release); lines "press PORT KEY RT" on standard input queue one at once; with --keyboard,
digits typed on the terminal press that key, timed by the pad's clock.
"""
import argparse
import ctypes
import os
import select
import signal
import sys
import termios
import time
import tty


def main():
    # SIGTERM once the process that started it ends, however it ends (PR_SET_PDEATHSIG).
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", default="Fake Pad RB-540")
    parser.add_argument("--product", default="2")
    parser.add_argument("--output-only", action="store_true")
    parser.add_argument("--auto", action="append", default=[])
    parser.add_argument("--keyboard", action="store_true")
    parser.add_argument("--silent", action="store_true", help="never answer identify")
    args = parser.parse_args()

    master, slave = os.openpty()
    tty.setraw(slave)
    print("PTY " + os.ttyname(slave), flush=True)

    auto = [tuple(int(x) for x in a.split(":")) for a in args.auto]
    auto_index = 0
    rt_base = time.monotonic()
    scheduled = []  # (due time, line)
    received = b""
    keyboard_fd = None
    if args.keyboard and sys.stdin.isatty():
        keyboard_fd = sys.stdin.fileno()
        saved = termios.tcgetattr(keyboard_fd)
        tty.setcbreak(keyboard_fd)

    stdin_open = True
    typed = b""

    def send(line):
        os.write(master, (line + "\n").encode())

    try:
        while True:
            now = time.monotonic()
            for due, line in [s for s in scheduled if s[0] <= now]:
                send(line)
            scheduled[:] = [s for s in scheduled if s[0] > now]
            timeout = max(0.0, min([s[0] for s in scheduled], default=now + 0.05) - now)
            watched = [master] + ([sys.stdin.fileno()] if stdin_open else [])
            ready, _, _ = select.select(watched, [], [], timeout)
            if master in ready:
                try:
                    chunk = os.read(master, 1024)
                except OSError:
                    chunk = b""
                received += chunk
                while b"\n" in received:
                    raw, received = received.split(b"\n", 1)
                    line = raw.decode(errors="replace").strip()
                    if not line:
                        continue
                    print("CMD " + line, flush=True)
                    verb = line.split(" ")[0]
                    if verb == "ID" and not args.silent:
                        send("ID %s %d %s" % (args.product, 0 if args.output_only else 1, args.name))
                    elif verb == "TR":
                        rt_base = time.monotonic()
                        if auto:
                            key, rt = auto[auto_index % len(auto)]
                            auto_index += 1
                            due = rt_base + rt / 1000.0
                            scheduled.append((due, "RS 0 %d 1 %d" % (key, rt)))
                            scheduled.append((due + 0.001, "RS 0 %d 0 %d" % (key, rt + 1)))
                    elif verb == "CQ":
                        scheduled.clear()
            if sys.stdin.fileno() in ready:
                if keyboard_fd is not None:
                    ch = os.read(keyboard_fd, 1).decode(errors="replace")
                    if ch.isdigit():
                        rt = int((time.monotonic() - rt_base) * 1000)
                        send("RS 0 %s 1 %d" % (ch, rt))
                        send("RS 0 %s 0 %d" % (ch, rt))
                    elif ch == "":
                        stdin_open = False
                else:
                    chunk = os.read(sys.stdin.fileno(), 1024)
                    if not chunk:
                        stdin_open = False  # runs on until it is ended
                        continue
                    typed += chunk
                    while b"\n" in typed:
                        text, typed = typed.split(b"\n", 1)
                        fields = text.decode().split()
                        if len(fields) == 4 and fields[0] == "press":
                            send("RS %s %s 1 %s" % tuple(fields[1:]))
                        elif len(fields) == 4 and fields[0] == "release":
                            send("RS %s %s 0 %s" % tuple(fields[1:]))
                        print("SENT " + text.decode(), flush=True)
    finally:
        if keyboard_fd is not None:
            termios.tcsetattr(keyboard_fd, termios.TCSADRAIN, saved)


if __name__ == "__main__":
    main()
