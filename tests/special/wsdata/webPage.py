"""examples/web_page.html in headless Chromium, against qorsim running examples/web_page.toml.

Usage: webPage.py [EMULATOR] QORSIM

Both files run from copies that name a free port in place of theirs, so that other runs on the machine cannot
disturb this one. The browser is found on PATH, or named by QOR_CHROMIUM (scripts/install-packages test installs
Debian's). It is driven through its debugging pipe, so it opens no port of its own, and it is kept from the network.
It runs with a home and a profile of its own, and what it says is kept and shown when the test fails.

As the example's instructions have it, the page is opened first and the model started after it. A first model gives
the page a value that is not finite; once it has ended, the page must find the example's own model by itself.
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


SKIPPED = 77  # for CTest, which shows the test as skipped, not as passed


def chromium():
    return os.environ.get("QOR_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


# Where each file of the example names its port.
EXAMPLE = {"web_page.toml": r"(port = )(\d+)", "web_page.html": r"(ws://127\.0\.0\.1:)(\d+)"}


NOT_FINITE_MODEL = os.path.join("not_finite", "web_page.toml")  # of the same name, for the same block path


def example_on_a_free_port(folder):
    """Copies the example's model and page into folder, with a free port in place of the one that both name, and
    beside them a model that gives the page NaN in place of the plant's output."""
    texts = {}
    for name in EXAMPLE:
        with open(os.path.join(SOURCES, "examples", name)) as example:
            texts[name] = example.read()
    named = {name: {port for _, port in re.findall(pattern, texts[name])} for name, pattern in EXAMPLE.items()}
    assert len(set.union(*named.values())) == 1 and all(named.values()), f"the example names the ports {named}"

    with socket.create_server(("127.0.0.1", 0)) as probe:
        free = probe.getsockname()[1]
    for name, pattern in EXAMPLE.items():
        texts[name] = re.sub(pattern, rf"\g<1>{free}", texts[name])
        with open(os.path.join(folder, name), "w") as copy:
            copy.write(texts[name])
    wiring = '"slider:0", "plant:0"]'
    assert wiring in texts["web_page.toml"], f"the example's page block is not wired {wiring}"
    os.mkdir(os.path.join(folder, os.path.dirname(NOT_FINITE_MODEL)))
    with open(os.path.join(folder, NOT_FINITE_MODEL), "w") as copy:
        copy.write(texts["web_page.toml"].replace(wiring, '"slider:0", nan]'))


def moved_above_4(descriptor):
    moved = fcntl.fcntl(descriptor, fcntl.F_DUPFD_CLOEXEC, 5)
    os.close(descriptor)
    return moved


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

    def __init__(self, folder, name="web_page.toml"):
        self.console = tempfile.TemporaryFile()
        model = os.path.join(folder, name)
        # A short pipe keeps the model within a few tenths of a second of the clock. It is made short before the model
        # starts: a pipe that already holds more than the new size refuses to shrink.
        log, written = os.pipe()
        fcntl.fcntl(written, fcntl.F_SETPIPE_SZ, 4096)
        self.process = subprocess.Popen([*QORSIM, model], stdout=written, stderr=self.console)
        os.close(written)
        self.process.stdout = open(log, encoding="utf-8")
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
        self.said = tempfile.TemporaryFile()
        # The browser's ends of the pipe are moved above 4 first: "3<&N 4>&M" would else overwrite one of them when N
        # or M is itself 3 or 4.
        commands, self.commands = (moved_above_4(end) for end in os.pipe())
        self.answers, answers = (moved_above_4(end) for end in os.pipe())
        # --disable-dev-shm-usage: shared memory goes to the temporary folder, not to /dev/shm, which may be small or
        # filled by other runs. Debian's launcher does so itself for a small /dev/shm, but its check breaks where two
        # mounts stand there.
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-default-apps", "--disable-extensions", "--disable-quic", "--metrics-recording-only",
                 "--remote-debugging-pipe", "--disable-dev-shm-usage"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium will not start as root with its sandbox
        # A home of its own keeps the user's settings, caches and crash reports out of the run, and the run out of them.
        home = os.path.join(self.profile.name, "home")
        os.mkdir(home)
        environment = {**os.environ, "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                       "XDG_CACHE_HOME": os.path.join(home, ".cache")}
        # The pipe is the descriptors 3 and 4 of the browser.
        self.process = subprocess.Popen(
            ["sh", "-c", f'exec "$0" "$@" 3<&{commands} 4>&{answers}', chromium(), *flags,
             f"--user-data-dir={os.path.join(self.profile.name, 'profile')}", url],
            pass_fds=(commands, answers), stdin=subprocess.DEVNULL, stdout=self.said, stderr=subprocess.STDOUT,
            env=environment)
        os.close(commands)
        os.close(answers)
        self.pending = b""
        self.last_id = 0
        self.session = None

    def attach(self):
        page = wait_for("the page's tab", lambda: next(
            (target for target in self.call("Target.getTargets")["targetInfos"] if target["type"] == "page"), None))
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]

    def call(self, method, session=None, **params):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        try:
            os.write(self.commands, json.dumps(message).encode() + b"\0")
        except BrokenPipeError:
            raise AssertionError(f"the browser has ended (status {self.process.wait(10)})") from None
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
                raise AssertionError(f"the browser has ended (status {self.process.wait(10)})")
            self.pending += piece
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", self.session, expression=expression, returnByValue=True)["result"].get(
            "value")

    def mouse(self, kind, x, y):
        self.call("Input.dispatchMouseEvent", self.session, type=kind, x=x, y=y, button="left", clickCount=1)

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

    def what_it_said(self):
        self.said.seek(0)
        return self.said.read().decode(errors="replace")


