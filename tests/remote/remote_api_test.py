#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The remote API of the real program (lumivo --headless with the recording plug-in) through a
# real HTTP client on 127.0.0.1, inside a network namespace of its own (netns_run.sh). The
# plug-in's record shows what reached the lamps. Run: remote_api_test.py LUMIVO TESTPLUGIN_DIR
import http.client
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = TESTPLUGINS = None
PIN = "4711"
PORT = 18080

# The built-in day on channels 1, 2, 3 and street lamps on 4, 5, 6 (off from 06:00 to 19:30).
SCHEDULE = """{
  "format": "lumivo-schedule", "version": 1,
  "entries": [
    { "name": "Nacht", "start": "00:00", "fadein": "00:00", "color": "#00007F" },
    { "name": "Tag", "start": "07:30", "fadein": "00:30", "color": "#FFFFFF" },
    { "name": "Abend", "start": "20:00", "fadein": "00:00", "color": "#00007F" },
    { "name": "Laternen", "start": "00:00", "fadein": "00:00", "color": "#FFC060", "channels": [4, 5, 6] },
    { "name": "Laternen aus", "start": "06:00", "fadein": "00:15", "color": "#000000", "channels": [4, 5, 6] },
    { "name": "Laternen an", "start": "19:30", "fadein": "00:15", "color": "#FFC060", "channels": [4, 5, 6] }
  ],
  "speed": 10, "plugin": "Aufzeichnungs-Plugin", "autostart": false
}
"""

SEND = re.compile(r"^DLLSendMessage 14 vt=3 ch=(-?\d+) r=0,0,0 hi=0 vt=20 v=(-?\d+) r=0,0,0$")


