#!/usr/bin/env python3
"""The "Convert to" menu end to end: the built pavshellmenu, copied with its library into a
folder whose name needs every kind of quoting, starts a stub runner that records what it got.
The file managers' entries are read and launched by GLib's own rules (key files, desktop
launching, shell argument parsing) and checked by desktop-file-validate.

usage: shellmenu_e2e.py <path of pavshellmenu>   (exit 77: a tool is missing)"""
import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

COMMAND = os.path.abspath(sys.argv.pop(1))
REQUIRE = os.environ.get("PAV_REQUIRE_TOOLS", "0") not in ("", "0")

try:
    import gi
    gi.require_version("GLib", "2.0")
    from gi.repository import GLib
except (ImportError, ValueError):
    GLib = None

STUB = r'''#!/usr/bin/python3
import json, os, sys, time
rec = {"argv": sys.argv, "cwd": os.getcwd()}
if len(sys.argv) == 4 and os.path.exists(sys.argv[3]):
    st = os.stat(sys.argv[3])
    rec["list"] = open(sys.argv[3], "rb").read().hex()
    rec["mode"] = st.st_mode & 0o7777
    rec["dir_mode"] = os.stat(os.path.dirname(sys.argv[3])).st_mode & 0o7777
name = os.path.join(os.environ["PAV_STUB_RECORDS"], "%d-%d.json" % (time.time_ns(), os.getpid()))
with open(name + ".part", "w") as f:
    json.dump(rec, f)
os.rename(name + ".part", name)
'''

NASTY = ["plain.jpg", "two words.png", 'say "hi".tif', "it's.gif", "$(touch PWNED).bmp",
         "back\\slash `tick` 100%.webp"]


def utf16_list(paths):
    return b"\xff\xfe" + "".join(p + "\r\n" for p in paths).encode("utf-16-le")


