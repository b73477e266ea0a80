#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program (lumivo --headless with the recording plug-in) follows a layout clock served
# by small test servers written from the peers' documentation: JMRI's JSON server over a
# WebSocket (RFC 6455 handshake and framing, JMRI's hello/ping/time messages), Rocrail's
# framed XML over TCP and MRclock datagrams over UDP; and a clock topic on Debian's real
# mosquitto, published by a minimal MQTT 3.1.1 client written from the OASIS standard. Run
# inside netns_run.sh: only lo is up.
#   clock_sources_test.py LUMIVO TESTPLUGIN_DIR
import base64
import hashlib
import json
import os
import random
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

LUMIVO = sys.argv[1] if len(sys.argv) > 1 else "lumivo"
PLUGINS = sys.argv[2] if len(sys.argv) > 2 else "testplugins"
LAGS = {}

# Channel 1 climbs by one per model second from 08:00:00 (0) to 08:04:15 (255): its value
# names the model time to the second.
SCHEDULE = """{
  "format": "lumivo-schedule", "version": 1,
  "entries": [
    { "name": "Nacht", "start": "00:00", "fadein": "00:00", "color": "#000000" },
    { "name": "Morgen", "start": "08:00", "fadein": "00:04:15", "color": "#FFFFFF" }
  ],
  "speed": 10, "plugin": "Aufzeichnungs-Plugin"
}
"""

SEND = re.compile(rb"^DLLSendMessage 14 vt=3 ch=(\d+) r=0,0,0 hi=0 vt=20 v=(-?\d+) r=0,0,0$")


def seconds(hms):
    h, m, s = (int(x) for x in hms.split(":"))
    return h * 3600 + m * 60 + s


def value_at(hms):
    """Channel 1 at a model time on the ramp."""
    return min(255, max(0, seconds(hms) - seconds("08:00:00")))