def wait_until(pred, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


class Lumivo:
    """The real program in a folder of its own, with the recording plug-in beside it."""

    def __init__(self, extra, pin=PIN, config=None):
        self.dir = tempfile.mkdtemp(prefix="lumivo-remote-")
        os.makedirs(os.path.join(self.dir, "plugins"))
        shutil.copy(os.path.join(TESTPLUGINS, "lumivo_test_recording.so"), os.path.join(self.dir, "plugins"))
        with open(os.path.join(self.dir, "anlage.lumivo"), "w", encoding="utf-8") as f:
            f.write(SCHEDULE)
        self.config = config or os.path.join(self.dir, "config")
        self.record = os.path.join(self.dir, "record.txt")
        self.log = os.path.join(self.dir, "lumivo.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(XDG_CONFIG_HOME=self.config, LUMIVO_RECORD_FILE=self.record)
        argv = [PROGRAM, "--headless", "--allow-working-folder-plugins", "anlage.lumivo", "--connect",
                "Aufzeichnungs-Plugin"] + extra
        if pin:
            argv += ["--remote-pin", pin]
        self.logfile = open(self.log, "w")
        self.process = subprocess.Popen(argv, cwd=self.dir, env=env, stdout=subprocess.DEVNULL, stderr=self.logfile)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
        self.logfile.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def text(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def values(self):
        """The last value each channel received and the number of messages."""
        values, count = {}, 0
        try:
            with open(self.record, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = SEND.match(line.strip())
                    if m:
                        values[int(m.group(1))] = int(m.group(2))
                        count += 1
        except FileNotFoundError:
            pass
        return values, count


def request(method, path, body=None, headers=None, pin=PIN, host="127.0.0.1", port=PORT, raw=None):
    """One request on a fresh connection: (status, headers, parsed JSON or text)."""
    connection = http.client.HTTPConnection(host, port, timeout=10)
    h = dict(headers or {})
    if pin is not None:
        h["Authorization"] = "Bearer " + pin
    data = raw if raw is not None else (json.dumps(body) if body is not None else None)
    connection.request(method, path, body=data, headers=h)
    response = connection.getresponse()
    text = response.read().decode("utf-8")
    connection.close()
    ctype = response.getheader("Content-Type", "")
    payload = json.loads(text) if ctype.startswith("application/json") and text else text
    return response.status, response, payload


def state():
    status, _, doc = request("GET", "/api/state")
    assert status == 200, (status, doc)
    return doc


def read_events(count, path="/api/events", headers=None, timeout=10):
    """The first count SSE events of a stream as (event, data) pairs."""
    s = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
    h = {"Host": "127.0.0.1:%d" % PORT, "Authorization": "Bearer " + PIN}
    h.update(headers or {})
    s.sendall(("GET %s HTTP/1.1\r\n" % path + "".join("%s: %s\r\n" % kv for kv in h.items()) + "\r\n").encode())
    buffer, events = b"", []
    end = time.monotonic() + timeout
    while len(events) < count and time.monotonic() < end:
        chunk = s.recv(4096)
        if not chunk:
            break
        buffer += chunk
        for block in re.findall(rb"event: (\w+)\r?\ndata: ([^\r\n]*)\r?\n\r?\n", buffer)[len(events):]:
            events.append((block[0].decode(), block[1].decode()))
    head = buffer.split(b"\r\n\r\n", 1)[0].decode()
    s.close()
    return head, events[:count]


class RemoteApi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lumivo = Lumivo(["--remote", str(PORT), "--time", "12:00", "--speed", "100"])
        ok = wait_until(lambda: "Fernbedienung unter" in cls.lumivo.text(), 15)
        assert ok, cls.lumivo.text()

    @classmethod
    def tearDownClass(cls):
        cls.lumivo.stop()

    def setUp(self):
        request("POST", "/api/stop")
        request("PUT", "/api/speed", {"speed": 100})
        request("PUT", "/api/time", {"time": "12:00"})

    def test_every_endpoint(self):
        # The page: German, with everything inline, nothing from elsewhere.
        status, response, page = request("GET", "/", pin=None)
        self.assertEqual(status, 200)
        self.assertEqual(response.getheader("Content-Type"), "text/html; charset=utf-8")
        self.assertIn('lang="de"', page)
        self.assertIn("Verbindung verloren", page)
        self.assertNotRegex(page, r"(src|href)=\"(https?:)?//")
        self.assertIn("default-src 'none'", response.getheader("Content-Security-Policy"))
        self.assertEqual(request("GET", "/index.html", pin=None)[0], 200)

        doc = state()
        self.assertEqual(set(doc), {"time", "speed", "running", "entry", "groups", "output"})
        self.assertEqual(doc["speed"], 100)
        self.assertFalse(doc["running"])
        self.assertEqual(doc["entry"], "Tag")
        self.assertEqual([g["channels"] for g in doc["groups"]], [[1, 2, 3], [4, 5, 6]])
        self.assertEqual(doc["output"], {"plugin": "Aufzeichnungs-Plugin", "connected": True,
                                         "status": doc["output"]["status"]})

        status, _, day = request("GET", "/api/day")
        self.assertEqual(status, 200)
        self.assertEqual(day["steps"], 96)
        self.assertEqual([len(g["colors"]) for g in day["groups"]], [96, 96])
        self.assertEqual(day["groups"][0]["colors"][48], "#FFFFFF")   # 12:00 day
        self.assertEqual(day["groups"][1]["colors"][48], "#000000")   # lamps off at noon
        self.assertEqual(day["groups"][1]["colors"][90], "#FFC060")   # 22:30 lamps on

        status, _, entries = request("GET", "/api/entries")
        self.assertEqual(status, 200)
        self.assertEqual([e["start"] for e in entries["entries"]],
                         ["00:00:00", "00:00:00", "06:00:00", "07:30:00", "19:30:00", "20:00:00"])
        self.assertEqual(entries["entries"][3]["name"], "Tag")

        status, _, doc = request("POST", "/api/start")
        self.assertEqual((status, doc["running"]), (200, True))
        self.assertTrue(state()["running"])
        status, _, doc = request("POST", "/api/stop")
        self.assertEqual((status, doc["running"]), (200, False))

        status, _, doc = request("PUT", "/api/speed", {"speed": 250})
        self.assertEqual((status, doc["speed"]), (200, 250))
        status, _, doc = request("PUT", "/api/time", {"time": "22:30"})
        self.assertEqual((status, doc["time"]), (200, "22:30:00"))
        self.assertEqual(state()["entry"], "Abend")
        # The lamps follow: the sky dark blue, the street lamps on.
        expect = {1: 0, 2: 0, 3: 127, 4: 255, 5: 192, 6: 96}
        self.assertTrue(wait_until(lambda: all(self.lumivo.values()[0].get(c) == v for c, v in expect.items())),
                        self.lumivo.values()[0])
        status, _, doc = request("PUT", "/api/time", {"time": "12:00:30"})
        self.assertEqual((status, doc["time"]), (200, "12:00:30"))
        expect = {1: 255, 2: 255, 3: 255, 4: 0, 5: 0, 6: 0}
        self.assertTrue(wait_until(lambda: all(self.lumivo.values()[0].get(c) == v for c, v in expect.items())),
                        self.lumivo.values()[0])
        self.assertEqual(wait_until(lambda: state()["groups"][0]["color"] == "#FFFFFF" and state()), state())

        # The event stream: the whole state at once, then on every change and at least four
        # times a second while the clock runs.
        request("PUT", "/api/speed", {"speed": 1000})
        request("POST", "/api/start")
        started = time.monotonic()
        head, events = read_events(10)
        elapsed = time.monotonic() - started
        self.assertIn("Content-Type: text/event-stream", head)
        kinds = [e[0] for e in events]
        self.assertEqual(kinds[0], "schedule")
        self.assertEqual(kinds.count("state"), 9)
        times = [json.loads(d)["time"] for k, d in events if k == "state"]
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[-1], times[0])
        self.assertLess(elapsed, 9 / 4 + 0.5)
        request("POST", "/api/stop")

    def test_bad_inputs_change_nothing(self):
        request("PUT", "/api/time", {"time": "09:15"})
        request("PUT", "/api/speed", {"speed": 300})
        before = state()
        big = json.dumps({"time": "10:00", "padding": "x" * 2000})
        cases = [
            # method, path, raw body, status, words of the error
            ("PUT", "/api/time", '{"time":"24:00"}', 400, "„time“"),
            ("PUT", "/api/time", '{"time":"12:60"}', 400, "„time“"),
            ("PUT", "/api/time", '{"time":"7:30"}', 400, "„time“"),
            ("PUT", "/api/time", '{"time":"12:00:60"}', 400, "„time“"),
            ("PUT", "/api/time", '{"time":"-1:00"}', 400, "„time“"),
            ("PUT", "/api/time", '{"time":1200}', 400, "„time“"),
            ("PUT", "/api/time", '{"time":null}', 400, "„time“"),
            ("PUT", "/api/time", '{"zeit":"12:00"}', 400, "„time“ fehlt"),
            ("PUT", "/api/speed", '{"speed":9}', 400, "„speed“"),
            ("PUT", "/api/speed", '{"speed":10001}', 400, "„speed“"),
            ("PUT", "/api/speed", '{"speed":"100"}', 400, "„speed“"),
            ("PUT", "/api/speed", '{"speed":100.5}', 400, "„speed“"),
            ("PUT", "/api/speed", '{"speed":true}', 400, "„speed“"),
            ("PUT", "/api/speed", '{"speed":-100}', 400, "„speed“"),
            ("PUT", "/api/speed", '{"speed":1e3}', 400, "„speed“"),
            ("PUT", "/api/speed", '{}', 400, "„speed“ fehlt"),
            ("PUT", "/api/speed", 'nicht json', 400, "kein JSON"),
            ("PUT", "/api/speed", '[100]', 400, "kein JSON-Objekt"),
            ("PUT", "/api/time", '', 400, "kein JSON"),
            ("PUT", "/api/time", '{"time":"12:00"', 400, "kein JSON"),
            ("PUT", "/api/time", '"12:00"', 400, "kein JSON-Objekt"),
            ("PUT", "/api/time", big, 413, "1024 Bytes"),
            ("DELETE", "/api/state", None, 405, "nur GET"),
            ("GET", "/api/start", None, 405, "nur POST"),
            ("POST", "/api/time", '{"time":"10:00"}', 405, "nur PUT"),
            ("PUT", "/api/start", None, 405, "nur POST"),
            ("GET", "/../api/state", None, 404, "gibt es nicht"),
            ("GET", "/api/../api/state", None, 404, "gibt es nicht"),
            ("GET", "/%2e%2e/etc/passwd", None, 404, "gibt es nicht"),
            ("GET", "/api/state/", None, 404, "gibt es nicht"),
            ("GET", "/API/STATE", None, 404, "gibt es nicht"),
            ("GET", "/remote.html", None, 404, "gibt es nicht"),
        ]
        for method, path, raw, code, words in cases:
            with self.subTest(method=method, path=path, body=(raw or "")[:40]):
                status, _, doc = request(method, path, raw=raw)
                self.assertEqual(status, code)
                self.assertIsInstance(doc, dict)
                self.assertIn(words, doc["error"])
        after = state()
        self.assertEqual((after["time"], after["speed"], after["running"]),
                         (before["time"], before["speed"], before["running"]))

    def test_slow_clients_stall_neither_the_tick_nor_others(self):
        request("PUT", "/api/speed", {"speed": 1000})
        # In the morning's fade, so the plug-in keeps receiving changed values (with more than
        # three channels only changed ones are sent).
        request("PUT", "/api/time", {"time": "07:30"})
        request("POST", "/api/start")
        slow = []
        for part in (b"GET /api/sta",  # headers never finished
                     b"PUT /api/time HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + PIN.encode() +
                     b"\r\nContent-Length: 100\r\n\r\n{\"time\":"):  # body never finished
            for _ in range(4):
                s = socket.create_connection(("127.0.0.1", PORT), timeout=30)
                s.sendall(part)
                slow.append(s)
        _, messages = self.lumivo.values()
        first = state()["time"]
        for _ in range(5):  # others are served at once meanwhile
            started = time.monotonic()
            self.assertEqual(request("GET", "/api/state")[0], 200)
            self.assertLess(time.monotonic() - started, 1.0)
            time.sleep(0.2)
        self.assertGreater(state()["time"], first)
        self.assertGreater(self.lumivo.values()[1], messages)  # the ticks go on reaching the plug-in
        # The idle ones are closed after the documented 10 s.
        started = time.monotonic()
        for s in slow:
            while s.recv(4096):
                pass
            s.close()
        self.assertLess(time.monotonic() - started, 15)
        request("POST", "/api/stop")

    def test_origin_of_another_page_is_refused(self):
        own = "http://127.0.0.1:%d" % PORT
        cases = [
            ({"Origin": "http://127.0.0.1:1"}, 403),
            ({"Origin": "null"}, 403),
            ({"Origin": "https://127.0.0.1:%d" % PORT}, 403),
            ({"Sec-Fetch-Site": "cross-site"}, 403),
            ({"Origin": own}, 200),
            ({"Origin": own, "Sec-Fetch-Site": "same-origin"}, 200),
            ({}, 200),
        ]
        for headers, code in cases:
            with self.subTest(headers=headers):
                request("POST", "/api/stop")
                status, _, doc = request("POST", "/api/start", headers=headers)
                self.assertEqual(status, code)
                self.assertEqual(state()["running"], code == 200)
                if code == 403:
                    self.assertIn("fremden Seite", doc["error"])
        # Reading is no change: a page elsewhere still cannot read without the PIN.
        self.assertEqual(request("GET", "/api/state", headers={"Origin": "http://127.0.0.1:1"})[0], 200)
        self.assertEqual(request("GET", "/api/state", headers={"Origin": "http://127.0.0.1:1"}, pin=None)[0], 401)

    def test_session_cookie(self):
        status, response, doc = request("POST", "/api/login", {"pin": PIN}, pin=None)
        self.assertEqual(status, 200)
        cookie = response.getheader("Set-Cookie")
        self.assertRegex(cookie, r"^lumivo_session=[0-9a-f]{32}\.[0-9a-f]{64}; ")
        for flag in ("HttpOnly", "SameSite=Strict", "Path=/"):
            self.assertIn(flag, cookie)
        self.assertNotIn(PIN, cookie)
        session = cookie.split(";")[0]
        self.assertEqual(request("GET", "/api/state", headers={"Cookie": session}, pin=None)[0], 200)
        self.assertEqual(request("POST", "/api/start", headers={"Cookie": session}, pin=None)[0], 200)
        self.assertEqual(request("GET", "/api/state", headers={"Cookie": session[:-1] + ("1" if session[-1] == "0" else "0")}, pin=None)[0],
                         401)
        self.assertEqual(request("GET", "/api/state", pin=None)[0], 401)
        self.assertEqual(request("GET", "/api/state", pin="4712")[0], 401)
        # No secret in the log but the one line at the start.
        self.assertEqual(self.lumivo.text().count(PIN), 1)
        self.assertNotIn(session.split("=")[1], self.lumivo.text())


class Lockout(unittest.TestCase):
    def test_ten_wrong_pins_lock_the_address_for_60_s(self):
        lumivo = Lumivo(["--remote", str(PORT)])
        try:
            self.assertTrue(wait_until(lambda: "Fernbedienung unter" in lumivo.text(), 15), lumivo.text())
            for i in range(9):
                self.assertEqual(request("GET", "/api/state", pin="000%d" % i)[0], 401)
            self.assertEqual(request("POST", "/api/login", {"pin": "9999"}, pin=None)[0], 401)  # the 10th
            started = time.monotonic()
            for method, path, body, pin in (("GET", "/api/state", None, PIN), ("POST", "/api/login", {"pin": PIN}, None),
                                            ("POST", "/api/start", None, PIN)):
                status, response, doc = request(method, path, body, pin=pin)
                self.assertEqual(status, 429, path)
                self.assertEqual(response.getheader("Retry-After"), "60")
                self.assertIn("60 Sekunden warten", doc["error"])
            # Another address is not locked out (::1: given only a port, Lumivo listens on IPv6 too).
            self.assertEqual(request("GET", "/api/state", host="::1")[0], 200)
            # After the wait, the right PIN works again.
            time.sleep(max(0.0, 60.5 - (time.monotonic() - started)))
            self.assertEqual(request("GET", "/api/state")[0], 200)
            self.assertIn("10 falsche PINs von 127.0.0.1", lumivo.text())
        finally:
            lumivo.stop()


class PortInUse(unittest.TestCase):
    def test_headless_player_ends_with_status_1(self):
        other = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        other.bind(("::", PORT))
        other.listen()
        lumivo = Lumivo(["--remote", str(PORT)])
        try:
            self.assertEqual(lumivo.process.wait(15), 1)
            self.assertIn("kann nicht auf Port %d (alle Adressen) lauschen" % PORT, lumivo.text())
            self.assertIn("beendet mit Fehlern", lumivo.text())
        finally:
            lumivo.stop()
            other.close()


class MadePin(unittest.TestCase):
    def test_random_pin_made_once_kept_0600_and_logged_once(self):
        config = tempfile.mkdtemp(prefix="lumivo-remote-config-")
        try:
            pins, sessions = [], []
            for _ in range(2):
                lumivo = Lumivo(["--remote", "127.0.0.1:%d" % PORT], pin=None, config=config)
                try:
                    self.assertTrue(wait_until(lambda: "Fernbedienung unter http://127.0.0.1:%d/" % PORT
                                               in lumivo.text(), 15), lumivo.text())
                    path = os.path.join(config, "lumivo", "remote.ini")
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                    with open(path, encoding="utf-8") as f:
                        pin = re.search(r"^pin=(\d+)$", f.read(), re.M).group(1)
                    self.assertEqual(len(pin), 6)
                    self.assertEqual(request("GET", "/api/state", pin=pin)[0], 200)
                    self.assertEqual(request("GET", "/api/state", pin=pin + "0")[0], 401)
                    self.assertEqual(lumivo.text().count(pin), 1)
                    self.assertIn("PIN " + pin, lumivo.text())
                    pins.append(pin)
                    # A session from before the restart still holds (the phone need not log in again).
                    for session in sessions:
                        self.assertEqual(request("GET", "/api/state", headers={"Cookie": session}, pin=None)[0], 200)
                    cookie = request("POST", "/api/login", {"pin": pin}, pin=None)[1].getheader("Set-Cookie")
                    sessions.append(cookie.split(";")[0])
                finally:
                    lumivo.stop()
            self.assertEqual(pins[0], pins[1])
            # A new PIN ends every session.
            lumivo = Lumivo(["--remote", "127.0.0.1:%d" % PORT], pin="98765", config=config)
            try:
                self.assertTrue(wait_until(lambda: "Fernbedienung unter" in lumivo.text(), 15), lumivo.text())
                self.assertEqual(request("GET", "/api/state", headers={"Cookie": sessions[0]}, pin=None)[0], 401)
                self.assertEqual(request("GET", "/api/state", pin="98765")[0], 200)
            finally:
                lumivo.stop()
        finally:
            shutil.rmtree(config, ignore_errors=True)


if __name__ == "__main__":
    PROGRAM, TESTPLUGINS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
