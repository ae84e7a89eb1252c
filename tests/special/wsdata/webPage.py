"""examples/web_page.html in headless Chromium, against qorsim running examples/web_page.toml.

Usage: webPage.py [EMULATOR] QORSIM

Both files run from copies that name a free port in place of theirs, so that other runs on the machine cannot
disturb this one. The browser is found on PATH, or named by QOR_CHROMIUM; where there is none, Debian's is installed.
It is driven through its debugging pipe, so it opens no port of its own, and it is kept from the network.
"""
import csv
import fcntl
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCES = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
QORSIM = sys.argv[1:]  # under Wine, the emulator runs the program
del sys.argv[1:]
PATIENCE = 60  # seconds for each thing that the page or the model should do


def chromium():
    def found():
        return os.environ.get("QOR_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")

    if not found():
        subprocess.run([os.path.join(SOURCES, "scripts", "install-packages"), "browser"], check=True,
                       stdin=subprocess.DEVNULL)
    return found()


# Where each file of the example names its port.
EXAMPLE = {"web_page.toml": r"(port = )(\d+)", "web_page.html": r"(ws://127\.0\.0\.1:)(\d+)"}


def example_on_a_free_port(folder):
    """Copies the example's model and page into folder, with a free port in place of the one that both name."""
    texts = {}
    for name in EXAMPLE:
        with open(os.path.join(SOURCES, "examples", name)) as example:
            texts[name] = example.read()
    named = {name: {port for _, port in re.findall(pattern, texts[name])} for name, pattern in EXAMPLE.items()}
    assert len(set.union(*named.values())) == 1 and all(named.values()), f"the example names the ports {named}"

    with socket.create_server(("127.0.0.1", 0)) as probe:
        free = probe.getsockname()[1]
    for name, pattern in EXAMPLE.items():
        with open(os.path.join(folder, name), "w") as copy:
            copy.write(re.sub(pattern, rf"\g<1>{free}", texts[name]))


def wait_for(what, condition):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError(f"{what}: not within {PATIENCE} s")


class Model:
    """qorsim on the example, with its log read at about the pace of the clock, as a person would watch it."""

    def __init__(self, folder):
        self.console = tempfile.TemporaryFile()
        model = os.path.join(folder, "web_page.toml")
        self.process = subprocess.Popen([*QORSIM, model], stdout=subprocess.PIPE, stderr=self.console, text=True)
        # A short pipe keeps the model within a few tenths of a second of the clock.
        fcntl.fcntl(self.process.stdout, fcntl.F_SETPIPE_SZ, 4096)
        self.rows = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        start = time.monotonic()
        for row in csv.DictReader(self.process.stdout):
            row = {title: float(value) for title, value in row.items()}
            self.rows.append(row)
            ahead = row["t"] - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)

    def first(self, condition):
        return next((row for row in list(self.rows) if condition(row)), None)

    def stop(self):
        """Interrupted, the model still ends its blocks, and the websocket server with them."""
        self.process.send_signal(signal.SIGINT)
        status = self.process.wait(PATIENCE)
        self.reader.join(PATIENCE)
        self.process.stdout.close()
        self.console.seek(0)
        with self.console:
            return status, self.console.read().decode(errors="replace").replace("\r\n", "\n")


