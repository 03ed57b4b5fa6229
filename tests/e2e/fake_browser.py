#!/usr/bin/env python3
"""A DevTools endpoint that misbehaves, started by the browser engine in place of a browser.

It answers the commands a view sends, then, once the screencast starts, sends in this order:
text that is not JSON, a message nobody knows, a frame that is not a PNG, a frame larger than
the view, a JSON value that is not a message, and last a frame of the view's size in one opaque
colour. Every acknowledged frame is counted in <profile>/acks.
"""
import base64
import hashlib
import json
import os
import socket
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


def read_exact(connection, count):
    data = b""
    while len(data) < count:
        more = connection.recv(count - len(data))
        if not more:
            raise EOFError
        data += more
    return data


def receive(connection):
    first, second = read_exact(connection, 2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack(">H", read_exact(connection, 2))[0]
    elif length == 127:
        length = struct.unpack(">Q", read_exact(connection, 8))[0]
    mask = read_exact(connection, 4) if second & 0x80 else b"\0\0\0\0"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(read_exact(connection, length)))
    if first & 0x0F == 8:
        raise EOFError
    return payload.decode("utf-8", "replace")


def send(connection, text):
    data = text.encode()
    if len(data) < 126:
        header = struct.pack(">BB", 0x81, len(data))
    elif len(data) < 65536:
        header = struct.pack(">BBH", 0x81, 126, len(data))
    else:
        header = struct.pack(">BBQ", 0x81, 127, len(data))
    connection.sendall(header + data)


def frame(session, number, data):
    return json.dumps({"method": "Page.screencastFrame", "sessionId": session,
                       "params": {"data": data, "sessionId": number, "metadata": {}}})


def main():
    profile = next(a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--user-data-dir="))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(os.path.join(profile, "DevToolsActivePort"), "w") as port_file:
        port_file.write("%d\n/devtools/browser/fake\n" % listener.getsockname()[1])
    connection, _ = listener.accept()
    request = b""
    while b"\r\n\r\n" not in request:
        request += connection.recv(4096)
    key = [line.split(b":", 1)[1].strip() for line in request.split(b"\r\n") if line.lower().startswith(b"sec-websocket-key:")][0]
    accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
    connection.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    size = (1, 1)
    targets = 0
    acks = 0
    while True:
        message = json.loads(receive(connection))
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
        send(connection, json.dumps(reply))
        if method == "Page.startScreencast":
            send(connection, "{this is not json")
            send(connection, json.dumps({"method": "Nobody.knowsThis", "params": {"x": 1}, "sessionId": session}))
            send(connection, frame(session, 1, base64.b64encode(b"not a png at all").decode()))
            send(connection, frame(session, 2, base64.b64encode(png(size[0] + 10, size[1] + 10, COLOUR)).decode()))
            send(connection, json.dumps([1, 2, 3]))
            send(connection, frame(session, 3, base64.b64encode(png(size[0], size[1], COLOUR)).decode()))


if __name__ == "__main__":
    try:
        main()
    except (EOFError, ConnectionError):
        pass
