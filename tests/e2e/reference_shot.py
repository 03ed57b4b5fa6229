#!/usr/bin/env python3
"""The browser's own rendering of a page: the host's Chromium, headless, draws it at a layout size
in CSS pixels and a device scale factor, and its screenshot is written as a PNG.

Usage: reference_shot.py <chromium> <url> <css width> <css height> <scale> <out.png>
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

chromium, url, width, height, scale, out = sys.argv[1:7]
profile = tempfile.mkdtemp(prefix="quillora-reference-")
to_browser_read, to_browser_write = os.pipe()
from_browser_read, from_browser_write = os.pipe()


def hand_pipes():
    # The browser reads commands on descriptor 3 and writes answers on 4.
    reading, writing = os.dup(to_browser_read), os.dup(from_browser_write)
    os.dup2(reading, 3)
    os.dup2(writing, 4)


browser = subprocess.Popen(
    [chromium, "--remote-debugging-pipe", "--headless=new", "--no-sandbox", "--disable-gpu",
     "--hide-scrollbars", "--no-first-run", "--user-data-dir=" + profile,
     "--force-device-scale-factor=" + scale, "about:blank"],
    preexec_fn=hand_pipes, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(to_browser_read)
os.close(from_browser_write)
pending = b""
next_id = 0


def call(method, params=None, session=None):
    global pending, next_id
    next_id += 1
    command = {"id": next_id, "method": method, "params": params or {}}
    if session:
        command["sessionId"] = session
    os.write(to_browser_write, json.dumps(command).encode() + b"\0")
    while True:
        while b"\0" not in pending:
            chunk = os.read(from_browser_read, 1 << 20)
            if not chunk:
                sys.exit("the browser ended")
            pending += chunk
        message, pending = pending.split(b"\0", 1)
        answer = json.loads(message)
        if answer.get("id") == next_id:
            if "error" in answer:
                sys.exit(method + ": " + answer["error"]["message"])
            return answer["result"]


try:
    target = call("Target.createTarget", {"url": "about:blank", "newWindow": True})["targetId"]
    session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    call("Emulation.setDeviceMetricsOverride",
         {"width": int(width), "height": int(height), "deviceScaleFactor": float(scale), "mobile": False},
         session)
    call("Page.navigate", {"url": url}, session)
    # Until the page has loaded and its fonts are ready.
    for _ in range(300):
        state = call("Runtime.evaluate", {"expression": "document.readyState + document.fonts.status",
                                          "returnByValue": True}, session)
        if state["result"].get("value") == "completeloaded":
            break
        time.sleep(0.05)
    shot = call("Page.captureScreenshot", {"format": "png"}, session)
    with open(out, "wb") as file:
        file.write(base64.b64decode(shot["data"]))
finally:
    browser.kill()
    browser.wait()
    shutil.rmtree(profile, ignore_errors=True)