class Browser:
    """Chromium with the page, spoken to in its own protocol: JSON messages, each ended by a zero byte."""

    def __init__(self, url):
        self.profile = tempfile.TemporaryDirectory()
        commands, self.commands = os.pipe()
        self.answers, answers = os.pipe()
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-default-apps", "--disable-extensions", "--disable-quic", "--metrics-recording-only",
                 "--remote-debugging-pipe", f"--user-data-dir={self.profile.name}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium will not start as root with its sandbox
        # The pipe is the descriptors 3 and 4 of the browser.
        self.process = subprocess.Popen(
            ["sh", "-c", f'exec "$0" "$@" 3<&{commands} 4>&{answers}', chromium(), *flags, url],
            pass_fds=(commands, answers), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands)
        os.close(answers)
        self.pending = b""
        self.last_id = 0
        page = wait_for("the page's tab", lambda: next(
            (target for target in self.call("Target.getTargets")["targetInfos"] if target["type"] == "page"), None))
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]

    def call(self, method, session=None, **params):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self.next_message()
            if answer.get("id") == self.last_id:
                if "error" in answer:
                    raise AssertionError(f"{method}: {answer['error']}")
                return answer["result"]

    def next_message(self):
        while b"\0" not in self.pending:
            if not select.select([self.answers], [], [], PATIENCE)[0]:
                raise AssertionError(f"the browser has not answered for {PATIENCE} s")
            piece = os.read(self.answers, 1 << 16)
            if not piece:
                raise AssertionError("the browser has ended")
            self.pending += piece
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", self.session, expression=expression, returnByValue=True)["result"].get(
            "value")

    def mouse(self, kind, x, y):
        self.call("Input.dispatchMouseEvent", self.session, type=kind, x=x, y=y, button="left", clickCount=1)

    def drag(self, start, end):
        self.mouse("mousePressed", *start)
        for share in 0.25, 0.5, 0.75, 1:
            self.mouse("mouseMoved", *(a + share * (b - a) for a, b in zip(start, end)))
        self.mouse("mouseReleased", *end)

    def close(self):
        try:
            self.call("Browser.close")
        except AssertionError:
            pass  # it has closed already
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.answers)
        self.profile.cleanup()


def shown(browser, condition=lambda u1, u2: True):
    """The texts of u1 and u2 on the page, once they are numbers that meet the condition."""
    texts = browser.evaluate("[...document.querySelectorAll('output')].map((output) => output.textContent)")
    return "?" not in texts and "" not in texts and condition(*map(float, texts)) and texts


class WebPage(unittest.TestCase):
    def test_the_page_shows_the_model_and_its_slider_drives_it(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        example_on_a_free_port(folder.name)
        model = Model(folder.name)
        self.addCleanup(lambda: model.process.poll() is None and model.process.kill())
        joined = wait_for("the model's first step", lambda: model.first(lambda row: True))
        self.assertEqual(joined["status"], 1, "the block could not join")
        browser = Browser("file://" + os.path.join(folder.name, "web_page.html"))
        self.addCleanup(browser.close)

        wait_for("the block's name on the page", lambda: browser.evaluate("title.textContent") == "web_page/page")
        self.assertEqual(wait_for("the inputs on the page", lambda: shown(browser)), ["0.000", "0.000"])
        wait_for("the page's first message in the model", lambda: model.first(lambda row: row["status"] == 0))

        box = browser.evaluate("(({x, y, width, height}) => ({x, y, width, height}))(slider.getBoundingClientRect())")
        middle = box["y"] + box["height"] / 2
        browser.drag((box["x"] + box["width"] / 2, middle), (box["x"] + box["width"] * 0.8, middle))
        value = float(browser.evaluate("slider.value"))
        self.assertGreater(value, 0.3)

        moved = wait_for("the slider's value in the log", lambda: model.first(lambda row: row["drive"] == value))

        # The page follows: u1 is the slider at once, and u2 is the plant's answer, as the log has it at some step.
        first = wait_for("the slider on the page", lambda: shown(browser, lambda u1, u2: u1 == round(value, 3)))
        self.assertLess(float(first[1]), value / 2)
        answer = wait_for("the plant's answer on the page", lambda: shown(browser, lambda u1, u2: u2 > value / 2))
        plant = float(answer[1])
        wait_for("the plant's answer in the log", lambda: model.first(
            lambda row: row["t"] > moved["t"] and abs(row["plant"] - plant) < 5.1e-4))

        status, console = model.stop()
        self.assertEqual(status, 130)
        self.assertIn("WSDATA: client connected\n", console)


unittest.main()
