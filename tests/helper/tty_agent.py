#!/usr/bin/env python3
"""Plays the user's authentication agent: pkttyagent on a pseudo-terminal,
registered for this process, which then starts pkexec as its child (pkexec
asks for its parent). At the password prompt it types the password.
(Ctrl-C there ends pkttyagent itself, and pkexec then answers "Not
authorized": a dismissed dialog is played by dismiss_agent.py.)

Usage: tty_agent.py --password WORD INPUT -- COMMAND...
Exits with the command's status; prints what the agent showed on stderr.
"""
import fcntl
import os
import select
import subprocess
import sys
import termios


def controlling_tty():
    """The pseudo-terminal becomes the agent's controlling terminal."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def echoes(terminal):
    """Whether the pseudo-terminal still echoes what is typed."""
    try:
        return bool(termios.tcgetattr(terminal)[3] & termios.ECHO)
    except termios.error:
        return False


def main():
    args = sys.argv[1:]
    cut = args.index("--")
    options, command = args[:cut], args[cut + 1:]
    password, input_path = options[1], options[2]

    master, slave = os.openpty()
    ready_r, ready_w = os.pipe()
    agent = subprocess.Popen(
        ["pkttyagent", "--process", str(os.getpid()), "--notify-fd", str(ready_w)],
        stdin=slave, stdout=slave, stderr=slave, pass_fds=[ready_w], preexec_fn=controlling_tty)
    os.close(ready_w)
    os.close(slave)
    # pkttyagent closes the descriptor once it is registered (or ends).
    select.select([ready_r], [], [])
    os.close(ready_r)

    with open(input_path, "rb") as stdin:
        child = subprocess.Popen(command, stdin=stdin, stderr=subprocess.PIPE)
    shown = b""
    answered = False
    # Until the command ends, however long a busy machine makes it take.
    while child.poll() is None:
        readable, _, _ = select.select([master], [], [], 0.05)
        if master in readable:
            try:
                shown += os.read(master, 4096)
            except OSError:
                break
        # The agent prints its prompt, then turns the echo off, which
        # discards what was typed before: the password goes once it is off.
        if not answered and b"assword" in shown and not echoes(master):
            os.write(master, (password + "\n").encode())
            answered = True
    status = child.wait()
    sys.stderr.write(shown.decode(errors="replace"))
    sys.stderr.write(child.stderr.read().decode(errors="replace"))
    agent.terminate()
    agent.wait()
    return status


sys.exit(main())