class MenuE2E(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pavshellmenu_e2e_")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.bin = os.path.join(self.root, 'it\'s "x" $(y) a b')
        os.mkdir(self.bin)
        for f in (COMMAND, os.path.join(os.path.dirname(COMMAND), "libpavshellmenu.so")):
            shutil.copy2(f, self.bin)
        self.command = os.path.join(self.bin, "pavshellmenu")
        with open(os.path.join(self.bin, "pavrunner8"), "w") as f:
            f.write(STUB)
        os.chmod(os.path.join(self.bin, "pavrunner8"), 0o755)
        self.records = os.path.join(self.root, "records")
        self.files = os.path.join(self.root, "files")
        self.tmp = os.path.join(self.root, "tmp")
        for d in (self.records, self.files, self.tmp):
            os.mkdir(d)
        self.env = dict(os.environ, HOME=self.root, TMPDIR=self.tmp, PAV_STUB_RECORDS=self.records,
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_DATA_HOME=os.path.join(self.root, "data"), PATH="/usr/bin:/bin")
        self.list_dir = os.path.join(self.tmp, "Pictavo8-%d" % os.getuid())
        self.write_menu(["JPG", "PNG"])

    def write_menu(self, titles):
        menu = os.path.join(self.root, "config", "Pictavo8", "cmenu", "context.txt")
        os.makedirs(os.path.dirname(menu), exist_ok=True)
        text = "\r\n" + self.tmp + "/\r\n" + self.bin + "/\r\n" + "".join(t + "\r\n" for t in titles)
        with open(menu, "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))
        return menu

    def run_menu(self, *args, cwd=None, env=None):
        return subprocess.run([self.command, *args], cwd=cwd or self.files, env=env or self.env,
                              capture_output=True, text=True, timeout=30)

    def take_records(self, count):
        deadline = time.time() + 10
        while time.time() < deadline and len(glob.glob(os.path.join(self.records, "*.json"))) < count:
            time.sleep(0.02)
        names = sorted(glob.glob(os.path.join(self.records, "*.json")))
        records = []
        for n in names:
            with open(n) as f:
                records.append(json.load(f))
        for n in names:
            os.remove(n)
        self.assertEqual(len(records), count, records)
        return records

    def assert_list_of(self, record, paths, item="2"):
        argv = record["argv"]
        self.assertEqual(argv[:3], [os.path.join(self.bin, "pavrunner8"), "context_new", item])
        self.assertEqual(os.path.dirname(argv[3]), self.list_dir)
        base = os.path.basename(argv[3])
        self.assertTrue(base.startswith("qvp") and base.endswith(".txt"), base)
        self.assertEqual(bytes.fromhex(record["list"]), utf16_list(paths))
        self.assertEqual(record["mode"], 0o600)
        self.assertEqual(record["dir_mode"], 0o700)

    def no_pwned(self):
        for dirpath, _, names in os.walk(self.root):
            self.assertNotIn("PWNED", names, dirpath)

    def test_item_starts_the_runner_with_a_private_list(self):
        for _ in range(2):
            r = self.run_menu("--item", "2", "--", "a.jpg", "b c.png")
            self.assertEqual(r.returncode, 0, r.stderr)
        first, second = self.take_records(2)
        expected = [os.path.join(self.files, "a.jpg"), os.path.join(self.files, "b c.png")]
        self.assert_list_of(first, expected)
        self.assert_list_of(second, expected)
        self.assertNotEqual(first["argv"][3], second["argv"][3])

        r = self.run_menu("--item", "1", "--", "file://" + self.files + "/x%20y%C3%A9.jpg")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_list_of(self.take_records(1)[0], [self.files + "/x yé.jpg"], item="1")

    def test_refusals_start_nothing(self):
        bad_tmp = os.path.join(self.root, "not-a-folder")
        open(bad_tmp, "w").close()
        cases = [
            ("line feed in a name", ["--item", "1", "--", "a\nb.jpg"], self.env),
            ("remote URI", ["--item", "1", "--", "smb://server/share/a.jpg"], self.env),
            ("temporary folder unusable", ["--item", "1", "--", "a.jpg"], dict(self.env, TMPDIR=bad_tmp)),
            ("no such item", ["--item", "3", "--", "a.jpg"], self.env),
            ("bad item number", ["--item", "x", "--", "a.jpg"], self.env),
        ]
        for name, args, env in cases:
            with self.subTest(name):
                r = self.run_menu(*args, env=env)
                self.assertEqual(r.returncode, 2)
                self.assertTrue(r.stderr.strip())
        os.remove(os.path.join(self.root, "config", "Pictavo8", "cmenu", "context.txt"))
        r = self.run_menu("--item", "1", "--", "a.jpg")
        self.assertEqual(r.returncode, 2)
        self.assertIn("switched off", r.stderr)
        time.sleep(0.3)
        self.assertEqual(os.listdir(self.records), [])
        self.assertEqual(os.listdir(self.list_dir) if os.path.isdir(self.list_dir) else [], [])

    @unittest.skipIf(GLib is None, "python3-gi missing")
    def test_menu_entries_pass_every_name_exactly(self):
        self.write_menu(["JPG", "", "PNG & co"])
        r = self.run_menu("--write-menus")
        self.assertEqual(r.returncode, 0, r.stderr)
        data = os.path.join(self.root, "data")
        names = [os.path.join(self.files, n) for n in NASTY]
        for n in names:
            open(n, "w").close()

        # Dolphin: a key file, the actions in item order, only the Service-type notes.
        desktop = os.path.join(data, "kio", "servicemenus", "pictavo-convert.desktop")
        self.assertEqual(os.stat(desktop).st_mode & 0o7777, 0o755)
        kf = GLib.KeyFile()
        kf.load_from_file(desktop, GLib.KeyFileFlags.NONE)
        self.assertEqual(kf.get_string("Desktop Entry", "Type"), "Service")
        self.assertEqual(kf.get_string_list("Desktop Entry", "Actions"), ["item001", "item003"])
        self.assertEqual(kf.get_string("Desktop Action item003", "Name"), "PNG & co")
        v = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        notes = [l for l in v.stdout.splitlines() if l.strip()]
        self.assertEqual(len(notes), 3, v.stdout)
        for note, word in zip(notes, ["all/allfiles", "MimeType", "Actions"]):
            self.assertIn(word, note)

        # Its Exec, launched by GLib's own rules.
        app = GLib.KeyFile()
        app.set_string("Desktop Entry", "Type", "Application")
        app.set_string("Desktop Entry", "Name", "Convert")
        app.set_string("Desktop Entry", "Exec", kf.get_string("Desktop Action item003", "Exec"))
        app_file = os.path.join(self.root, "convert-test.desktop")
        app.save_to_file(app_file)
        r = subprocess.run(["gio", "launch", app_file, *names], cwd=self.root, env=self.env,
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_list_of(self.take_records(1)[0], names, item="3")

        # GNOME Files: the script runs in the browsed folder with the bare names.
        script = os.path.join(data, "nautilus", "scripts", "Convert to", "PNG & co")
        self.assertEqual(os.stat(script).st_mode & 0o7777, 0o755)
        r = subprocess.run([script, *NASTY], cwd=self.files, env=self.env, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_list_of(self.take_records(1)[0], names, item="3")
        self.assertEqual(sorted(os.listdir(os.path.dirname(script))), ["JPG", "PNG & co"])

        # Nemo: key-file value, field codes, each file single-quoted, then shell parsing.
        action = os.path.join(data, "nemo", "actions", "pictavo-convert-003.nemo_action")
        kf = GLib.KeyFile()
        kf.load_from_file(action, GLib.KeyFileFlags.NONE)
        self.assertEqual(kf.get_string("Nemo Action", "Quote"), "single")
        self.assertEqual(kf.get_string("Nemo Action", "Name"), "Convert to PNG & co")
        exec_line = kf.get_string("Nemo Action", "Exec")
        exec_line = exec_line.replace("%F", " ".join(GLib.shell_quote(n) for n in names)).replace("%%", "%")
        ok, argv = GLib.shell_parse_argv(exec_line)
        r = subprocess.run(argv, cwd=self.root, env=self.env, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_list_of(self.take_records(1)[0], names, item="3")
        self.assertFalse(os.path.exists(os.path.join(data, "nemo", "actions", "pictavo-convert-002.nemo_action")))
        self.no_pwned()

        # The menu switched off takes our entries away.
        os.remove(os.path.join(self.root, "config", "Pictavo8", "cmenu", "context.txt"))
        self.assertEqual(self.run_menu("--write-menus").returncode, 0)
        self.assertFalse(os.path.exists(desktop))
        self.assertFalse(os.path.exists(os.path.dirname(script)))
        self.assertEqual(os.listdir(os.path.join(data, "nemo", "actions")), [])


if __name__ == "__main__":
    missing = [t for t in ("desktop-file-validate", "gio") if shutil.which(t) is None]
    if GLib is None:
        missing.append("python3-gi")
    if missing:
        print("missing: " + ", ".join(missing))
        sys.exit(1 if REQUIRE else 77)
    unittest.main(verbosity=2)
