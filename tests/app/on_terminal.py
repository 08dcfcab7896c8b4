#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of its own, as a user types it in a
terminal: the terminal is its controlling one, and its standard streams.
Types the password at each password prompt shown there, and counts them.

Usage: on_terminal.py PASSWORD -- COMMAND...
Prints what the terminal showed, then "prompts: N"; exits with the
command's status.
"""
import fcntl
import os
import select
import sys
import termios
import time


def echoes(terminal):
    """Whether the pseudo-terminal still echoes what is typed."""
    try:
        return bool(termios.tcgetattr(terminal)[3] & termios.ECHO)
    except termios.error:
        return False


def main():
    args = sys.argv[1:]
    cut = args.index("--")
    password, command = args[0], args[cut + 1:]
    pid, master = os.forkpty()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        except OSError:
            pass
        os.execvp(command[0], command)
    shown = b""
    answered = 0
    # Only ends a run that hangs: long, and scaled on a slower machine.
    deadline = time.time() + 300 * int(os.environ.get("ORMEAU_TEST_PATIENCE", "1"))
    status = None
    while time.time() < deadline:
        readable, _, _ = select.select([master], [], [], 0.05)
        if master in readable:
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""
            if not data:
                break
            shown += data
        # An agent prints its prompt, then turns the echo off, which
        # discards what was typed before: the password goes once it is off.
        if shown.count(b"assword:") > answered and not echoes(master):
            os.write(master, (password + "\n").encode())
            answered += 1
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            status = st
            # What is left to read.
            while True:
                readable, _, _ = select.select([master], [], [], 0.2)
                if master not in readable:
                    break
                try:
                    data = os.read(master, 4096)
                except OSError:
                    break
                if not data:
                    break
                shown += data
            break
    if status is None:
        _, status = os.waitpid(pid, 0)
    sys.stdout.write(shown.decode(errors="replace"))
    sys.stdout.write("\nprompts: %d\n" % answered)
    sys.exit(os.waitstatus_to_exitcode(status))


main()
