#!/usr/bin/env python3
"""Runs one Google Test program under a time limit, as ctest does for the
Linux suite, where nothing else would end a program that hangs (the Windows
test programs under wine).

    limited-run.py --label L --limit SECONDS --log FILE [--name N] -- program args...

The program runs in a process group of its own, with its whole output kept
in FILE; on the terminal go only the lines a brief run would print (no RUN
and OK lines). Past the limit the group is ended, TERM then KILL, by the id
of the group this run made, and one line names the program and the test it
was in; the exit status is then 124. Otherwise it is the program's own.
"""
import argparse
import os
import re
import select
import signal
import subprocess
import sys
import time

RUN = re.compile(r"^\[ RUN      \] (\S+)")
ENDED = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+)")
QUIET = re.compile(r"^\[( RUN      |       OK |----------)\] ")


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def end_group(process):
    # The group is the one start_new_session made for this program alone;
    # it is gone when its last member is, not only its leader.
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        until = time.monotonic() + 5
        while time.monotonic() < until:
            if process.poll() is not None and not group_alive(process.pid):
                return
            time.sleep(0.05)
    process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--label", required=True)
    parser.add_argument("--limit", type=float, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--name", help="the program's name in messages (the command's by default)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no program to run")

    name = args.name or os.path.basename(command[0])
    deadline = time.monotonic() + args.limit
    running = None  # the test that started and has not ended
    with open(args.log, "wb") as log:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        pending = b""
        timed_out = False
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                timed_out = True
                break
            ready, _, _ = select.select([process.stdout], [], [], min(left, 1.0))
            if not ready:
                continue
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk:
                break
            log.write(chunk)
            log.flush()
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                line = raw.decode("utf-8", "replace").rstrip("\r")
                started = RUN.match(line)
                if started:
                    running = started.group(1)
                elif ENDED.match(line):
                    running = None
                if not QUIET.match(line):
                    print(line, flush=True)
        if not timed_out:
            try:
                process.wait(timeout=max(deadline - time.monotonic(), 0.1))
            except subprocess.TimeoutExpired:
                timed_out = True
        if timed_out:
            end_group(process)
            where = f" in {running}" if running else ""
            print(f"{args.label}: {name} passed its limit of {args.limit:g} s{where}; it was ended "
                  f"(its whole output: {args.log})", file=sys.stderr, flush=True)
            return 124
        if pending:
            print(pending.decode("utf-8", "replace").rstrip("\r"), flush=True)
        return process.returncode


if __name__ == "__main__":
    sys.exit(main())
