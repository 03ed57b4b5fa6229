#!/usr/bin/env python3
"""A browser that misbehaves, started by the browser engine in place of a browser.

It speaks the protocol's text form on its pipe (commands on descriptor 3, answers on descriptor 4,
each message ended by a NUL byte), like a browser without the binary form: a message it cannot
read as JSON is answered with the browser's parse error. It answers the commands a view sends,
and commits the page's navigation as a browser does; then, once the screencast has started and
the page navigated, it sends in this order: text that is not JSON, a message nobody knows, a frame
that is not a PNG, a frame larger than the view, a JSON value that is not a message, and last a
frame of the view's size in one opaque colour. Every acknowledged frame is counted in
<profile>/acks.
"""
import base64
import json
import os
import struct
import sys
import zlib

COLOUR = (0x22, 0x99, 0x44, 0xFF)  # opaque green, RGBA


def png(width, height, rgba):
    raw = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def receive(pipe, pending):
    while b"\0" not in pending:
        more = os.read(pipe, 65536)
        if not more:
            raise EOFError
        pending += more
    message, _, rest = pending.partition(b"\0")
    return message, rest


def send(text):
    data = text.encode() + b"\0"
    while data:
        data = data[os.write(4, data):]


def frame(session, number, data):
    return json.dumps({"method": "Page.screencastFrame", "sessionId": session,
                       "params": {"data": data, "sessionId": number, "metadata": {}}})


def main():
    profile = next(a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--user-data-dir="))
    pending = b""
    size = (1, 1)
    targets = 0
    acks = 0
    screencasting = navigated = False
    while True:
        text, pending = receive(3, pending)
        try:
            message = json.loads(text)
        except ValueError:
            send(json.dumps({"error": {"code": -32700, "message": "Message must be a valid JSON"}}))
            continue
        method = message.get("method")
        params = message.get("params", {})
        session = message.get("sessionId")
        result = {}
        if method == "Target.createTarget":
            targets += 1
            result = {"targetId": "T%d" % targets}
        elif method == "Target.attachToTarget":
            result = {"sessionId": "S-" + params["targetId"]}
        elif method == "Emulation.setDeviceMetricsOverride":
            size = (params["width"], params["height"])
        elif method == "Page.screencastFrameAck":
            acks += 1
            with open(os.path.join(profile, "acks"), "w") as counted:
                counted.write(str(acks))
        reply = {"id": message["id"], "result": result}
        if session:
            reply["sessionId"] = session
        send(json.dumps(reply))
        if method == "Page.navigate":
            frame_id = session.split("-", 1)[1]
            send(json.dumps({"method": "Page.frameNavigated", "sessionId": session,
                             "params": {"frame": {"id": frame_id, "loaderId": "L1", "url": params["url"]}}}))
        was_ready = screencasting and navigated
        screencasting |= method == "Page.startScreencast"
        navigated |= method == "Page.navigate"
        if screencasting and navigated and not was_ready:
            send("{this is not json")
            send(json.dumps({"method": "Nobody.knowsThis", "params": {"x": 1}, "sessionId": session}))
            send(frame(session, 1, base64.b64encode(b"not a png at all").decode()))
            send(frame(session, 2, base64.b64encode(png(size[0] + 10, size[1] + 10, COLOUR)).decode()))
            send(json.dumps([1, 2, 3]))
            send(frame(session, 3, base64.b64encode(png(size[0], size[1], COLOUR)).decode()))


if __name__ == "__main__":
    try:
        main()
    except (EOFError, OSError):
        pass
