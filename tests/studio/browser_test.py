#!/usr/bin/python3
"""The studio in a real browser: Debian's chromium, headless, driven by Debian's chromedriver through
python3-selenium. Starts `tessel studio` on a scene of its own, then:

  loads the page;
  switches "Standard Figure" to Heart, checks that the preview changed and equals (byte for byte) a
  `tessel render` of the scene saved from the page;
  switches "Style" to Solid and checks that the outline controls grey out;
  drags "Center" on the preview and checks the control followed;
  adds two keyframes to "Rotation" and scrubs between them;
  saves the screenshot for the README;
  presses Play, sees the time advance and the preview change at draft quality, and stops it;
  with --companions (the folder of the test stand-in companion libraries), starts a second studio on a
  copy of the plug-in with the stand-ins beside it and checks that the Info strip shows the buttons
  they draw and that clicks on them open the help and the about box.

usage: browser_test.py --tessel build/tessel --plugin build/CRVTessel.AEX [--companions DIR]
                       [--screenshot PATH] [--work DIR]
Exit status 0 when every step passed; every wait is for a condition (generous time-outs), never a
fixed delay.
"""
import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

SCENE = {
    "description": "The studio's browser test: a star over a light layer.",
    "input": {"width": 640, "height": 360, "color": "#f1ece2ff"},
    "params": {
        "Standard Figure": "Star",
        "Base layer": True,
        "Center": [320, 180],
        "Horizontal Size": 200,
        "Vertical Size": 130,
        "Solid Fill": "Two Color Linear Gradient",
        "Solid Color": "#ff8a3d",
        "Solid Unused Color 2": "#d62a6b",
        "Outline Color": "#3b1030",
        "Outline Width": 4,
        "Shadow Distance": 8,
        "Shadow Blurriness": 6,
    },
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Steps:
    def __init__(self, driver):
        self.driver = driver
        self.wait = WebDriverWait(driver, 30)

    def idle(self, renders_before=None):
        """Waits until the page shows the latest state and picture (and, when given, a newer one)."""
        def done(d):
            body = d.find_element(By.TAG_NAME, "body")
            img = d.find_element(By.ID, "frame")
            renders = int(img.get_attribute("data-renders") or 0)
            if renders_before is not None and renders <= renders_before:
                return False
            return body.get_attribute("data-busy") == "0" and img.get_attribute("data-quality") == "high"
        self.wait.until(done)

    def renders(self):
        return int(self.driver.find_element(By.ID, "frame").get_attribute("data-renders") or 0)

    def preview_png(self):
        """The bytes of the picture the preview shows. While the preview changes (Play) the picture
        read may be replaced and its address released before it is read: then it reads the new one."""
        script = """
            const done = arguments[arguments.length - 1];
            fetch(document.getElementById('frame').src).then(r => r.arrayBuffer()).then(b => {
              let s = ''; const u = new Uint8Array(b);
              for (let i = 0; i < u.length; i++) s += String.fromCharCode(u[i]);
              done(btoa(s));
            }).catch(() => done(null));"""
        return base64.b64decode(self.wait.until(lambda d: d.execute_async_script(script)))

    def row(self, label):
        return self.driver.find_element(By.CSS_SELECTOR, f'.control[data-label="{label}"]')

    def choose(self, label, item):
        before = self.renders()
        Select(self.row(label).find_element(By.TAG_NAME, "select")).select_by_visible_text(item)
        self.idle(before)

    def type_number(self, label, value):
        before = self.renders()
        field = self.row(label).find_element(By.CSS_SELECTOR, 'input[type=number]')
        field.clear()
        field.send_keys(str(value))
        field.send_keys("\t")  # change fires when the field is left
        self.idle(before)

    def number(self, label, which=0):
        return float(self.row(label).find_elements(By.CSS_SELECTOR, 'input[type=number]')[which].get_attribute("value"))

    def frame(self):
        return int(self.driver.find_element(By.ID, "time").get_attribute("value"))

    def set_frame(self, frame):
        before = self.renders()
        self.driver.execute_script(
            "const t = document.getElementById('time'); t.value = arguments[0];"
            "t.dispatchEvent(new Event('change'));", frame)
        self.idle(before)


def check(condition, message):
    if not condition:
        raise AssertionError(message)
    print("ok:", message)


def start_studio(tessel, scene_path, plugin):
    """Starts `tessel studio` on a free port; answers the process and the page's URL."""
    port = free_port()
    server = subprocess.Popen([tessel, "studio", scene_path, "--port", str(port), "--plugin", plugin],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    url = f"http://127.0.0.1:{port}/"
    line = server.stdout.readline()
    print("server:", line.strip())
    if url not in line:
        server.kill()
        raise SystemExit("the studio did not start: " + line + server.stdout.read())
    return server, url


def stop_studio(server):
    """Stops a studio with Ctrl-C; answers an error message, or None when it stopped cleanly."""
    server.send_signal(2)
    try:
        out, _ = server.communicate(timeout=10)
        print("server:", out.strip())
        if server.returncode != 0:
            return "the studio did not stop cleanly on Ctrl-C (status %d)" % server.returncode
    except subprocess.TimeoutExpired:
        server.kill()
        return "the studio did not stop on Ctrl-C"
    return None


def check_play(steps):
    """Play previews at draft quality: the time advances and the preview changes; Stop goes back to a
    high-quality preview of the frame it stopped at."""
    driver = steps.driver
    start_frame, start_png = steps.frame(), steps.preview_png()
    before = steps.renders()
    driver.find_element(By.ID, "play").click()

    def playing_draft(d):
        img = d.find_element(By.ID, "frame")
        return (steps.frame() != start_frame and img.get_attribute("data-quality") == "draft"
                and int(img.get_attribute("data-renders") or 0) > before)
    steps.wait.until(playing_draft)
    check(True, f"Play advanced the time from frame {start_frame} and previews at draft quality")
    draft_png = steps.preview_png()
    check(draft_png != start_png, "the preview changed while playing")

    driver.find_element(By.ID, "play").click()  # stop
    steps.wait.until(lambda d: d.find_element(By.ID, "play").text == "\u25B6")
    steps.idle()
    stopped = steps.frame()
    steps.idle()
    check(steps.frame() == stopped and
          driver.find_element(By.ID, "frame").get_attribute("data-quality") == "high",
          f"Stop stays at frame {stopped} with a high-quality preview")


def check_companion_strip(driver, tessel, plugin, companions, work):
    """The Info strip with the stand-in utility library beside a copy of the plug-in."""
    folder = os.path.join(work, "with-companions")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, "CRVTessel.AEX")
    shutil.copy(plugin, copy)
    shutil.copy(os.path.join(companions, "ZQLUtils.dll"), os.path.join(folder, "ZQLUtils.dll"))
    scene_path = os.path.join(folder, "scene.json")
    with open(scene_path, "w") as f:
        json.dump(SCENE, f, indent=2)
    server, url = start_studio(tessel, scene_path, copy)
    failure = None
    try:
        steps = Steps(driver)
        driver.get(url)
        steps.idle()
        steps.wait.until(lambda d: int(d.find_element(By.ID, "info-strip").get_attribute("data-calls") or 0) > 2)
        # The logo's plate, drawn by the library through the host's drawing context, is on the canvas.
        pixel = driver.execute_script(
            "return Array.from(document.getElementById('info-strip').getContext('2d')"
            ".getImageData(20, 20, 1, 1).data.slice(0, 3));")
        check(pixel == [0x1e, 0x3a, 0x80], f"the Info strip shows the logo the companion library drew ({pixel})")
        # The strip's top-left corner in the window (the strip is wider than the panel shows).
        left, top = driver.execute_script(
            "const r = document.getElementById('info-strip').getBoundingClientRect(); return [r.left, r.top];")
        for h, expected in [(100, "opened the help of product 70"), (50, 'showed the about box "Tessel 1.0"')]:
            actions = ActionBuilder(driver)
            actions.pointer_action.move_to_location(int(left) + h, int(top) + 20).click()
            actions.perform()
            steps.wait.until(lambda d: expected in d.find_element(By.ID, "info-opened").text)
            check(True, f"a click on the strip at h = {h} {expected}, and the page says so")
    finally:
        failure = stop_studio(server)
    if failure:
        raise AssertionError(failure)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessel", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--companions", default=None,
                        help="folder of the test stand-in companion libraries (ZQLUtils.dll)")
    parser.add_argument("--screenshot", default=os.path.join(REPO, "examples", "pictures", "studio.png"))
    parser.add_argument("--work", default=None, help="folder for the scene (default: a fresh temporary one)")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="tessel-studio-browser-")
    os.makedirs(work, exist_ok=True)
    scene_path = os.path.join(work, "scene.json")
    with open(scene_path, "w") as f:
        json.dump(SCENE, f, indent=2)
    shutil.copy(os.path.join(REPO, "examples", "texture.png"), os.path.join(work, "texture.png"))

    server, url = start_studio(args.tessel, scene_path, args.plugin)

    profile = tempfile.mkdtemp(prefix="tessel-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--user-data-dir={profile}", "--window-size=1500,940",
                 "--force-device-scale-factor=1"]:
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    failed = False
    try:
        steps = Steps(driver)
        # Load the page.
        driver.get(url)
        steps.idle()
        check(driver.title == "Tessel Studio", "the page loads")
        check(steps.row("Standard Figure").find_element(By.TAG_NAME, "select").get_attribute("value") == "5",
              "the controls show the scene's values (Standard Figure: Star)")
        star = steps.preview_png()

        # Standard Figure: Heart; the preview changes and equals a render of the saved scene.
        steps.choose("Standard Figure", "Heart")
        heart = steps.preview_png()
        check(heart != star, "the preview changed when Standard Figure became Heart")
        name = driver.find_element(By.ID, "save-name")
        name.clear()
        name.send_keys("heart.json")
        driver.find_element(By.ID, "save").click()
        steps.wait.until(lambda d: "saved" in d.find_element(By.ID, "status").text)
        rendered = os.path.join(work, "heart.png")
        subprocess.run([args.tessel, "render", os.path.join(work, "heart.json"), "-o", rendered,
                        "--plugin", args.plugin], check=True)
        with open(rendered, "rb") as f:
            check(f.read() == heart, "the preview equals `tessel render` of the saved scene, byte for byte")

        # Style: Solid greys out the outline controls.
        steps.choose("Style", "Solid")
        for label in ["Outline Width", "Outline Inner Gap", "Outline Fill", "Outline Color"]:
            row = steps.row(label)
            check("disabled" in row.get_attribute("class").split(), f'"{label}" is greyed out under Style Solid')
        check(steps.row("Outline Color").find_element(By.CLASS_NAME, "label").text == "Outline Unused Color 1",
              'the supervision renamed "Outline Color" to "Outline Unused Color 1"')
        check("disabled" not in steps.row("Solid Fill").get_attribute("class").split(), '"Solid Fill" stays enabled')

        # Drag Center on the preview.
        x0, y0 = steps.number("Center", 0), steps.number("Center", 1)
        handle = driver.find_element(By.CSS_SELECTOR, '.handle[data-label="Center"]')
        before = steps.renders()
        ActionChains(driver).click_and_hold(handle).move_by_offset(40, 10).move_by_offset(40, -40).release().perform()
        steps.idle(before)
        x1, y1 = steps.number("Center", 0), steps.number("Center", 1)
        check(x1 > x0 + 20 and y1 < y0 - 10, f"dragging the Center handle moved Center from ({x0}, {y0}) to ({x1}, {y1})")

        # Two keyframes on Rotation, then scrub between them.
        if driver.find_element(By.ID, "timebar").is_displayed():
            rotation = steps.row("Rotation")
            before = steps.renders()
            rotation.find_element(By.CLASS_NAME, "kf").click()  # a keyframe at frame 0, value 0
            steps.idle(before)
            steps.set_frame(30)
            before = steps.renders()
            rotation.find_element(By.CLASS_NAME, "kf").click()  # a second one at frame 30
            steps.idle(before)
            steps.type_number("Rotation", 90)
            check("keyed" in steps.row("Rotation").get_attribute("class").split(), "Rotation is marked as keyframed")
            at_end = steps.preview_png()
            steps.set_frame(15)
            check(abs(steps.number("Rotation") - 45) < 1e-6,
                  f"halfway between the keyframes Rotation is 45 (shows {steps.number('Rotation')})")
            check(steps.preview_png() != at_end, "the preview follows the time")
            steps.set_frame(0)
            check(abs(steps.number("Rotation")) < 1e-6, "at the first keyframe Rotation is 0")
            steps.set_frame(22)
        else:
            raise AssertionError("the time bar is not shown")

        # The screenshot for the README.
        os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
        driver.save_screenshot(args.screenshot)
        print("screenshot:", args.screenshot)

        check_play(steps)
        # Without companion libraries the strip is the plug-in's two lines of text alone.
        check(driver.find_element(By.ID, "info-strip").get_attribute("data-calls") == "2",
              "without companion libraries the Info strip has no buttons")
        if args.companions:
            check_companion_strip(driver, args.tessel, args.plugin, args.companions, work)
    except Exception as e:  # report, then clean up
        failed = True
        print("FAILED:", e, file=sys.stderr)
        try:
            driver.save_screenshot(os.path.join(work, "failure.png"))
            print("page at failure:", os.path.join(work, "failure.png"), file=sys.stderr)
            for entry in driver.get_log("browser"):
                print("console:", entry, file=sys.stderr)
        except Exception:
            pass
    finally:
        driver.quit()
        stopped = stop_studio(server)
        if stopped:
            failed = True
            print("FAILED:", stopped, file=sys.stderr)
        shutil.rmtree(profile, ignore_errors=True)
        if not args.work and not failed:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