def shown(browser, condition=lambda u1, u2: True):
    """The texts of u1 and u2 on the page, once both are numbers that meet the condition."""
    texts = browser.evaluate("[...document.querySelectorAll('output')].map((output) => output.textContent)")
    return "?" not in texts and "" not in texts and condition(*map(float, texts)) and texts


def bars(browser):
    return browser.evaluate("[...document.querySelectorAll('meter')].map((meter) => meter.value)")


def title(browser):
    return browser.evaluate("title.textContent")


class Slider:
    """The page's slider, moved by the mouse as a person would: pressed, drawn in a few moves, and let go."""

    def __init__(self, browser):
        self.browser = browser
        box = browser.evaluate("(({x, y, width, height}) => ({x, y, width, height}))(slider.getBoundingClientRect())")
        self.left, self.width, self.middle = box["x"], box["width"], box["y"] + box["height"] / 2
        self.at = 0.5

    def press(self):
        self.browser.mouse("mousePressed", self.left + self.at * self.width, self.middle)

    def draw_to(self, share):
        for part in 0.25, 0.5, 0.75, 1:
            self.browser.mouse("mouseMoved", self.left + (self.at + part * (share - self.at)) * self.width, self.middle)
        self.at = share
        return float(self.browser.evaluate("slider.value"))

    def release(self):
        self.browser.mouse("mouseReleased", self.left + self.at * self.width, self.middle)


class WebPage(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        example_on_a_free_port(self.folder)
        self.models = []
        self.browser = None

    def start_model(self, name):
        model = Model(self.folder, name)
        self.models.append(model)
        self.addCleanup(lambda: model.process.poll() is None and model.process.kill())
        return model

    def run(self, result=None):
        """A failure also shows what the browser and the models said, which is most of what there is to know."""
        failures = len(result.failures) + len(result.errors) if result else 0
        outcome = super().run(result)
        if result and len(result.failures) + len(result.errors) > failures:
            if self.browser:
                print(f"--- what the browser said ---\n{self.browser.what_it_said()}", file=sys.stderr)
            for model in self.models:
                if not model.console.closed:
                    model.console.seek(0)
                    print(f"--- what a model said ---\n{model.console.read().decode(errors='replace')}",
                          file=sys.stderr)
        if self.browser:
            self.browser.said.close()
        for model in self.models:
            model.console.close()
        return outcome

    def test_the_page_finds_the_model_shows_it_and_its_slider_drives_it(self):
        self.browser = browser = Browser("file://" + os.path.join(self.folder, "web_page.html"))
        self.addCleanup(browser.close)
        browser.attach()
        self.assertEqual(wait_for("the page without a model", lambda: title(browser)), "Waiting for the model")

        # A value that is not finite shows as "?", with its bar at 0, and the page goes on.
        odd = self.start_model(NOT_FINITE_MODEL)
        wait_for("the block's name on the page", lambda: title(browser) == "web_page/page")
        wait_for("the page's first message in the model", lambda: odd.first(lambda row: row["status"] == 0))
        texts = lambda: browser.evaluate("[...document.querySelectorAll('output')].map((output) => output.textContent)")
        self.assertEqual(wait_for("u2 not finite on the page", lambda: texts()[1] == "?" and texts()), ["0.000", "?"])
        self.assertEqual(bars(browser), [0, 0])

        # The page sends while the slider is drawn, not only once it is let go; the slider reaches below 0.
        slider = Slider(browser)
        slider.press()
        below = slider.draw_to(0.2)
        self.assertLess(below, -0.3)
        wait_for("the slider's value in the log while it is held",
                 lambda: odd.first(lambda row: row["drive"] == below))
        slider.release()
        wait_for("u1 on the page", lambda: texts()[0] == f"{below:.3f}")
        self.assertEqual(texts()[1], "?")
        self.assertEqual(bars(browser)[0], below)

        status, console = odd.stop()
        self.assertEqual(status, 130)
        wait_for("the page without a model", lambda: title(browser) == "Waiting for the model")

        # The page finds the next model by itself, which takes the slider's value at once.
        model = self.start_model("web_page.toml")
        wait_for("the block's name on the page again", lambda: title(browser) == "web_page/page")
        wait_for("the slider's value in the new model", lambda: model.first(lambda row: row["drive"] == below))

        slider.press()
        value = slider.draw_to(0.9)
        slider.release()
        self.assertGreater(value, 0.6)
        moved = wait_for("the slider's value in the log", lambda: model.first(lambda row: row["drive"] == value))

        # The page follows: u1 is the slider at once, and u2 is the plant's answer, as the log has it at some step.
        first = wait_for("the slider on the page", lambda: shown(browser, lambda u1, u2: u1 == round(value, 3)))
        self.assertLess(float(first[1]), value / 2)
        answer = wait_for("the plant's answer on the page", lambda: shown(browser, lambda u1, u2: u2 > value / 2))
        plant = float(answer[1])
        wait_for("the plant's answer in the log", lambda: model.first(
            lambda row: row["t"] > moved["t"] and abs(row["plant"] - plant) < 5.1e-4))
        wait_for("the bars at the values shown", lambda: browser.evaluate(
            "[...document.querySelectorAll('meter')].every((meter) => meter.value !== 0 &&"
            " meter.value.toFixed(3) === meter.nextElementSibling.textContent)"))

        status, console = model.stop()
        self.assertEqual(status, 130)
        self.assertIn("WSDATA: client connected\n", console)


if not chromium():
    print("There is no Chromium on PATH and none in QOR_CHROMIUM; scripts/install-packages test installs it")
    sys.exit(SKIPPED)
unittest.main()
