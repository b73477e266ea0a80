#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The remote page in Debian's chromium, headless, driven through chromium-driver by
# python3-selenium, against the real program with the recording plug-in, all on lo in a
# network namespace of its own (netns_run.sh). With LUMIVO_SCREENSHOT_DIR set, it saves the
# page at phone size (390x844) there.
# Run: remote_page_test.py LUMIVO TESTPLUGIN_DIR
import json
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import remote_api_test as api  # noqa: E402  the program's start and the record's reading

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

URL = "http://127.0.0.1:%d/" % api.PORT


class RemotePage(unittest.TestCase):
    def setUp(self):
        self.config = tempfile.mkdtemp(prefix="lumivo-page-config-")
        self.lumivo = api.Lumivo(["--remote", str(api.PORT), "--time", "12:00", "--speed", "1000", "--start"],
                                 config=self.config)
        self.assertTrue(api.wait_until(lambda: "Fernbedienung unter" in self.lumivo.text(), 15), self.lumivo.text())
        self.profile = tempfile.mkdtemp(prefix="lumivo-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-dev-shm-usage", "--lang=de-DE", "--window-size=390,844", "--user-data-dir=" + self.profile):
            options.add_argument(argument)
        self.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.wait = WebDriverWait(self.browser, 30)

    def tearDown(self):
        self.browser.quit()
        self.lumivo.stop()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.config, ignore_errors=True)

    def text(self, element_id):
        return self.browser.find_element(By.ID, element_id).text

    def shown(self, element_id):
        return self.browser.find_element(By.ID, element_id).is_displayed()

    def until(self, pred, message=""):
        return self.wait.until(lambda _: pred(), message)

    def values_follow(self, expect):
        return api.wait_until(lambda: all(self.lumivo.values()[0].get(c) == v for c, v in expect.items()), 10)

    def test_pin_live_state_commands_and_reconnect(self):
        b = self.browser
        b.get(URL)
        self.until(lambda: self.shown("pin"), "PIN field")
        self.assertFalse(self.shown("live"))
        # A wrong PIN is told in German; the right one opens the page.
        b.find_element(By.ID, "pin").send_keys("0000")
        b.find_element(By.ID, "loginbutton").click()
        self.until(lambda: "falsche PIN" in self.text("loginmessage"), "wrong PIN message")
        b.find_element(By.ID, "pin").send_keys(api.PIN)
        b.find_element(By.ID, "loginbutton").click()
        self.until(lambda: self.shown("live"), "live view")
        self.assertFalse(self.shown("login"))

        # Live: the time advances, the groups and the day strip are drawn.
        # At x1000 the model passes an hour every 3.6 s, so a slow login may arrive at any hour.
        first = self.until(lambda: self.text("time") if re.fullmatch(r"\d\d:\d\d:\d\d", self.text("time")) else None,
                           "time shown")
        self.until(lambda: self.text("time") != first, "time advances")
        self.assertEqual(self.text("running"), "läuft")
        self.assertEqual(self.text("speed"), "x1000")
        self.until(lambda: len(b.find_elements(By.CSS_SELECTOR, "#swatches .swatch")) == 2, "two swatches")
        self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, "#strip .band")), 2)
        self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, "#strip .band i")), 2 * 96)
        self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, "#entries li")), 6)

        # Stop and Start change the player's state, and the page shows it.
        b.find_element(By.ID, "stop").click()
        self.until(lambda: self.text("running") == "steht", "stopped on the page")
        self.assertFalse(api.state()["running"])
        stopped = self.text("time")
        time.sleep(0.5)
        self.assertEqual(self.text("time"), stopped)
        b.find_element(By.ID, "start").click()
        self.until(lambda: self.text("running") == "läuft", "running on the page")
        self.assertTrue(api.state()["running"])
        b.find_element(By.ID, "stop").click()
        self.until(lambda: self.text("running") == "steht")

        # A time set on the page: the plug-in's values follow (dark blue sky, street lamps on).
        b.execute_script("document.getElementById('newtime').value = '22:30';")
        b.find_element(By.ID, "settime").click()
        self.until(lambda: self.text("time") == "22:30:00", "time set")
        self.assertTrue(self.values_follow({1: 0, 2: 0, 3: 127, 4: 255, 5: 192, 6: 96}), self.lumivo.values()[0])
        self.until(lambda: self.text("entry") == "Abend")
        swatches = b.find_elements(By.CSS_SELECTOR, "#swatches .swatch span")
        self.until(lambda: swatches[1].get_attribute("title") == "#FFC060", "lamp swatch follows")

        # Jumping to an entry's start.
        jump = b.find_element(By.CSS_SELECTOR, "#entries li:nth-child(4) button")
        self.assertEqual(jump.get_attribute("aria-label"), "Zu Tag um 07:30 springen")
        jump.click()
        self.until(lambda: self.text("time") == "07:30:00", "jumped to Tag")
        self.assertEqual(api.state()["time"], "07:30:00")

        # A speed out of range is refused in German, and nothing changes.
        field = b.find_element(By.ID, "newspeed")
        field.clear()
        field.send_keys("5")
        b.find_element(By.ID, "setspeed").click()
        self.until(lambda: "„speed“" in self.text("message"), "speed refused")
        self.assertEqual(api.state()["speed"], 1000)
        field.clear()
        field.send_keys("250")
        b.find_element(By.ID, "setspeed").click()
        self.until(lambda: self.text("speed") == "x250", "speed set")
        self.assertEqual(self.text("message"), "")

        directory = os.environ.get("LUMIVO_SCREENSHOT_DIR")
        if directory:
            b.find_element(By.ID, "start").click()
            self.until(lambda: self.text("running") == "läuft")
            b.set_window_size(390, 844)
            b.execute_script("window.scrollTo(0, 0)")
            width, height = b.execute_script("return [window.innerWidth, window.innerHeight]")
            b.set_window_size(390 + 390 - width, 844 + 844 - height)
            b.save_screenshot(os.path.join(directory, "remote-page.png"))

        # The player goes away: the page says so; it comes back: the page recovers by itself,
        # still logged in.
        self.lumivo.stop()
        self.until(lambda: self.shown("lost") and "Verbindung verloren" in self.text("lost"), "lost shown")
        self.assertIn("Verbindung verloren", self.text("conn"))
        self.lumivo = api.Lumivo(["--remote", str(api.PORT), "--time", "18:00"], config=self.config)
        self.until(lambda: not self.shown("lost"), "recovered")
        self.until(lambda: self.text("time") == "18:00:00", "state of the new player")
        self.assertTrue(self.shown("live"))
        self.assertFalse(self.shown("login"))
        self.assertEqual(self.text("conn"), "verbunden")


if __name__ == "__main__":
    api.PROGRAM, api.TESTPLUGINS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
