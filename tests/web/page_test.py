#!/usr/bin/python3
"""page_test.py - the built page in headless Chromium, opened from disk.

    page_test.py PAGE NATIVE_TOOL EXAMPLES_DIR

Picks files through the page's file input, sets options, converts, and
holds the downloaded bytes, the messages, the status and the drawn map
against the native tool run on the same bytes; at phone to desktop widths
and in both languages, holds the layout (no sideways scroll, Convert and
the result in view) and runs axe-core's WCAG 2.x A and AA rules on each
state, writing a screenshot of each into the build folder (screenshots/
beside the page) for a person to look at. axe-core comes from
test-tools/node_modules in the build folder (tools/test.sh installs it).
Exits 77 (skipped) when no Chromium or chromedriver is installed, unless
VORLAXE_WEB_REQUIRED=1.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PAGE, TOOL, EXAMPLES = (os.path.abspath(p) for p in sys.argv[1:4])
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
BUILD = os.path.dirname(os.path.dirname(PAGE))
AXE = os.path.join(BUILD, "test-tools", "node_modules", "axe-core", "axe.min.js")
SHOTS = os.path.join(os.path.dirname(PAGE), "screenshots")
REQUIRED = os.environ.get("VORLAXE_WEB_REQUIRED") == "1"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

if webdriver is None or not CHROMIUM or not os.path.exists(DRIVER):
    print("skipped: needs chromium, chromium-driver and python3-selenium")
    sys.exit(1 if REQUIRED else 77)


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


def native_merge(files, args):
    """The native tool's --merge of the files ([(name, bytes)], in order) into
    merged.bin: status, stderr, and the SHA-256 of its output (None for none)."""
    with tempfile.TemporaryDirectory() as work:
        for name, data in files:
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        run = subprocess.run([TOOL, "--merge", *args, "--output=merged.bin", *(n for n, _ in files)],
                             cwd=work, capture_output=True)
        out = os.path.join(work, "merged.bin")
        return run.returncode, run.stderr.decode(), hashlib.sha256(read(out)).hexdigest() if os.path.exists(out) else None


def sha(data):
    return hashlib.sha256(data).hexdigest()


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
        self.set_language("en")  # the choice persists across loads of the page

    def write(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(text.encode())
        return path

    def convert(self, paths, args, timeout=60):
        """Picks the files, sets the options, converts; the status text after."""
        b = self.browser
        self.pick(paths)
        b.execute_script("vorlaxe.setOptions(arguments[0])", args)
        before = b.execute_script("return document.getElementById('status').dataset.run || '0'")
        b.find_element("id", "convert").click()
        WebDriverWait(b, timeout).until(
            lambda d: d.execute_script("return document.getElementById('status').dataset.run || '0'") != before)
        return b.find_element("id", "status").text

    def pick(self, paths):
        """Chooses the files (chromedriver adds to what a multiple input holds: emptied first)."""
        self.browser.execute_script("document.getElementById('file').value = ''")
        self.browser.find_element("id", "file").send_keys("\n".join(paths))

    def download(self, link="document.getElementById('download')"):
        """The SHA-256 of the bytes behind a download link, and its file name."""
        return tuple(self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const a = %s;
            if (!a.href || !a.href.startsWith('blob:')) { done([null, null]); return; }
            fetch(a.href).then((r) => r.arrayBuffer()).then((buffer) => crypto.subtle.digest('SHA-256', buffer))
              .then((digest) => done([Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join(''),
                                      a.download]));""" % link))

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

    def test_check_at_end_of_the_slot_gives_the_image_of_crc_at_end(self):
        """The button "in the last bytes of the slot" and the tool's --crc-at-end store the same."""
        path = os.path.join(EXAMPLES, "blinky.hex")
        b = self.browser
        # The presets, from the module's catalogue, are the list's sets with their arguments.
        with open(os.path.join(EXAMPLES, "..", "CRC list.txt"), encoding="utf-8") as f:
            listed = [line.split() for line in f if line[:1] not in ("#", "\n") and "=" not in line]
        presets = b.execute_script("return CRC_PRESETS.map((p) => [p.name, ...p.args])")
        self.assertEqual(presets, [[words[0]] + words[8:] for words in listed])
        for name, slot in (("CRC-32/ISO-HDLC", ["-s", "08000000", "-l", "4000"]),
                           ("CRC-16/XMODEM", ["-s", "07FFFF00", "-l", "4000", "-E", "1"])):
            with self.subTest(name=name):
                b.execute_script("vorlaxe.setOptions(arguments[0])", slot)
                b.execute_script("""const s = document.getElementById('check-kind');
                    s.value = 'p' + CRC_PRESETS.findIndex((p) => p.name === arguments[0]);
                    s.dispatchEvent(new Event('change'));""", name)
                b.execute_script("document.getElementById('check-at-end').click()")  # under the sticky Convert
                args = b.execute_script("return vorlaxe.options()")
                self.assertIn("-f", args)
                self.assertIn("exit status 0", self.convert([path], args))
                code, _, err, image = native(read(path), slot + ["--crc=" + name.lower(), "--crc-at-end"])
                self.assertEqual(code, 0, err)
                self.assertEqual(self.download()[0], image)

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

    def test_the_chinese_page_says_what_each_message_means(self):
        b = self.browser
        # Every code of the module has its meaning in Chinese.
        missing = b.execute_script("""return Object.keys(CORE_FACTS.codes).filter(
            (name) => !/[\u4e00-\u9fff]/.test(CODE_TEXTS.zh[name] || ''))""")
        self.assertEqual(missing, [])
        self.assertGreater(b.execute_script("return Object.keys(CORE_FACTS.codes).length"), 50)
        text = "\n".join([record(0, 0, b"\x01\x02"), record(2, 0, b"\x03")[:-2] + "00", ":zz", ":00000001FF", ""])
        path = self.write("bad.hex", text)
        _, _, stderr, _ = native(text.encode(), ["-c"])
        for language in ("zh", "en"):
            with self.subTest(language=language):
                self.set_language(language)
                self.convert([path], ["-c"])
                pre = b.find_element("css selector", "#messages pre.stderr")
                shown = pre.text.split("\n")
                meanings = [e.text.strip() for e in pre.find_elements("css selector", ".meaning")]
                # The tool's lines stay whole, each a line of its own.
                for line in stderr.strip().split("\n"):
                    self.assertTrue(any(s.startswith(line) for s in shown), line)
                if language == "en":
                    self.assertEqual(meanings, [])
                    continue
                # Each message, under its own line, with what its code means.
                names = b.execute_script("return vorlaxe.state.answer.result.diagnostics.map((d) => d.name)")
                expected = b.execute_script("return arguments[0].map((n) => '↳ ' + CODE_TEXTS.zh[n])", names)
                self.assertEqual(meanings, expected)
                self.assertIn("VORLAXE_E_RECORD_CHECKSUM", names)
                for meaning in meanings:
                    at = shown.index(meaning if meaning in shown else "  " + meaning)
                    self.assertTrue(shown[at - 1].split("  [")[0] in stderr, shown[at - 1])
                b.execute_script("arguments[0].scrollIntoView({block: 'center'})", pre)
                os.makedirs(SHOTS, exist_ok=True)
                b.save_screenshot(os.path.join(SHOTS, "zh-meanings.png"))

    def test_strict_tick_writes_the_option_and_refuses_the_image(self):
        b = self.browser
        tick = b.find_element("id", "opt--strict")
        self.assertFalse(tick.is_selected())  # off by default, beside the ticked -c
        self.assertTrue(b.find_element("id", "opt-c").is_selected())
        b.execute_script("arguments[0].scrollIntoView({block: 'center'})", tick)
        tick.click()
        self.assertIn("vorlaxe -b -c --strict ", b.find_element("id", "command").text)
        # A byte written again with the pad value: no message without it.
        text = "\n".join([record(0x10, 0, b"\x01\x02\x03\x04"), record(0x12, 0, b"\xff"), ":00000001FF", ""])
        path = self.write("twice.hex", text)
        status = self.convert([path], ["-c", "--strict"])
        code, _, stderr, image = native(text.encode(), ["-c", "--strict"])
        self.assertEqual((code, image), (1, None))
        self.assertIn("exit status 1", status)
        self.assertIn("Overlap at 00000012-00000012: line 2 writes over line 1.", status)
        marked = b.find_element("css selector", "#messages pre.stderr").text
        for line in stderr.strip().split("\n"):
            self.assertIn(line, marked)
        self.assertEqual(self.download(), (None, None))
        self.assertIn("exit status 0", self.convert([path], ["-c"]))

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

    def merged_status(self, paths, args):
        """Converts the files (several: merged) and gives the status, its kind and the download."""
        status = self.convert(paths, args)
        return status, self.browser.find_element("id", "status").get_attribute("class"), self.download()

    def test_files_merge_each_read_as_if_it_were_alone(self):
        # A bootloader from 08000000 without a final line break, and an
        # application with its own base that writes over the bootloader's
        # last two bytes: a warning, and not a green status.
        boot = "\n".join([record(0, 4, b"\x08\x00"), record(0, 0, bytes(range(16))),
                          record(0x10, 0, bytes(range(16, 32)))])
        app = "\n".join([record(0, 4, b"\x08\x00"), record(0x1E, 0, b"\xAA\xBB\xCC\xDD"),
                         record(0x100, 0, b"\x11" * 8), ":00000001FF", ""])
        paths = [self.write("boot.hex", boot), self.write("app.hex", app)]
        expected = bytes(range(30)) + b"\xAA\xBB\xCC\xDD" + b"\xFF" * 0xDE + b"\x11" * 8
        status, kind, (got, name) = self.merged_status(paths, [])
        self.assertIn("Converted, but the files overlap: Overlap at 0800001E-0800001F: app.hex:2 writes over boot.hex:3.", status)
        self.assertIn("exit status 0", status)
        self.assertEqual(kind, "warn")
        self.assertEqual((got, name), (sha(expected), "merged.bin"))
        # The tool's --merge: the same bytes and the same messages.
        code, stderr, image = native_merge([("boot.hex", boot.encode()), ("app.hex", app.encode())], [])
        self.assertEqual((code, image), (0, got))
        b = self.browser
        shown = b.find_element("css selector", "#messages pre.stderr").text
        self.assertEqual([line.split("  [")[0] for line in shown.split("\n")], stderr.strip().split("\n"))
        self.assertEqual(b.find_element("id", "command").text, "vorlaxe --merge --output=merged.bin boot.hex app.hex")
        self.assertIn("[app.hex line 2]", b.find_element("id", "messages").text)
        drawn = b.execute_script("return vorlaxe.drawnRanges()")
        # Each file's data has its colour; the overlap names both writers.
        self.assertEqual(sorted({r["file"] for r in drawn if r["kind"] == "data"}), [0, 1])
        self.assertEqual([(r["first"], r["last"], r["source"], r["over"]) for r in drawn if r["kind"] == "overlap"],
                         [(0x0800001E, 0x08000021, "app.hex line 2", "boot.hex")])  # the record's range
        # The npm package's call on the page merges an array of inputs the same way.
        result = b.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const enc = (s) => new TextEncoder().encode(s);
            vorlaxe.convert([{ name: 'boot.hex', hex: enc(arguments[0]) }, { name: 'app.hex', hex: enc(arguments[1]) }], [])
              .then((r) => crypto.subtle.digest('SHA-256', r.image).then((d) => done([r.status,
                Array.from(new Uint8Array(d), (x) => x.toString(16).padStart(2, '0')).join(''),
                r.diagnostics.map((x) => x.file)])));""", boot, app)
        self.assertEqual(result, [0, sha(expected), [1]])
        # Under --strict the overlap is an error: no image.
        status, kind, download = self.merged_status(paths, ["--strict"])
        self.assertIn("exit status 1", status)
        self.assertIn("app.hex:2 writes over boot.hex:3.", status)
        self.assertEqual((kind, download), ("fail", (None, None)))
        # In the other order the bootloader's bytes win.
        b.execute_script("vorlaxe.setOptions([])")
        b.find_elements("css selector", "#file-list li:nth-child(2) button")[0].click()
        self.assertTrue(b.find_element("id", "command").text.endswith(" app.hex boot.hex"))
        before = b.execute_script("return document.getElementById('status').dataset.run")
        b.find_element("id", "convert").click()
        WebDriverWait(b, 30).until(lambda d: d.execute_script("return document.getElementById('status').dataset.run") != before)
        self.assertIn("boot.hex:3 writes over app.hex:2.", b.find_element("id", "status").text)
        self.assertEqual(self.download()[0], sha(bytes(range(32)) + b"\xCC\xDD" + expected[34:]))

    def test_merged_files_keep_their_own_address_records(self):
        # A type-02 bootloader (base 00010000) and an application with no
        # extended address record, then one with a type-04 record: joined,
        # the application would land above 00010000, or its type-04 record
        # be ignored; merged, each lies where it does alone.
        boot = "\n".join([record(0, 2, b"\x10\x00"), record(0, 0, b"\x01\x02\x03\x04"), ":00000001FF", ""])
        bare = "\n".join([record(0x100, 0, b"\xAA\xBB"), ":00000001FF", ""])
        linear = "\n".join([record(0, 4, b"\x00\x00"), record(0x100, 0, b"\xAA\xBB"), ":00000001FF", ""])
        expected = b"\xAA\xBB" + b"\xFF" * (0x10000 - 0x102) + b"\x01\x02\x03\x04"
        for app in (bare, linear):
            with self.subTest(app=app.split("\n")[0]):
                paths = [self.write("boot.hex", boot), self.write("app.hex", app)]
                status, kind, (got, _) = self.merged_status(paths, ["-c"])
                self.assertIn("Conversion done.", status)
                self.assertEqual((kind, got), ("ok", sha(expected)))
                self.assertEqual(self.browser.find_elements("css selector", "#messages pre.stderr"), [])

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

    # ------------------------------------------------------------------
    # Layout, language and accessibility at phone to desktop widths
    # ------------------------------------------------------------------

    def viewport(self, width, height):
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                     {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def axe(self):
        """axe-core's violations of the WCAG 2.x A and AA rules on the page as it is."""
        b = self.browser
        if not b.execute_script("return !!window.axe"):
            with open(AXE, encoding="utf-8") as f:
                b.execute_script(f.read())
        return b.execute_async_script("""
            const done = arguments[arguments.length - 1];
            axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
                                resultTypes: ['violations'] })
              .then((r) => done(r.violations.map((v) => ({ id: v.id, help: v.help,
                                                           nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }))))
              .catch((e) => done([{ id: 'axe failed', help: String(e), nodes: [] }]));""")

    def layout(self):
        return self.browser.execute_script("""
            const inView = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                                     return r.height > 0 && r.top >= 0 && r.bottom <= innerHeight; };
            /* Anything wider than its box that does not scroll itself: cut text. */
            const cut = [];
            for (const e of document.querySelectorAll('body *')) {
              const s = getComputedStyle(e);
              if (e.offsetParent === null || s.overflowX !== 'visible' || ['CANVAS', 'PRE', 'CODE'].includes(e.tagName)) continue;
              const r = e.getBoundingClientRect();
              if (r.right > innerWidth + 0.5 || r.left < -0.5) cut.push(e.id || e.className || e.tagName);
            }
            return { scrollWidth: document.documentElement.scrollWidth, width: document.documentElement.clientWidth,
                     convert: inView('convert'), heading: inView('result-heading'),
                     focused: document.activeElement && document.activeElement.id, outside: cut.slice(0, 5) };""")

    def state_checks(self, name, converted, smooth=True):
        b = self.browser
        if converted and smooth:  # the result scrolls into view smoothly, unless reduced motion is asked for
            try:
                WebDriverWait(b, 5).until(lambda d: self.layout()["heading"])
            except Exception:
                pass
        got = self.layout()
        self.assertLessEqual(got["scrollWidth"], got["width"], "%s: sideways scroll" % name)
        self.assertEqual(got["outside"], [], "%s: outside the page" % name)
        self.assertTrue(got["convert"], "%s: Convert out of view" % name)
        if converted:
            self.assertTrue(got["heading"], "%s: the result heading out of view" % name)
            self.assertEqual(got["focused"], "result-heading", name)
        os.makedirs(SHOTS, exist_ok=True)
        b.save_screenshot(os.path.join(SHOTS, name + ".png"))
        self.assertEqual(self.axe(), [], name)
        return got

    def set_language(self, language):
        b = self.browser
        b.execute_script("const s = document.getElementById('language'); s.value = arguments[0];"
                         "s.dispatchEvent(new Event('change'));", language)

    def english_left(self):
        """English texts of the page on the Chinese page (the tool's own messages aside)."""
        return self.browser.execute_script("""
            const english = Object.values(TEXTS.en).filter((s) => s.length >= 8 && !/%|^[-.0-9a-z() ]+$/.test(s) && !Object.values(TEXTS.zh).includes(s));
            const shown = [document.body.innerText, ...Array.from(document.querySelectorAll('[aria-label],[placeholder],[title]'),
              (e) => [e.getAttribute('aria-label'), e.getAttribute('placeholder'), e.getAttribute('title')].join(' '))]
              .join('\\n').replace(/^.*(Vorlaxe v|Binary file|Checksum error|line \\d|record|Overlapped|Data record).*$/gm, '');
            return english.filter((s) => shown.includes(s));""")

    def test_every_width_and_language_before_and_after_converting(self):
        if not os.path.exists(AXE):
            if REQUIRED:
                self.fail("axe-core is not installed: " + AXE)
            self.skipTest("axe-core is not installed: " + AXE)
        blinky = os.path.join(EXAMPLES, "blinky.hex")
        bad = self.write("bad.hex", "\n".join([record(0, 0, b"\x01\x02"), record(2, 0, b"\x03")[:-2] + "00",
                                               ":zz", ":00000001FF", ""]))
        boot = self.write("boot.hex", "\n".join([record(0, 4, b"\x08\x00"), record(0, 0, bytes(range(16))), ""]))
        app = self.write("app.hex", "\n".join([record(0, 4, b"\x08\x00"), record(0x0C, 0, b"\xAA" * 8),
                                               record(0x4000, 0, b"\x55" * 16), ":00000001FF", ""]))
        # Code at 08000000 and two option bytes at 08400000: a 4 MiB image
        # of which 20 bytes are data.
        far = self.write("far.hex", "\n".join([record(0, 4, b"\x08\x00"), record(0, 0, bytes(range(1, 17))),
                                               record(0, 4, b"\x08\x40"), record(0, 0, b"\x5A\xA5\x12\x34"),
                                               ":00000001FF", ""]))
        cases = [("blinky", [blinky]), ("error", [bad]), ("merged", [boot, app]), ("padding", [far])]
        for width, height in ((320, 640), (390, 844), (1366, 768), (1920, 1080)):
            self.viewport(width, height)
            # At 390 the reader asks for reduced motion: the result is in
            # view at once, not after a smooth scroll.
            reduce = width == 390
            self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
                {"name": "prefers-reduced-motion", "value": "reduce" if reduce else "no-preference"}]})
            for language in ("en", "zh"):
                self.browser.get("file://" + PAGE)
                self.set_language(language)
                prefix = "%d-%s-" % (width, language)
                with self.subTest(width=width, language=language, state="before"):
                    self.state_checks(prefix + "before", converted=False)
                    self.assertIn("-c", self.browser.find_element("id", "command").text.split())
                for case, paths in cases:
                    with self.subTest(width=width, language=language, state=case):
                        self.pick(paths)
                        before = self.browser.execute_script("return document.getElementById('status').dataset.run")
                        self.browser.find_element("id", "convert").click()
                        WebDriverWait(self.browser, 60).until(lambda d: d.execute_script(
                            "return document.getElementById('status').dataset.run") != before)
                        self.state_checks(prefix + case, converted=True, smooth=not reduce)
                        # The hex view has fewer bytes a row where 16 do not fit.
                        row = self.browser.execute_script("return vorlaxe.hexRowBytes()")
                        if width >= 1366:
                            self.assertEqual(row, 16, prefix + case)
                        else:
                            self.assertLess(row, 16, prefix + case)
                        if language == "zh":
                            self.assertEqual(self.english_left(), [], prefix + case)
                        if width == 1366:
                            self.check_downloads(case, paths)
        self.browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    def check_downloads(self, case, paths):
        """The downloads of a state against the native tool with the page's
        default options (-c) and the command lines the page shows."""
        # Each of these files opens with its own type-04 record and none but
        # the last has an end-of-file record: merged, they give what their
        # concatenation gives.
        inputs = [read(p) for p in paths]
        joined = b"".join(inputs)
        code, _, _, image = native(joined, ["-c"])
        got, name = self.download()
        self.assertEqual(got, image, case)
        stem = os.path.splitext(os.path.basename(paths[0]))[0] if len(paths) == 1 else "merged"
        self.assertEqual(name, None if image is None else stem + ".bin", case)
        command = self.browser.find_element("id", "command").text
        names = " ".join(os.path.basename(p) for p in paths)
        if len(paths) > 1:
            self.assertEqual(command, "vorlaxe --merge -c --output=merged.bin " + names)
        else:
            self.assertEqual(command, "vorlaxe -b -c " + names)
        facts = self.browser.find_element("id", "facts").text
        regions = self.browser.execute_script("return vorlaxe.regions()")
        links = self.browser.find_elements("css selector", "a.region-download")
        if case == "padding":
            self.assertTrue(self.browser.find_element("id", "padding-note").is_displayed())
            self.assertEqual([(r["first"], r["last"]) for r in regions], [(0x08000000, 0x0800000F), (0x08400000, 0x08400003)])
            self.assertEqual(len(links), 2)
            commands = self.browser.find_elements("css selector", "#region-list code")
            for i, r in enumerate(regions):
                args = ["-c", "-s", "%X" % r["first"], "-l", "%X" % (r["last"] - r["first"] + 1)]
                self.assertIn("vorlaxe -b " + " ".join(args[1:] + ["-c"]), commands[i].text)
                _, _, _, part = native(joined, args)
                self.assertEqual(self.download("document.querySelectorAll('a.region-download')[%d]" % i),
                                 (part, "far-%08X.bin" % r["first"]))
        else:
            self.assertFalse(self.browser.find_element("id", "padding-note").is_displayed(), case)
            self.assertEqual(links, [], case)
        if case == "blinky":
            for fact in ("0x08000000", "0x08003C0B", "15,372"):
                self.assertIn(fact, facts)

    def test_a_stored_value_belongs_to_the_region_it_lands_next_to(self):
        # Option bytes 4 MiB above the code, a CRC-32 just below them: it
        # joins the upper region; a forced value's region is made exactly by
        # the command line shown beside it, a check value's is not (it was
        # computed over the whole image), and the page says so.
        text = "\n".join([record(0, 4, b"\x08\x00"), record(0, 0, bytes(range(1, 17))),
                          record(0, 4, b"\x08\x40"), record(0, 0, b"\x5A\xA5\x12\x34"), ":00000001FF", ""])
        path = self.write("opt.hex", text)
        for args, exact in ((["-c", "-k", "4", "-f", "083FFFFC"], False), (["-c", "-k", "2", "-F", "083FFFFC", "11223344"], True)):
            with self.subTest(args=args):
                self.convert([path], args)
                regions = self.browser.execute_script("return vorlaxe.regions()")
                self.assertEqual([(r["first"], r["last"], r["stored"]) for r in regions],
                                 [(0x08000000, 0x0800000F, False), (0x083FFFFC, 0x08400003, True)])
                command = self.browser.find_elements("css selector", "#region-list code")[1].text
                self.assertIn("vorlaxe -b -s 83FFFFC -l 8 %s opt.hex" % " ".join(args), command)
                _, _, _, part = native(text.encode(), command.split()[2:-1])  # vorlaxe -b ARGS opt.hex
                got, _ = self.download("document.querySelectorAll('a.region-download')[1]")
                self.assertEqual(got == part, exact)
                self.assertEqual(bool(self.browser.find_elements("css selector", ".region-differs")), not exact)

    def test_keyboard_paths(self):
        b = self.browser
        from selenium.webdriver.common.keys import Keys
        b.execute_script("window.opened = 0; document.getElementById('file').click = () => { window.opened++; };")
        # The drop zone's button is the second stop of the Tab key (after the
        # language); the zone shows where the focus is.
        b.find_element("tag name", "body").send_keys(Keys.TAB)
        b.switch_to.active_element.send_keys(Keys.TAB)
        self.assertEqual(b.execute_script("return document.activeElement.id"), "choose")
        drop = b.switch_to.active_element
        self.assertNotEqual(b.execute_script("return getComputedStyle(document.activeElement).outlineStyle"), "none")
        self.assertEqual(b.execute_script("return getComputedStyle(document.getElementById('drop')).borderTopStyle"), "solid")
        drop.send_keys(Keys.ENTER)
        drop.send_keys(Keys.SPACE)
        self.assertEqual(b.execute_script("return window.opened"), 2)
        # Merged files move with the keyboard, and the focus stays with the moved file.
        one = self.write("one.hex", record(0, 0, b"\x01") + "\n")
        two = self.write("two.hex", record(1, 0, b"\x02") + "\n")
        self.pick([one, two])
        b.find_element("css selector", "#file-list li:nth-child(1) button[data-action=moveDown]").send_keys(Keys.ENTER)
        self.assertEqual([e.text.split(" ")[0] for e in b.find_elements("css selector", "#file-list .name")], ["two.hex", "one.hex"])
        focused = b.switch_to.active_element
        self.assertEqual(focused.get_attribute("aria-label"), "Move one.hex up")
        self.assertIn("one.hex is now file 2", b.find_element("id", "file-news").get_attribute("textContent"))
        # The map: a focusable image with a name, its ranges one arrow key apart.
        b.find_element("id", "convert").click()
        WebDriverWait(b, 30).until(lambda d: d.execute_script("return document.getElementById('status').dataset.run") == "1")
        canvas = b.find_element("id", "map")
        self.assertIn("data regions: 1, from 00000000 to 00000001", canvas.get_attribute("aria-label"))
        canvas.send_keys(Keys.HOME)
        first = b.find_element("id", "map-tip").text
        canvas.send_keys(Keys.ARROW_RIGHT)
        second = b.find_element("id", "map-tip").text
        self.assertIn("00000000", first)
        self.assertNotEqual(first, second)
        self.assertIn("one.hex line 1", first + second)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