class Lumivo:
    """lumivo --headless in a folder of its own, and what the recording plug-in received."""

    def __init__(self, clock, extra=()):
        self.dir = tempfile.mkdtemp(prefix="lumivo-clock-")
        os.makedirs(os.path.join(self.dir, "plugins"))
        shutil.copy(os.path.join(PLUGINS, "lumivo_test_recording.so"), os.path.join(self.dir, "plugins"))
        with open(os.path.join(self.dir, "anlage.lumivo"), "w", encoding="utf-8") as f:
            f.write(SCHEDULE)
        self.record = os.path.join(self.dir, "record.txt")
        self.log = os.path.join(self.dir, "lumivo.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["LUMIVO_RECORD_FILE"] = self.record
        env["XDG_CONFIG_HOME"] = os.path.join(self.dir, "config")
        argv = [LUMIVO, "--headless", "--allow-working-folder-plugins", "anlage.lumivo", "--connect",
                "Aufzeichnungs-Plugin", "--clock", clock, *extra]
        self.logfile = open(self.log, "wb")
        self.process = subprocess.Popen(argv, cwd=self.dir, env=env, stdout=self.logfile, stderr=subprocess.STDOUT)
        self.offset = 0
        self.values = []  # (arrival in time.monotonic(), value of channel 1), in order
        self.pending = b""

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.logfile.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def text(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def poll(self):
        """Reads what the plug-in got since the last call."""
        try:
            with open(self.record, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        now = time.monotonic()
        self.offset += len(data)
        lines = (self.pending + data).split(b"\n")
        self.pending = lines.pop()
        for line in lines:
            m = SEND.match(line)
            if m and m.group(1) == b"1":
                self.values.append((now, int(m.group(2))))

    def wait_value(self, accept, timeout=10.0, since=0):
        """Waits for a value of channel 1 that accept() takes, arriving after index since;
        returns (arrival, value) or None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.poll()
            for arrival, value in self.values[since:]:
                if accept(value):
                    return arrival, value
            time.sleep(0.001)
        return None

    def watch(self, duration):
        """Reads the record for duration seconds, so each value keeps its arrival time."""
        end = time.monotonic() + duration
        while time.monotonic() < end:
            self.poll()
            time.sleep(0.001)

    def wait_log(self, text, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.text():
                return True
            time.sleep(0.02)
        return False

    def connected(self):
        return self.wait_log("Plugin verbunden: Aufzeichnungs-Plugin")


class ClockChecks:
    """The checks every source runs; a subclass sends its own format through send()."""

    source = None

    def send(self, hms, rate, running):
        raise NotImplementedError

    def follow(self):
        raise NotImplementedError

    def test_values_running_stopped_smooth_and_lag(self):
        lumivo = self.follow()
        self.assertTrue(lumivo.connected(), lumivo.text())
        # Running at real time: the value of the time sent, then one more each second.
        time.sleep(random.uniform(0, 0.08))  # any phase of the output slots
        lumivo.poll()
        mark = len(lumivo.values)
        sent = time.monotonic()
        self.send("08:02:00", 1, True)
        got = lumivo.wait_value(lambda v: v in (120, 121), since=mark)
        self.assertIsNotNone(got, lumivo.text())
        lags = [got[0] - sent]
        self.assertTrue(lumivo.wait_log(f"Modelluhr: {self.source} – läuft, 1:1"), lumivo.text())
        self.assertIsNotNone(lumivo.wait_value(lambda v: v >= 122, timeout=5, since=len(lumivo.values)),
                             "the clock does not run")
        # Stopped: the value of the time sent, and it stays.
        for hms in ("08:03:00", "08:01:30") * 5 + ("08:03:00",):
            time.sleep(random.uniform(0, 0.08))
            lumivo.poll()
            mark = len(lumivo.values)
            sent = time.monotonic()
            self.send(hms, 1, False)
            got = lumivo.wait_value(lambda v: v == value_at(hms), since=mark)
            self.assertIsNotNone(got, f"{hms}: {lumivo.values[-5:]}\n{lumivo.text()}")
            lags.append(got[0] - sent)
        self.assertTrue(lumivo.wait_log(f"Modelluhr: {self.source} – steht"), lumivo.text())
        time.sleep(1.5)
        lumivo.poll()
        self.assertEqual({v for _, v in lumivo.values[mark:] if _ > got[0]}, {value_at("08:03:00")})
        LAGS[type(self).__name__] = lags

        # A small correction back while running at 1:10: made up by standing, never by going back.
        self.send("08:01:00", 10, True)
        self.assertIsNotNone(lumivo.wait_value(lambda v: 60 <= v <= 62, since=len(lumivo.values)))
        lumivo.watch(1.0)  # about 08:01:10
        mark = len(lumivo.values)
        before = lumivo.values[-1][1]
        self.send("08:00:40", 10, True)  # 30 model seconds back
        lumivo.watch(4.5)
        after = [v for _, v in lumivo.values[mark:]]
        self.assertTrue(after, "no values during the correction")
        self.assertGreaterEqual(min(after), before, f"went back from {before}: {after}")
        self.assertEqual(after, sorted(after), f"values went back: {after}")
        # Standing at first: the first second shows at most a step of rounding.
        first = [v for t, v in lumivo.values[mark:] if t < lumivo.values[mark][0] + 1.0]
        self.assertLessEqual(max(first) - before, 1, first)
        # And caught up: 08:00:40 + 4.5 s x 10 is about 08:01:25.
        self.assertLessEqual(abs(after[-1] - 85), 5, after[-10:])


# ---- JMRI: RFC 6455 WebSocket with JMRI's JSON messages -----------------------------------------

WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class JmriServer:
    def __init__(self, port, heartbeat=2000):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(1)
        self.heartbeat = heartbeat
        self.conn = None
        self.received = []  # the client's text messages with their arrival
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        conn, _ = self.listener.accept()
        request = b""
        while b"\r\n\r\n" not in request:
            request += conn.recv(4096)
        lines = request.decode("latin-1").split("\r\n")
        assert lines[0].startswith("GET /json "), lines[0]
        headers = {k.strip().lower(): v.strip() for k, v in (l.split(":", 1) for l in lines[1:] if ":" in l)}
        assert headers.get("upgrade", "").lower() == "websocket"
        accept = base64.b64encode(hashlib.sha1((headers["sec-websocket-key"] + WS_GUID).encode()).digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())
        self.conn = conn
        self.text(json.dumps({"type": "hello", "data": {"JMRI": "5.4", "json": "5.0", "heartbeat": self.heartbeat,
                                                        "railroad": "Testanlage", "node": "test"}}))
        self.ready.set()
        buffer = b""
        while True:
            data = conn.recv(4096)
            if not data:
                return
            buffer += data
            while True:
                frame = self.frame(buffer)
                if frame is None:
                    break
                opcode, payload, used = frame
                buffer = buffer[used:]
                if opcode == 1:
                    message = json.loads(payload)
                    self.received.append((time.monotonic(), message))
                    if message.get("type") == "ping":
                        self.text(json.dumps({"type": "pong"}))
                elif opcode == 8:
                    return

    @staticmethod
    def frame(buffer):
        """A client frame (always masked): opcode, payload, bytes used; None while incomplete."""
        if len(buffer) < 2:
            return None
        opcode, length = buffer[0] & 0x0F, buffer[1] & 0x7F
        at = 2
        if length == 126:
            if len(buffer) < 4:
                return None
            length, at = struct.unpack(">H", buffer[2:4])[0], 4
        elif length == 127:
            if len(buffer) < 10:
                return None
            length, at = struct.unpack(">Q", buffer[2:10])[0], 10
        assert buffer[1] & 0x80, "client frames are masked"
        if len(buffer) < at + 4 + length:
            return None
        mask = buffer[at:at + 4]
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(buffer[at + 4:at + 4 + length]))
        return opcode, payload, at + 4 + length

    def text(self, message):
        data = message.encode()
        header = bytes([0x81, len(data)]) if len(data) < 126 else bytes([0x81, 126]) + struct.pack(">H", len(data))
        self.conn.sendall(header + data)

    def close(self):
        if self.conn:
            self.conn.close()
        self.listener.close()


class Jmri(ClockChecks, unittest.TestCase):
    port = 12090
    source = "JMRI 127.0.0.1:12090"

    def setUp(self):
        self.server = JmriServer(self.port)
        self.lumivo = None

    def tearDown(self):
        if self.lumivo:
            self.lumivo.stop()
        self.server.close()

    def follow(self):
        self.lumivo = Lumivo(f"jmri://127.0.0.1:{self.port}")
        self.assertTrue(self.server.ready.wait(10), self.lumivo.text())
        # The time is asked for after the hello.
        end = time.monotonic() + 5
        while time.monotonic() < end and not any(m == {"type": "time"} for _, m in self.server.received):
            time.sleep(0.01)
        self.assertIn({"type": "time"}, [m for _, m in self.server.received])
        return self.lumivo

    def send(self, hms, rate, running):
        # An instant with an offset: 08:02 in the local time of this computer.
        local = time.localtime()
        stamp = time.mktime((local.tm_year, local.tm_mon, local.tm_mday, *map(int, hms.split(":")), 0, 0, -1))
        instant = time.strftime("%Y-%m-%dT%H:%M:%S.000", time.gmtime(stamp)) + "+00:00"
        self.server.text(json.dumps({"type": "time", "data": {"time": instant, "rate": float(rate),
                                                              "state": 2 if running else 4}}))

    def test_pings_within_the_heartbeat_and_broken_messages_leave_the_clock(self):
        lumivo = self.follow()
        self.assertTrue(lumivo.connected(), lumivo.text())
        self.send("08:02:00", 1, False)
        self.assertIsNotNone(lumivo.wait_value(lambda v: v == 120))
        for broken in ('{"type":"time","data":{"time":"2026-12-16T25:00:00Z","rate":1,"state":2}}',
                       '{"type":"time","data":{"time":"2026-12-16T08:00:00Z","rate":-3,"state":2}}',
                       '{"type":"time","da'):
            self.server.text(broken)
        time.sleep(3.5)
        pings = [t for t, m in self.server.received if m == {"type": "ping"}]
        self.assertGreaterEqual(len(pings), 2, self.server.received)
        self.assertLess(max(b - a for a, b in zip(pings, pings[1:])), 2.0, pings)
        self.assertTrue(lumivo.wait_log("Nachricht verworfen"), lumivo.text())
        lumivo.poll()
        self.assertEqual(lumivo.values[-1][1], 120)
        self.assertEqual(lumivo.process.poll(), None)


# ---- Rocrail: <xmlh><xml size="N" name="clock"/></xmlh> and N bytes -------------------------------

class RocrailServer:
    def __init__(self, port):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(2)
        self.conn = None
        self.connections = 0
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.conn = conn
            self.connections += 1
            self.ready.set()

    def message(self, name, body):
        data = body.encode()
        header = f'<?xml version="1.0" encoding="UTF-8"?><xmlh><xml size="{len(data)}" name="{name}"/></xmlh>'
        self.conn.sendall(header.encode() + data)

    def close(self):
        if self.conn:
            self.conn.close()
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accept
        except OSError:
            pass
        self.listener.close()
        self.thread.join(5)


class Rocrail(unittest.TestCase):
    port = 8061
    source = "Rocrail 127.0.0.1:8061"

    def setUp(self):
        # A port of each test's own: the one before may still be in the kernel's hands.
        self.port = 8061 + sum(map(ord, self.id())) % 30
        self.source = f"Rocrail 127.0.0.1:{self.port}"
        self.server = RocrailServer(self.port)
        self.lumivo = None

    def tearDown(self):
        if self.lumivo:
            self.lumivo.stop()
        self.server.close()

    def follow(self):
        self.lumivo = Lumivo(f"rocrail://127.0.0.1:{self.port}")
        self.assertTrue(self.server.ready.wait(10), self.lumivo.text())
        return self.lumivo

    def send(self, hms, rate, running):
        h, m, _ = (int(x) for x in hms.split(":"))
        cmd = "go" if running else "freeze"
        # Other traffic around it is passed over.
        self.server.message("lc", '<lc id="V200" V="0"/>')
        self.server.message("clock", f'<clock divider="{int(rate)}" hour="{h}" minute="{m}" wday="3" cmd="{cmd}"/>')

    # Rocrail's clock has whole minutes only: the checks use the ramp at minutes.
    def test_minutes_running_stopped_and_lag(self):
        lumivo = self.follow()
        self.assertTrue(lumivo.connected(), lumivo.text())
        lags = []
        # 08:02 stopped (120), 08:01 stopped (60), then running at 1:30 from 08:01.
        for hms, value in (("08:02:00", 120), ("08:01:00", 60)) * 6:
            time.sleep(random.uniform(0, 0.08))
            lumivo.poll()
            mark = len(lumivo.values)
            sent = time.monotonic()
            self.send(hms, 4, False)
            got = lumivo.wait_value(lambda v: v == value, since=mark)
            self.assertIsNotNone(got, f"{hms}: {lumivo.values[-5:]}\n{lumivo.text()}")
            lags.append(got[0] - sent)
        self.assertTrue(lumivo.wait_log(f"Modelluhr: {self.source} – steht"), lumivo.text())
        time.sleep(1.0)
        lumivo.poll()
        self.assertEqual(lumivo.values[-1][1], 60)
        LAGS["Rocrail"] = lags
        self.send("08:01:00", 30, True)
        self.assertTrue(lumivo.wait_log(f"Modelluhr: {self.source} – läuft, 1:30"), lumivo.text())
        got = lumivo.wait_value(lambda v: v >= 80, timeout=5, since=len(lumivo.values))
        self.assertIsNotNone(got, "the clock does not run")
        # A broken clock and a frame whose size is wrong are logged; the clock runs on.
        self.server.message("clock", '<clock divider="4" hour="25" minute="0" cmd="go"/>')
        self.server.conn.sendall(b'<xmlh><xml size="zwei" name="clock"/></xmlh><clock hour="1" minute="1" divider="1"/>')
        self.assertTrue(lumivo.wait_log("Nachricht verworfen"), lumivo.text())
        got2 = lumivo.wait_value(lambda v: v >= got[1] + 10, timeout=5, since=len(lumivo.values))
        self.assertIsNotNone(got2, lumivo.text())

    def test_a_lost_server_is_said_and_tried_again(self):
        lumivo = self.follow()
        self.assertTrue(lumivo.connected(), lumivo.text())
        self.send("08:02:00", 1, True)
        self.assertTrue(lumivo.wait_log("läuft, 1:1"), lumivo.text())
        self.server.conn.close()
        self.assertTrue(lumivo.wait_log(f"Modelluhr: {self.source} – getrennt, läuft weiter mit 1:1"), lumivo.text())
        # It runs on at the last rate, and comes back within the back-off.
        start = lumivo.values[-1][1] if lumivo.values else 120
        self.assertIsNotNone(lumivo.wait_value(lambda v: v >= start + 2, timeout=5, since=len(lumivo.values)))
        end = time.monotonic() + 12
        while time.monotonic() < end and self.server.connections < 2:
            time.sleep(0.05)
        self.assertGreaterEqual(self.server.connections, 2, lumivo.text())
        self.send("08:03:00", 1, False)
        self.assertIsNotNone(lumivo.wait_value(lambda v: v == 180, since=len(lumivo.values)), lumivo.text())


# ---- MRclock: UDP datagrams of key=value lines ------------------------------------------------------

class Mrclock(ClockChecks, unittest.TestCase):
    port = 2000
    source = "MRclock"

    def setUp(self):
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.lumivo = None

    def tearDown(self):
        if self.lumivo:
            self.lumivo.stop()
        self.sender.close()

    def follow(self):
        self.lumivo = Lumivo("mrclock")
        # Only lo is up: there is no route for the group, and Lumivo listens on all the same.
        self.assertTrue(self.lumivo.wait_log("Beitritt zur Gruppe 239.50.50.20 fehlgeschlagen"), self.lumivo.text())
        return self.lumivo

    def send(self, hms, rate, running):
        datagram = (f"fastclock\r\nversion=2\r\nname=Testanlage\r\nclocktype=fastclock\r\n"
                    f"active={'yes' if running else 'no'}\r\nspeed={rate}\r\nclock={hms}\r\nweekday=Mi\r\n")
        self.sender.sendto(datagram.encode(), ("127.0.0.1", self.port))


# ---- MQTT: Debian's mosquitto and a minimal MQTT 3.1.1 publisher ----------------------------------

def mqtt_string(text):
    data = text.encode()
    return struct.pack(">H", len(data)) + data


def mqtt_packet(kind, body):
    length, encoded = len(body), b""
    while True:
        byte, length = length % 128, length // 128
        encoded += bytes([byte | (0x80 if length else 0)])
        if not length:
            return bytes([kind]) + encoded + body


class MqttPublisher:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        # CONNECT: protocol MQTT level 4, clean session, keep-alive 60 s.
        self.sock.sendall(mqtt_packet(0x10, mqtt_string("MQTT") + bytes([4, 0x02]) + struct.pack(">H", 60) +
                                      mqtt_string("uhr-test")))
        connack = self.sock.recv(4)
        assert connack[:2] == b"\x20\x02" and connack[3] == 0, connack

    def publish(self, topic, payload, retain=False):
        self.sock.sendall(mqtt_packet(0x30 | (1 if retain else 0), mqtt_string(topic) + payload.encode()))

    def close(self):
        self.sock.sendall(mqtt_packet(0xE0, b""))
        self.sock.close()


class Mqtt(ClockChecks, unittest.TestCase):
    port = 1893
    topic = "anlage/uhr"
    shared = False

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lumivo-mosquitto-")
        config = os.path.join(self.dir, "mosquitto.conf")
        with open(config, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\npersistence false\nallow_anonymous true\n"
                    "log_dest stderr\nlog_type all\n" + ("user root\n" if os.getuid() == 0 else ""))
        self.brokerlog = open(os.path.join(self.dir, "mosquitto.log"), "wb")
        self.broker = subprocess.Popen(["mosquitto", "-c", config], stderr=self.brokerlog, stdout=self.brokerlog)
        end = time.monotonic() + 10
        while True:
            try:
                self.publisher = MqttPublisher(self.port)
                break
            except OSError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.05)
        self.lumivo = None
        self.source = f"MQTT 127.0.0.1:{self.port}/{self.topic}"

    def tearDown(self):
        if self.lumivo:
            self.lumivo.stop()
        self.publisher.close()
        self.broker.terminate()
        self.broker.wait(10)
        self.brokerlog.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def follow(self):
        extra = ["--mqtt", f"127.0.0.1:{self.port}", "--mqtt-topic", "lumivo"] if self.shared else []
        self.lumivo = Lumivo(f"mqtt://127.0.0.1:{self.port}/{self.topic}", extra)
        self.assertTrue(self.lumivo.wait_log(f"Modelluhr {self.source}: " +
                                             ("über die MQTT-Verbindung" if self.shared else "verbunden")),
                        self.lumivo.text())
        # The subscription is made once the broker took the login: wait for it in the broker's log.
        end = time.monotonic() + 10
        while time.monotonic() < end and f"\t{self.topic} (QoS 0)" not in self.broker_log():
            time.sleep(0.02)
        self.assertIn(f"\t{self.topic} (QoS 0)", self.broker_log())
        return self.lumivo

    def broker_log(self):
        with open(os.path.join(self.dir, "mosquitto.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def send(self, hms, rate, running):
        self.publisher.publish(self.topic, json.dumps({"time": hms, "rate": rate, "running": running}))

    def test_rocrail_element_and_broken_payloads(self):
        lumivo = self.follow()
        self.assertTrue(lumivo.connected(), lumivo.text())
        self.publisher.publish(self.topic, '<clock divider="4" hour="8" minute="2" cmd="freeze"/>')
        self.assertIsNotNone(lumivo.wait_value(lambda v: v == 120), lumivo.text() + self.broker_log())
        self.publisher.publish(self.topic, '{"time":"25:00","rate":1,"running":true}')
        self.publisher.publish(self.topic, "x" * 100000)
        self.assertTrue(lumivo.wait_log("Nachricht verworfen"), lumivo.text())
        lumivo.watch(0.5)
        self.assertEqual(lumivo.values[-1][1], 120)
        self.assertTrue(lumivo.wait_log(f"Modelluhr: {self.source} – steht"), lumivo.text())
        # One connection from Lumivo to the broker (and one of the publisher).
        connections = self.broker_log().count("New client connected")
        self.assertEqual(connections, 2, self.broker_log())


class MqttShared(Mqtt):
    """The clock topic on the connection of Lumivo's own MQTT link (--mqtt, same broker)."""

    port = 1894
    shared = True


if __name__ == "__main__":
    program = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2)
    for name, lags in sorted(LAGS.items()):
        ms = sorted(1000 * x for x in lags)
        print(f"lag {name}: message to plug-in value, median {statistics.median(ms):.1f} ms, "
              f"max {ms[-1]:.1f} ms over {len(ms)} messages")
    result = program.result
    skipped = len(result.skipped)
    print(f"{result.testsRun - len(result.failures) - len(result.errors) - skipped} passed, "
          f"{len(result.failures) + len(result.errors)} failed")
    sys.exit(0 if result.wasSuccessful() else 1)
