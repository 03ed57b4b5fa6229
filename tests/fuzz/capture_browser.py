#!/usr/bin/env python3
"""Records what the machine's Chromium sends over its DevTools pipe, byte for byte, in both of
its forms, for the readers' fuzz targets: a session like the browser engine's (a browser
context, a page attached in flat mode, its domains, a navigation, a small PNG screencast with
acknowledgements, evaluations, a screenshot, a failing command), with text past ASCII, surrogate
pairs, odd numbers and nesting in the answers.

Usage: capture_browser.py <page.html> <output directory>
Writes the seeds: <out>/cbor/NNN and <out>/json/NNN (one message of each kind, as it came; a text
message without its NUL), <out>/transport/* (the first messages as one stream, for the transport
target) and <out>/png/NNN.png (the screencast's frames and the screenshot).
"""
import base64
import json
import os
import pathlib
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

FRAME_WIDTH, FRAME_HEIGHT = 40, 24
FRAMES_WANTED = 2
DEADLINE_SECONDS = 30
# Seeds stay small: the fuzzers mutate them many times a second.
SEED_MAX_BYTES = 2048
# A stream of a few messages is enough for the framing.
STREAM_SEED_MAX_BYTES = 600

EXPRESSIONS = [
    "6*7",
    "0.1+0.2",
    "-0",
    "2**53+1",
    "1e300*10",
    "NaN",
    "'时钟 ⏰ \\u00e9 😀'",
    "'\\ud800 lone'",
    "({a:[1,[2,[3,{b:null,c:true,d:false}]]],e:'x'.repeat(40),f:-2147483649})",
    "[1.5,-7,4294967296,'a\\u0000b']",
    "document.title",
    "console.log('日志', 1, {k:[true]}); 1",
    "throw new Error('坏')",
]


def encode_cbor(value):
    """The engine's writer (engines/browser/message.cpp): every object an envelope around an
    indefinite map, arrays indefinite, integers beyond 32 bits as doubles."""
    def head(major, argument):
        if argument < 24:
            return bytes([major << 5 | argument])
        for minor, size in ((24, 1), (25, 2), (26, 4), (27, 8)):
            if argument < 1 << (8 * size):
                return bytes([major << 5 | minor]) + argument.to_bytes(size, "big")
        raise ValueError(argument)

    if isinstance(value, dict):
        inner = b"\xbf" + b"".join(encode_cbor(k) + encode_cbor(v) for k, v in value.items()) + b"\xff"
        return b"\xd8\x18\x5a" + struct.pack(">I", len(inner)) + inner
    if isinstance(value, list):
        return b"\x9f" + b"".join(encode_cbor(v) for v in value) + b"\xff"
    if isinstance(value, bool):
        return b"\xf5" if value else b"\xf4"
    if value is None:
        return b"\xf6"
    if isinstance(value, int) and -(2**31) <= value < 2**31:
        return head(0, value) if value >= 0 else head(1, -1 - value)
    if isinstance(value, (int, float)):
        return b"\xfb" + struct.pack(">d", float(value))
    text = value.encode()
    return head(3, len(text)) + text


