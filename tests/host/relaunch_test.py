#!/usr/bin/env python3
"""The restart after an update: the running program replaces itself with the binary it was started from, with the
same arguments, and serves again on the same data folder (whose lock the old image released)."""
import json
import os
import re
import select
import subprocess
import sys
import tempfile
import time
import urllib.request

binary = sys.argv[1]
ADDRESS = re.compile(r"Open (http://127\.0\.0\.1:(\d+)/)\?token=(\S+)")


def wait_for_address(process, deadline):
    buffer = ""
    while time.time() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.5)
        if not ready:
            if process.poll() is not None:
                sys.exit(f"fenira ended with {process.returncode} before serving")
            continue
        line = process.stdout.readline()
        buffer += line
        found = ADDRESS.search(line)
        if found:
            return found.group(1), found.group(3)
    sys.exit("fenira did not print its address; output so far:\n" + buffer)


def post_event(base, token, action):
    request = urllib.request.Request(base + "event", method="POST",
                                     data=json.dumps({"type": "click", "action": action, "args": {}}).encode(),
                                     headers={"Content-Type": "application/json", "X-Fenira-Token": token})
    with urllib.request.urlopen(request, timeout=5) as reply:
        return reply.status


with tempfile.TemporaryDirectory() as data:
    env = dict(os.environ, FENIRA_E2E="1")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    process = subprocess.Popen([binary, "--serve", "--data-dir", data], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env)
    try:
        base, token = wait_for_address(process, time.time() + 20)
        post_event(base, token, "dev.relaunch")
        # exec keeps the process id: the same process prints a new address.
        base2, token2 = wait_for_address(process, time.time() + 20)
        assert process.poll() is None, "the relaunched program ended"
        assert token2 != token, "the relaunched program kept the old token: it did not restart"
        with urllib.request.urlopen(base2 + "?token=" + token2, timeout=5) as page:
            assert page.status == 200
        print("relaunched and serving again at", base2)
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
