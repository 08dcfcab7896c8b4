#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of its own, as a user types it in a
terminal: the terminal is its controlling one, and its standard streams.
Types the password at each password prompt shown there, and counts them.

A password is typed only once the program that asked is reading it: polkit's
text agent writes its prompt, then turns the terminal's echo off with
TCSAFLUSH, which throws away whatever was typed before, and reads. Typed on
seeing the prompt alone, the password can land in that gap and be thrown
away, the agent then waiting for a password that never comes. So the
terminal runs in packet mode, where the kernel tells of each flush of its
input, and a prompt is answered once its flush is done: the flush told (one
before the agent reads, one when it puts the echo back: a prompt's own is the
first after the last answer's two) or the echo seen off after the prompt
(looked at again while a prompt waits: two flushes can be told as one).
Nothing waits on a delay: on the terminal, its modes or the command's end.

Usage: on_terminal.py PASSWORD -- COMMAND...
Prints what the terminal showed, then "prompts: N"; exits with the
command's status (1, what was shown and "no end" when the command has not
ended after 300 s (times ORMEAU_TEST_PATIENCE): a hang made visible, not a limit a run has to beat).
"""
import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time


def main():
    args = sys.argv[1:]
    cut = args.index("--")
    password, command = args[0], args[cut + 1:]
    master, terminal = os.openpty()
    # Packet mode: each read is a status byte alone (a flush, ...) or a zero
    # byte then what was written; set before the command can flush.
    fcntl.ioctl(master, termios.TIOCPKT, struct.pack("i", 1))
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)
        for stream in (0, 1, 2):
            os.dup2(terminal, stream)
        if terminal > 2:
            os.close(terminal)
        os.execvp(command[0], command)
    os.close(terminal)
    ended = os.pidfd_open(pid)
    shown = b""
    answered = 0
    flushes = 0
    # Only ends a run that hangs: long, and scaled on a slower machine.
    deadline = time.monotonic() + 300 * int(os.environ.get("ORMEAU_TEST_PATIENCE", "1"))
    status = None
    closed = False

    def read_terminal():
        nonlocal shown, flushes, closed
        try:
            packet = os.read(master, 4097)
        except OSError:  # EIO: no one has the terminal open any more
            packet = b""
        if not packet:
            closed = True
        elif packet[0] == termios.TIOCPKT_DATA:
            shown += packet[1:]
        elif packet[0] & termios.TIOCPKT_FLUSHREAD:
            flushes += 1

    def agent_reading():
        if shown.count(b"assword:") <= answered:
            return False
        if flushes >= 2 * answered + 1:
            return True
        return not termios.tcgetattr(master)[3] & termios.ECHO

    while status is None:
        left = deadline - time.monotonic()
        if left <= 0:
            try:
                os.killpg(pid, signal.SIGKILL)
            except OSError:
                pass
            sys.stdout.write(shown.decode(errors="replace"))
            sys.stdout.write("\nprompts: %d\nno end\n" % answered)
            sys.exit(1)
        waits = [ended] if closed else [master, ended]
        if shown.count(b"assword:") > answered:
            # Two flushes read as one (a prompt's after the last answer's)
            # leave the echo alone to tell, and its change comes untold.
            left = min(left, 0.05)
        readable, _, _ = select.select(waits, [], [], left)
        if master in readable:
            read_terminal()
        if agent_reading():
            os.write(master, (password + "\n").encode())
            answered += 1
        if ended in readable:
            _, status = os.waitpid(pid, 0)
    # What the command wrote before it ended is all there to read.
    while not closed and select.select([master], [], [], 0)[0]:
        read_terminal()
    sys.stdout.write(shown.decode(errors="replace"))
    sys.stdout.write("\nprompts: %d\n" % answered)
    sys.exit(os.waitstatus_to_exitcode(status))


main()