class Browser:
    def __init__(self, wire, profile):
        self.wire = wire
        commands_read, self.commands = os.pipe()
        self.replies, replies_write = os.pipe()

        def descriptors():
            # Through copies above 4, so that neither end lands on the other's number and both
            # lose close-on-exec.
            reads, writes = os.dup(commands_read), os.dup(replies_write)
            os.dup2(reads, 3)
            os.dup2(writes, 4)

        switch = "--remote-debugging-pipe=cbor" if wire == "cbor" else "--remote-debugging-pipe"
        self.process = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", switch, f"--user-data-dir={profile}",
             "--no-first-run", "--hide-scrollbars", "about:blank"],
            preexec_fn=descriptors, close_fds=False,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands_read)
        os.close(replies_write)
        self.pending = b""
        self.messages = []  # (raw bytes, value in the text form or None)
        self.next_id = 0

    def send(self, method, params=None, session=None):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        data = encode_cbor(command) if self.wire == "cbor" else json.dumps(command).encode() + b"\0"
        os.write(self.commands, data)
        return self.next_id

    def _split(self):
        if self.wire == "json":
            end = self.pending.find(b"\0")
            if end < 0:
                return None
            raw, self.pending = self.pending[:end], self.pending[end + 1:]
            return raw, json.loads(raw)
        if len(self.pending) < 7:
            return None
        size = struct.unpack(">I", self.pending[3:7])[0]
        if len(self.pending) < 7 + size:
            return None
        raw, self.pending = self.pending[:7 + size], self.pending[7 + size:]
        return raw, None

    def read(self, seconds):
        """Reads what arrives for a while; returns the messages of this read."""
        got = []
        stop = time.monotonic() + seconds
        while (left := stop - time.monotonic()) > 0:
            if not select.select([self.replies], [], [], left)[0]:
                break
            chunk = os.read(self.replies, 1 << 20)
            if not chunk:
                break
            self.pending += chunk
            while (message := self._split()) is not None:
                got.append(message)
        self.messages += got
        return got

    def call(self, method, params=None, session=None):
        """The answer's value in the text form (None in the binary form), events kept meanwhile."""
        wanted = self.send(method, params, session)
        stop = time.monotonic() + DEADLINE_SECONDS
        while time.monotonic() < stop:
            for raw, value in self.read(0.2):
                if value is not None and value.get("id") == wanted:
                    return value
                if value is None and b"\x62id" in raw[:16]:
                    return None
        raise TimeoutError(method)

    def close(self):
        self.process.kill()
        self.process.wait()
        os.close(self.commands)
        os.close(self.replies)


def run_session(wire, page, profile):
    browser = Browser(wire, profile)
    try:
        browser.read(2)
        browser.call("Browser.getVersion")
        browser.call("Target.setDiscoverTargets", {"discover": True})
        browser.call("Target.createBrowserContext", {"disposeOnDetach": True})
        # The text form tells the page's target; the binary form uses the one the text form found.
        target = browser.call("Target.createTarget", {"url": "about:blank"})
        attached = browser.call("Target.attachToTarget", {"targetId": target["result"]["targetId"], "flatten": True}) \
            if target else None
        session = attached["result"]["sessionId"] if attached else None
        if session is None:
            # The binary form: the session id is the only text in the answer that is 32 hex digits.
            raw = browser.messages[-1][0]
            target_id = raw[raw.find(b"targetId") + 10:raw.find(b"targetId") + 42].decode()
            raw_attach = browser.send("Target.attachToTarget", {"targetId": target_id, "flatten": True})
            del raw_attach
            for raw, _ in browser.read(2):
                at = raw.find(b"sessionId")
                if at >= 0:
                    session = raw[at + 11:at + 43].decode()
        for method in ("Page.enable", "Runtime.enable", "Network.enable"):
            browser.call(method, session=session)
        browser.call("Page.setLifecycleEventsEnabled", {"enabled": True}, session)
        browser.call("Emulation.setDefaultBackgroundColorOverride", {"color": {"r": 0, "g": 0, "b": 0, "a": 0}},
                     session)
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": FRAME_WIDTH, "height": FRAME_HEIGHT, "deviceScaleFactor": 1, "mobile": False},
                     session)
        browser.call("Page.navigate", {"url": page.as_uri()}, session)
        browser.read(1)
        browser.send("Page.startScreencast", {"format": "png", "maxWidth": FRAME_WIDTH, "maxHeight": FRAME_HEIGHT},
                     session)
        frames = 0
        stop = time.monotonic() + DEADLINE_SECONDS
        while frames < FRAMES_WANTED and time.monotonic() < stop:
            for raw, value in browser.read(0.5):
                is_frame = value.get("method") == "Page.screencastFrame" if value else b"screencastFrame" in raw[:64]
                if not is_frame:
                    continue
                frames += 1
                if value:
                    ack = value["params"]["sessionId"]
                else:
                    at = raw.find(b"sessionId", raw.find(b"metadata") if b"metadata" in raw else 0)
                    ack = raw[at + 9] & 31 if at >= 0 else 1
                    ack = int.from_bytes(raw[at + 10:at + 10 + (1 << (ack - 24))], "big") if ack >= 24 else ack
                browser.send("Page.screencastFrameAck", {"sessionId": ack}, session)
                browser.call("Runtime.evaluate", {"expression": f"document.body.style.background='#{frames * 3}a{frames}'"},
                             session)
        browser.send("Page.stopScreencast", session=session)
        for expression in EXPRESSIONS:
            browser.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
        browser.call("Page.captureScreenshot", {"format": "png", "clip": {"x": 0, "y": 0, "width": 32, "height": 24,
                                                                          "scale": 1}}, session)
        browser.call("Page.getLayoutMetrics", session=session)
        browser.call("No.suchMethod", {"x": 1}, session)
        browser.read(1)
        return browser.messages
    finally:
        browser.close()


