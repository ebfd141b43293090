"""Opens a page in headless Chromium, clicks an element with the mouse and
prints an element's text before and after the click.

  click_page.py CHROMIUM PROFILE URL CLICK_ID READ_ID

Output: "before: TEXT", "after: TEXT" and any console lines as
"console: TEXT"; exit code 0 when both texts were read.
"""
import asyncio
import json
import os
import subprocess
import sys
import time
import urllib.request

import websockets


async def drive(socket_url, click_id, read_id):
    async with websockets.connect(socket_url, max_size=None) as ws:
        next_id = 0
        console = []

        async def call(method, params=None):
            nonlocal next_id
            next_id += 1
            await ws.send(json.dumps({"id": next_id, "method": method, "params": params or {}}))
            while True:
                message = json.loads(await ws.recv())
                if message.get("method") == "Runtime.consoleAPICalled":
                    args = message["params"]["args"]
                    console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))
                elif message.get("method") == "Runtime.exceptionThrown":
                    details = message["params"]["exceptionDetails"]
                    console.append("exception: " + details.get("exception", {}).get("description", details.get("text", "")))
                if message.get("id") == next_id:
                    return message

        async def evaluate(expression):
            answer = await call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
            return answer.get("result", {}).get("result", {}).get("value")

        await call("Runtime.enable")
        # The program builds its controls on load.
        deadline = time.time() + 30
        box = None
        while time.time() < deadline:
            box = await evaluate(
                "(function () { var e = document.getElementById(%s); if (!e || !document.getElementById(%s)) return null;"
                " var r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()"
                % (json.dumps(click_id), json.dumps(read_id)))
            if box:
                break
            await asyncio.sleep(0.2)
        for line in console:
            print("console: " + line)
        if not box:
            print("no element %s and %s on the page" % (click_id, read_id))
            return 1
        read = "document.getElementById(%s).textContent" % json.dumps(read_id)
        print("before: " + str(await evaluate(read)))
        for kind in ("mousePressed", "mouseReleased"):
            await call("Input.dispatchMouseEvent",
                       {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})
        print("after: " + str(await evaluate(read)))
        return 0


def main():
    chromium, profile, url, click_id, read_id = sys.argv[1:6]
    browser = subprocess.Popen(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
         "--disable-extensions", "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
         "--remote-allow-origins=*", "--user-data-dir=" + profile, url],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 60
        socket_url = None
        while time.time() < deadline and not socket_url:
            time.sleep(0.2)
            try:
                with open(port_file) as f:
                    port = int(f.readline().strip())
                with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=5) as r:
                    for target in json.load(r):
                        if target.get("type") == "page" and target.get("url", "").startswith("file:"):
                            socket_url = target["webSocketDebuggerUrl"]
            except (OSError, ValueError):
                pass
        if not socket_url:
            print("chromium did not open the page for debugging")
            return 1
        return asyncio.run(drive(socket_url, click_id, read_id))
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()


if __name__ == "__main__":
    sys.exit(main())
