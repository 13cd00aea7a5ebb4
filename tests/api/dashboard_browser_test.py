#!/usr/bin/python3
"""The fleet dashboard in a real browser, as an operator opens it.

A station with two simulated scales (steelyard-sim, its replies slowed so a
download takes a few seconds) is served by `steelyard-cli serve`; headless
Chromium opens GET /, is given a token once, finds both scales, and follows a
download started through the API until it is done, its progress bar having
moved on the way.

Usage: dashboard_browser_test.py BUILD_DIR
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"
CLI = os.path.join(BUILD, "src", "cli", "steelyard-cli")
SIM = os.path.join(BUILD, "src", "sim", "steelyard-sim")
ADDRESSES = ["127.0.42.1", "127.0.42.2"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Dashboard(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="sy-dashboard-")
        self.addCleanup(shutil.rmtree, self.home, True)
        port = free_port()
        self.sim = subprocess.Popen(
            [SIM, "--listen", ",".join(ADDRESSES), "--port", str(port), "--root", os.path.join(self.home, "sim"),
             "--fault", "delay=25"], stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, self.sim)
        self.cli("db", "init")
        for number, address in enumerate(ADDRESSES, 1):
            self.cli("scale", "add", "--no", str(number), "--addr", f"{address}:{port}")
        for no in range(1, 61):
            self.cli("plu", "add", "--no", str(no), "--name", f"PLU {no}", "--price", f"{no}.50")
        token = self.cli("api", "token", "add", "--name", "dashboard", "--scope", "fleet:read,jobs:write")
        self.token = token.strip().splitlines()[-1]
        self.serve = subprocess.Popen([CLI, "--home", self.home, "serve", "--listen", "127.0.0.1:0"],
                                      stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end, self.serve)
        said = ""
        found = None
        while not found:
            line = self.serve.stderr.readline()
            self.assertTrue(line, f"serve ended: {said}")
            said += line
            found = re.search(r"https?://[0-9.]+:\d+", line)
        self.url = found.group(0)

        options = Options()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
            options.add_argument(argument)
        options.binary_location = "/usr/bin/chromium"
        self.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.addCleanup(self.browser.quit)

    def cli(self, *args):
        run = subprocess.run([CLI, "--home", self.home, *args], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, f"{args}: {run.stdout}{run.stderr}")
        return run.stdout

    @staticmethod
    def end(process):
        process.terminate()
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()

    def wait_for(self, what, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = what()
            if found:
                return found
            time.sleep(0.05)
        self.fail(f"waited {seconds} s in vain; page: {self.browser.page_source[:3000]}")

    def test_finds_the_scales_and_follows_a_download(self):
        self.browser.get(self.url + "/")
        self.browser.find_element(By.ID, "token").send_keys(self.token)
        self.browser.find_element(By.ID, "connect").click()
        rows = self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#scales tbody tr"))
        self.wait_for(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#scales tbody tr")) == 2)
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#scales tbody tr")
        self.assertEqual([r.get_attribute("data-scale") for r in rows], ["1", "2"])
        self.assertIn(ADDRESSES[0], rows[0].text)
        # The guard's first checks arrive: both scales shown reachable.
        self.wait_for(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#scales td.reachable.on")) == 2)

        request = urllib.request.Request(
            self.url + "/api/v1/downloads", data=json.dumps({"scales": "all", "mode": "all"}).encode(),
            headers={"Authorization": "Bearer " + self.token, "Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(request) as answer:
            self.assertEqual(answer.status, 202)
            job = json.load(answer)["job"]

        bar = f"#job-{job} tr[data-scale='1'] progress"
        seen = set()

        def done():
            for element in self.browser.find_elements(By.CSS_SELECTOR, bar):
                seen.add(int(float(element.get_attribute("value"))))
            state = self.browser.find_elements(By.CSS_SELECTOR, f"#job-{job}")
            return state and state[0].get_attribute("data-state") == "done"

        self.wait_for(done, 60)
        self.assertIn(100, seen)
        self.assertTrue(any(0 < value < 100 for value in seen), f"the bar never moved between: {sorted(seen)}")
        # The page's language is the station's, its title from the catalog.
        self.assertIn(self.browser.execute_script("return document.documentElement.lang"), ("zh", "en"))
        # After the run the scales show their last download.
        self.wait_for(lambda: all(r.find_elements(By.CSS_SELECTOR, "td")[6].text
                                  for r in self.browser.find_elements(By.CSS_SELECTOR, "#scales tbody tr")))


if __name__ == "__main__":
    unittest.main()
