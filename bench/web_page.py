#!/usr/bin/python3
"""web_page.py - the page in headless Chromium on one large input: its
convert() in the worker (median of RUNS, as a ratio to the native time
web_node.js left behind), and the time from picking the file to the
download link (reading, converting, drawing the result), with the page's
options set to ARGS (the word none: no option at all; nothing: the page's
defaults).

    web_page.py PAGE INPUT RUNS [ARGS...]
"""
import os
import statistics
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

page, hex_file, runs = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
args = sys.argv[4:]
explicit = bool(args)
if args == ["none"]:
    args = []
options = Options()
options.binary_location = "/usr/bin/chromium"
for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
    options.add_argument(arg)
browser = webdriver.Chrome(options=options, service=Service("/usr/bin/chromedriver"))
browser.set_script_timeout(600)
try:
    browser.get("file://" + page)
    to_download = []
    for _ in range(runs):
        browser.get("file://" + page)
        browser.find_element("id", "file").send_keys(hex_file)
        if explicit:
            browser.execute_script("vorlaxe.setOptions(arguments[0])", args)
        browser.find_element("id", "convert").click()
        WebDriverWait(browser, 600).until(lambda d: d.execute_script("return !!vorlaxe.state.timing.downloadAt"))
        to_download.append(browser.execute_script(
            "const t = vorlaxe.state.timing; return t.downloadAt - t.filesAt"))
        assert "exit status 0" in browser.find_element("id", "status").text
    times = browser.execute_async_script("""
        const [runs, done] = [arguments[0], arguments[arguments.length - 1]];
        document.getElementById('file').files[0].arrayBuffer().then(async (buffer) => {
          const hex = new Uint8Array(buffer), times = [];
          for (let i = 0; i <= runs; i++) {
            const t0 = performance.now();
            const r = await vorlaxe.convert(hex, []);
            if (r.status !== 0) throw new Error('status ' + r.status);
            if (i) times.push(performance.now() - t0);
          }
          done(times);
        });""", runs)
finally:
    browser.quit()

convert_ms = statistics.median(times)
line = "Chromium convert() (worker)  %6.0f ms" % convert_ms
try:
    with open(os.path.join(tempfile.gettempdir(), "vorlaxe-bench-native-ms")) as f:
        line += "   %.2fx native" % (convert_ms / float(f.read()))
except OSError:
    pass
print(line)
print("page: file picked to download %6.0f ms (%.0f MB of HEX, options: %s)" % (
    statistics.median(to_download), os.path.getsize(hex_file) / 1e6, (" ".join(args) or "none") if explicit else "the page's defaults"))