def shape(value):
    """A value with its text and numbers blanked: answers of one shape are one kind of seed. Text
    past ASCII is a kind of its own: the binary form sends it as UTF-16."""
    if isinstance(value, str):
        return "ascii" if value.isascii() else "utf-16"
    if isinstance(value, dict):
        return {key: shape(item) for key, item in value.items()}
    if isinstance(value, list):
        return [shape(item) for item in value[:2]]
    return type(value).__name__


def kind(raw, value):
    """What makes a message new to the corpus: an event's method, an answer's shape. The binary
    form's answers are told by the text form's answer of the same id (both sessions send the same
    commands in the same order)."""
    if value is not None:
        return value["method"] if "method" in value else json.dumps(shape(value), sort_keys=True)
    at = raw.find(b"method")
    if at >= 0:
        return raw[at:at + 8 + (raw[at + 6] & 31 if raw[at + 6] < 0x78 else raw[at + 7] + 1)].decode(errors="replace")
    # An answer: the envelope's head, the map's start, the key "id" and an unsigned id.
    head = raw[11]
    return ("answer", head & 31 if head < 0x18 else int.from_bytes(raw[12:12 + (1 << (head - 0x18))], "big"))


def write_seeds(out, wire, messages, answer_kinds):
    """One message of each kind, and the first messages as a stream in two read patterns."""
    folder = out / wire
    folder.mkdir(parents=True, exist_ok=True)
    seen = set()
    for number, (raw, value) in enumerate(messages):
        what = kind(raw, value)
        if wire == "cbor" and isinstance(what, tuple):
            what = answer_kinds.get(what[1])
        if len(raw) <= SEED_MAX_BYTES and what is not None and what not in seen:
            seen.add(what)
            (folder / f"{number:03}").write_bytes(raw)
    framed = [raw + b"\0" if wire == "json" else raw for raw, _ in messages]
    stream = b""
    for raw in framed:
        if len(stream) + len(raw) > STREAM_SEED_MAX_BYTES:
            break
        stream += raw
    # The transport target's first byte: the form in its lowest bit, the size of its reads above.
    form = 1 if wire == "json" else 0
    streams = out / "transport"
    streams.mkdir(exist_ok=True)
    for step in (0, 3):
        (streams / f"{wire}-{step}").write_bytes(bytes([step << 1 | form]) + stream)
    if wire == "cbor":
        (streams / "cbor-meets-json").write_bytes(b"\0" + framed[0] + b'{"id":1}\0')
    if wire == "json":
        pngs = out / "png"
        pngs.mkdir(exist_ok=True)
        number = 0
        for _, value in messages:
            data = (value.get("params") or {}).get("data") or (value.get("result") or {}).get("data")
            if isinstance(data, str) and data.startswith("iVBOR"):
                (pngs / f"{number:03}.png").write_bytes(base64.b64decode(data))
                number += 1


def main():
    page, out = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2])
    captured = {}
    for wire in ("json", "cbor"):
        profile = tempfile.mkdtemp(prefix="quillora-capture-")
        try:
            captured[wire] = run_session(wire, page, profile)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        print(f"{wire}: {len(captured[wire])} messages", file=sys.stderr)
    answer_kinds = {value["id"]: kind(raw, value) for raw, value in captured["json"] if "id" in value}
    for wire, messages in captured.items():
        write_seeds(out, wire, messages, answer_kinds)


if __name__ == "__main__":
    main()
