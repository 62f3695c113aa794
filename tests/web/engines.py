"""The engines beside Chromium, for the browser test and the benchmark:
WebKitGTK's MiniBrowser through its WebDriver (Selenium's WebKitGTK
driver), and Firefox ESR over WebDriver BiDi, which Firefox has built in,
through a small client of its own on a websocket (Debian's
python3-websocket): no driver and nothing from the npm registry. Both offer
the few calls of Selenium's driver that the checks use."""
import base64
import glob
import json
import re
import subprocess
import tempfile
import threading

import websocket
from selenium import webdriver
from selenium.webdriver.common.by import By


def webkit(work=None):
    """Safari's engine: WebKitGTK's MiniBrowser through its WebDriver, under
    the X display the caller gives (Xvfb)."""
    options = webdriver.WebKitGTKOptions()
    options.binary_location = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))[-1]
    options.add_argument("--automation")
    d = webdriver.WebKitGTK(options=options)
    d.set_window_size(1366, 768)
    return d


class Bidi:
    """Firefox through WebDriver BiDi, over its own websocket (Debian's
    firefox-esr has the protocol built in; no driver and nothing from npm),
    with the few calls of Selenium's driver the engine checks use."""

    def __init__(self, work=None):
        self.profile = tempfile.mkdtemp(dir=work)
        self.process = subprocess.Popen(["firefox-esr", "--headless", "--remote-debugging-port", "0", "--profile",
                                         self.profile, "--no-remote", "--width", "1366", "--height", "768"],
                                        stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        address = None
        for line in self.process.stderr:
            found = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
            if found:
                address = found.group(1)
                break
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        # Firefox refuses a handshake that names an origin.
        self.socket = websocket.create_connection(address + "/session", suppress_origin=True)
        self.sent = 0
        self.command("session.new", {"capabilities": {}})
        self.context = self.command("browsingContext.getTree", {})["contexts"][0]["context"]

    def command(self, method, params):
        self.sent += 1
        self.socket.send(json.dumps({"id": self.sent, "method": method, "params": params}))
        while True:
            answer = json.loads(self.socket.recv())
            if answer.get("id") == self.sent:
                if answer.get("type") == "error":
                    raise RuntimeError(f"{method}: {answer.get('error')}: {answer.get('message')}")
                return answer["result"]

    def get(self, url):
        self.command("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def value(self, remote):
        kind = remote.get("type")
        if kind in ("string", "number", "boolean"):
            return remote["value"]
        if kind in ("null", "undefined"):
            return None
        if kind == "array":
            return [self.value(v) for v in remote["value"]]
        if kind == "object":
            return {k: self.value(v) for k, v in remote["value"]}
        if kind == "node":
            return Element(self, remote["sharedId"])
        return remote.get("value")

    def argument(self, v):
        if isinstance(v, Element):
            return {"sharedId": v.shared}
        if isinstance(v, bool):
            return {"type": "boolean", "value": v}
        if isinstance(v, (int, float)):
            return {"type": "number", "value": v}
        if v is None:
            return {"type": "null"}
        return {"type": "string", "value": str(v)}

    def call(self, declaration, args):
        result = self.command("script.callFunction", {
            "functionDeclaration": declaration, "target": {"context": self.context}, "awaitPromise": True,
            "arguments": [self.argument(a) for a in args], "resultOwnership": "root"})
        if result.get("type") == "exception":
            raise RuntimeError(result["exceptionDetails"]["text"])
        return self.value(result["result"])

    def execute_script(self, script, *args):
        return self.call("function () {" + script + "\n}", args)

    def execute_async_script(self, script, *args):
        return self.call("function (...given) { return new Promise(done => (function () {" + script +
                         "\n}).apply(this, [...given, done])); }", args)

    def find_element(self, by, selector):
        finder = {By.ID: "document.getElementById(arguments[0])", By.TAG_NAME: "document.querySelector(arguments[0])",
                  By.CSS_SELECTOR: "document.querySelector(arguments[0])"}[by]
        found = self.execute_script("return " + finder, selector)
        if found is None:
            raise RuntimeError(f"no element {selector}")
        return found

    def keys(self, text):
        actions = []
        for key in text:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.command("input.performActions", {"context": self.context,
                                              "actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def save_screenshot(self, path):
        data = self.command("browsingContext.captureScreenshot", {"context": self.context})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def quit(self):
        try:
            self.command("session.end", {})
        except Exception:  # noqa: BLE001 (the browser goes anyway)
            pass
        self.process.kill()
        self.process.wait()


class Element:
    def __init__(self, driver, shared):
        self.driver, self.shared = driver, shared

    def get_attribute(self, name):
        return self.driver.execute_script("return arguments[0].getAttribute(arguments[1])", self, name)

    @property
    def text(self):
        return self.driver.execute_script("return arguments[0].innerText", self)

    @property
    def tag_name(self):
        return self.driver.execute_script("return arguments[0].tagName.toLowerCase()", self)

    def is_enabled(self):
        return not self.driver.execute_script("return arguments[0].disabled === true", self)

    def click(self):
        self.driver.execute_script("arguments[0].click()", self)

    def send_keys(self, *keys):
        if self.driver.execute_script("return arguments[0].type", self) == "file":
            self.driver.command("input.setFiles", {"context": self.driver.context, "element": {"sharedId": self.shared},
                                                   "files": "".join(keys).split("\n")})
            return
        self.driver.execute_script("arguments[0].focus()", self)
        self.driver.keys("".join(keys))
