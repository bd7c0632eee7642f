#!/usr/bin/python3
"""page_test.py - the built page in headless Chromium, opened from disk.

    page_test.py PAGE NATIVE_TOOL EXAMPLES_DIR

Picks files through the page's file input, sets options, converts, and
holds the downloaded bytes, the messages, the status and the drawn map
against the native tool run on the same bytes. Exits 77 (skipped) when no
Chromium or chromedriver is installed, unless VORLAXE_WEB_REQUIRED=1.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PAGE, TOOL, EXAMPLES = (os.path.abspath(p) for p in sys.argv[1:4])
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

if webdriver is None or not CHROMIUM or not os.path.exists(DRIVER):
    print("skipped: needs chromium, chromium-driver and python3-selenium")
    sys.exit(1 if os.environ.get("VORLAXE_WEB_REQUIRED") == "1" else 77)


def record(address, rtype, data):
    body = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, rtype]) + data
    return ":%s%02X" % (body.hex().upper(), -sum(body) & 0xFF)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def native(hex_bytes, args, name="app.hex"):
    """The native tool on the bytes as a file: status, stdout, stderr, and the
    SHA-256 of its output (None when it left none)."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, name), "wb") as f:
            f.write(hex_bytes)
        run = subprocess.run([TOOL, "-b", *args, name], cwd=work, capture_output=True)
        outputs = [n for n in os.listdir(work) if n != name]
        image = hashlib.sha256(read(os.path.join(work, outputs[0]))).hexdigest() if outputs else None
        return run.returncode, run.stdout.decode(), run.stderr.decode(), image


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        options = Options()
        options.binary_location = CHROMIUM
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--lang=en-US"):
            options.add_argument(arg)
        cls.browser = webdriver.Chrome(options=options, service=Service(DRIVER))
        cls.browser.set_script_timeout(120)
        cls.work = tempfile.mkdtemp(prefix="vorlaxe-page-")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.browser.get("file://" + PAGE)

    def write(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(text.encode())
        return path

    def convert(self, paths, args, timeout=60):
        """Picks the files, sets the options, converts; the status text after."""
        b = self.browser
        b.find_element("id", "file").send_keys("\n".join(paths))
        b.execute_script("vorlaxe.setOptions(arguments[0])", args)
        before = b.execute_script("return document.getElementById('status').dataset.run || '0'")
        b.find_element("id", "convert").click()
        WebDriverWait(b, timeout).until(
            lambda d: d.execute_script("return document.getElementById('status').dataset.run || '0'") != before)
        return b.find_element("id", "status").text

    def download(self):
        """The SHA-256 of the bytes behind the download link, and its file name."""
        return tuple(self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const a = document.getElementById('download');
            if (!a.href || !a.href.startsWith('blob:')) { done([null, null]); return; }
            fetch(a.href).then((r) => r.arrayBuffer()).then((buffer) => crypto.subtle.digest('SHA-256', buffer))
              .then((digest) => done([Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join(''),
                                      a.download]));"""))

    def test_example_firmware_with_options_downloads_the_native_bytes(self):
        path = os.path.join(EXAMPLES, "blinky.hex")
        for args in (["-p", "00", "-m", "1000"],
                     ["-k", "4", "-C", "04C11DB7", "FFFFFFFF", "t", "t", "FFFFFFFF", "-f", "08003C08", "-e", "img"]):
            with self.subTest(args=args):
                status = self.convert([path], args)
                code, _, _, image = native(read(path), args)
                self.assertIn("exit status 0", status)
                got, name = self.download()
                self.assertEqual(got, image)
                self.assertEqual(name, "blinky." + (args[args.index("-e") + 1] if "-e" in args else "bin"))
        # The stored CRC is shown with the result.
        self.assertIn("Addr 08003C08 set to", self.browser.find_element("id", "facts").text)
        # The same call as the npm package's, through the page.
        result = self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            vorlaxe.convert(new TextEncoder().encode(':0100000041BE\\n'), ['-p', '00'])
              .then((r) => done([r.status, Array.from(r.image), r.stdout.length > 0, typeof r.stderr]));""")
        self.assertEqual(result, [0, [0x41], True, "string"])

    def test_malformed_file_shows_its_messages_and_the_status(self):
        text = "\n".join([record(0, 0, b"\x01\x02"), ":0200020003047", record(4, 0, b"\x05")[:-2] + "00",
                          ":00000001FF", ""])
        path = self.write("bad.hex", text)
        status = self.convert([path], ["-c"])
        code, _, stderr, _ = native(text.encode(), ["-c"])
        self.assertEqual(code, 1)
        self.assertIn("exit status 1", status)
        self.assertIn("Converted, but with errors", status)
        marked = self.browser.find_element("css selector", "#messages pre.stderr").text
        for line in stderr.strip().split("\n"):
            self.assertIn(line, marked)
        self.assertIn("Checksum error in record 3: should be", marked)
        self.assertIn("[bad.hex line 3]", marked)
        # A run that writes no image fails in words and offers no download.
        status = self.convert([path], ["-t", "10", "-T", "8"])
        self.assertIn("Conversion failed", status)
        self.assertIn("exit status 1", status)
        self.assertIsNone(self.browser.find_element("id", "download").get_attribute("href"))

    def test_a_run_without_an_image_leaves_nothing_of_the_previous_one(self):
        # The page holds the chosen file, not its bytes: changed or deleted
        # on disk, it can no longer be read, and that run gives no image.
        b = self.browser
        text = "\n".join([record(0, 0, b"\x01\x02\x03\x04"), ":00000001FF", ""])
        for change in ("changed", "deleted"):
            with self.subTest(change=change):
                b.get("file://" + PAGE)
                path = self.write("gone.hex", text)
                self.assertIn("exit status 0", self.convert([path], ["-k", "0", "-f", "3"]))
                self.assertIsNotNone(self.download()[0])
                self.assertIn("Addr 00000003 set to", b.find_element("id", "facts").text)
                if change == "changed":
                    self.write("gone.hex", text + ":zz\n")
                else:
                    os.remove(path)
                before = b.execute_script("return document.getElementById('status').dataset.run")
                b.find_element("id", "convert").click()
                WebDriverWait(b, 30).until(lambda d: d.execute_script(
                    "return document.getElementById('status').dataset.run") != before)
                self.assertIn("Conversion failed", b.find_element("id", "status").text)
                self.assertEqual(self.download(), (None, None))
                self.assertFalse(b.find_element("id", "download").is_displayed())
                self.assertEqual(b.find_element("id", "facts").text, "")
                self.assertEqual(b.find_element("id", "messages").text, "")
                self.assertEqual(b.execute_script("return vorlaxe.drawnRanges().length"), 0)
                self.assertEqual(b.find_element("id", "hex-rows").text, "")
        # A fatal error of the core is a run of its own: its messages, no image.
        path = self.write("gone.hex", text)
        self.convert([path], [])
        self.assertIn("exit status 1", self.convert([path], ["-t", "10", "-T", "8"]))
        self.assertEqual(self.download(), (None, None))
        self.assertEqual(b.find_element("id", "facts").text, "")
        self.assertIn("Floor address", b.find_element("id", "messages").text)
        self.assertEqual(b.execute_script("return vorlaxe.drawnRanges().length"), 0)

    def test_messages_name_the_line_an_editor_shows(self):
        # A line of 2500 characters reaches the core in three pieces that
        # count as lines, and CR CR LF ends one line where an editor sees
        # two line ends: the messages still name the file's own lines.
        text = "".join([record(0, 0, b"\x01"), "\n", "x" * 2500, "\n", record(1, 0, b"\x02"),
                        "\r\r\n", ":zz\n"])
        path = self.write("long.hex", text)
        self.convert([path], [])
        _, _, stderr, _ = native(text.encode(), [])
        self.assertIn("line 6", stderr)  # the core's count of the last line
        messages = self.browser.find_element("id", "messages").text
        self.assertIn("[long.hex line 2]", messages)  # every piece of the long line
        self.assertIn("[long.hex line 5]", messages)  # :zz
        for wrong in ("line 3]", "line 4]", "line 6]"):
            self.assertNotIn("[long.hex " + wrong, messages)

    def test_two_files_merge_like_their_concatenation(self):
        # A bootloader below 08000000 without a final line break, and an
        # application that leans on the base the bootloader left and
        # overlaps its last two bytes.
        boot = "\n".join([record(0, 4, b"\x08\x00"), record(0, 0, bytes(range(16))),
                          record(0x10, 0, bytes(range(16, 32)))])
        app = "\n".join([record(0x1E, 0, b"\xAA\xBB\xCC\xDD"), record(0x100, 0, b"\x11" * 8),
                         ":zz", ":00000001FF", ""])
        paths = [self.write("boot.hex", boot), self.write("app.hex", app)]
        status = self.convert(paths, [])
        code, _, stderr, image = native((boot + "\n" + app).encode(), [])
        self.assertIn("exit status %d" % code, status)
        got, name = self.download()
        self.assertEqual(got, image)
        self.assertEqual(name, "boot.bin")
        messages = self.browser.find_element("id", "messages").text
        self.assertIn("Overlapped record detected", stderr)
        self.assertIn("[app.hex line 3]", messages)  # line 6 of the joined input
        warnings = self.browser.find_element("id", "warnings")
        self.assertTrue(warnings.is_displayed())
        self.assertIn("app.hex starts with data records", warnings.text)
        self.assertIn("08000000", warnings.text)

        drawn = self.browser.execute_script("return vorlaxe.drawnRanges()")
        data = [(r["first"], r["last"]) for r in drawn if r["kind"] == "data"]
        padding = [(r["first"], r["last"]) for r in drawn if r["kind"] == "padding"]
        overlaps = [r for r in drawn if r["kind"] == "overlap"]
        self.assertEqual(data[0][0], 0x08000000)
        self.assertEqual(max(last for _, last in data), 0x08000107)
        self.assertIn((0x08000022, 0x080000FF), padding)
        # The bad line takes the previous record's fields and writes them again:
        # the core's own account, not a second reading of the text.
        self.assertEqual([(r["first"], r["last"], r["source"]) for r in overlaps],
                         [(0x0800001E, 0x08000021, "app.hex line 1"), (0x08000100, 0x08000107, "app.hex line 3")])

        # The order can be changed: the application first, its records now
        # below the bootloader's base (an image of 128 MiB).
        self.browser.find_elements("css selector", "#file-list li:nth-child(2) button")[0].click()
        self.browser.find_element("id", "convert").click()
        WebDriverWait(self.browser, 30).until(
            lambda d: d.execute_script("return document.getElementById('status').dataset.run") == "2")
        _, _, _, image = native((app + boot + "\n").encode(), [])
        got, name = self.download()
        self.assertEqual((got, name), (image, "app.bin"))

    def test_the_page_stays_responsive_while_a_large_file_converts(self):
        # A 24 MiB image in 32-byte records, about 60 MB of text; every 64 KiB
        # block holds the same records under its own type-04 record.
        block = "\n".join(record(a, 0, bytes([(a >> 5) & 0xFF]) * 32) for a in range(0, 0x10000, 32))
        lines = [record(0, 4, (0x800 + n).to_bytes(2, "big")) + "\n" + block for n in range(0x180)]
        lines.append(":00000001FF\n")
        path = self.write("large.hex", "\n".join(lines))
        b = self.browser
        b.execute_script("""
            window.gaps = { max: 0, ticks: 0, last: performance.now() };
            window.ticker = setInterval(() => {
              const now = performance.now();
              if (vorlaxe.state.phase === 'converting') {
                gaps.max = Math.max(gaps.max, now - gaps.last);
                gaps.ticks++;
              }
              gaps.last = now;
            }, 20);""")
        status = self.convert([path], ["-k", "4", "-f", "097FFFFC"], timeout=120)
        gaps = b.execute_script("clearInterval(ticker); return [gaps.max, gaps.ticks, vorlaxe.state.timing.convertMs]")
        self.assertIn("exit status 0", status)
        # While the worker converts, the page's timer keeps ticking.
        self.assertGreater(gaps[1], 3, gaps)
        self.assertLess(gaps[0], 150, gaps)
        self.assertEqual(b.execute_script("return vorlaxe.state.answer.result.image.length"), 0x1800000)
        print("  conversion %.0f ms, longest pause of the page meanwhile %.0f ms" % (gaps[2], gaps[0]), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
