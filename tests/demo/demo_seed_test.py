#!/usr/bin/python3
"""The demo's seeding and server, checked with the program's own tools and
the program itself: what the seed writes is what a client can read, and
the demo settings connect."""
import argparse
import fnmatch
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ARGS = None
DATA = os.path.join("home", "data", "Orrindel", "Telvanto Transcriptionist")


def run(cmd, env=None, check=True, **kw):
    r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120, **kw)
    if check and r.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (cmd[0], r.returncode,
                                                    r.stderr.decode(errors="replace")))
    return r


def ini_value(path, key):
    with open(path, encoding="utf-8") as f:
        for line in f:
            k, sep, v = line.rstrip("\r\n").partition("=")
            if sep and k.lower() == key.lower():
                return v
    return None


def job_key(name):
    """The pattern that finds every file of a job whatever its head and
    transcriptionist: job number, separator and dictator, then any five
    characters and the rest of the stem."""
    stem = os.path.splitext(name)[0]
    key = stem[2:16]
    if len(stem) > 21:
        key += "?????" + stem[21:]
    return key


class Server:
    """The demo server as scripts/run starts it, on a port the test chooses."""

    def __init__(self, demo, port, tls):
        self.port_file = os.path.join(demo, "server.port")
        if os.path.exists(self.port_file):
            os.unlink(self.port_file)
        self.proc = subprocess.Popen(
            [sys.executable, ARGS.server, "--root", os.path.join(demo, "server"),
             "--password-file", os.path.join(demo, "ftp-password"), "--port", str(port),
             "--tls", tls, "--cert", os.path.join(demo, "cert.pem"),
             "--key", os.path.join(demo, "key.pem"), "--port-file", self.port_file],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.output = b""
        deadline = time.time() + 30
        while not os.path.exists(self.port_file):
            if self.proc.poll() is not None or time.time() > deadline:
                self.stop()
                raise AssertionError("the demo server did not start: %s" % self.output)
            time.sleep(0.05)
        with open(self.port_file) as f:
            info = dict(line.strip().split("=", 1) for line in f if "=" in line)
        self.port = int(info["port"])
        self.tls = info["tls"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.output += self.proc.communicate(timeout=30)[0]


class DemoSeed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="telvanto-demo-test-")
        cls.demo = os.path.join(cls.tmp, "demo")
        run([sys.executable, ARGS.seed, cls.demo, "--crypt", ARGS.crypt, "--local-job"])
        cls.data = os.path.join(cls.demo, DATA)
        cls.ini = os.path.join(cls.data, "qorv.ini")
        with open(os.path.join(cls.demo, "ftp-password")) as f:
            cls.password = f.readline().strip()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def ftp(self, server, *command, tls="none", fingerprint=None):
        env = dict(os.environ, TELVANTO_FTP_PASSWORD=self.password)
        cmd = [ARGS.ftp, "--port", str(server.port), "--user", "demo", "--timeout", "20",
               "--tls", tls]
        if fingerprint:
            cmd += ["--trust-cert", fingerprint]
        return run(cmd + ["127.0.0.1"] + list(command), env=env).stdout.decode()

    def decrypt(self, key, path):
        out = os.path.join(self.tmp, "plain.out")
        run([ARGS.crypt, "dec", path, out], env=dict(os.environ, TELVANTO_CRYPT_KEY=key))
        with open(out, "rb") as f:
            return f.read()

    def test_permissions_grant_the_demo_user_two_types(self):
        perm = self.decrypt("lanternfish", os.path.join(self.demo, "server", "enc.prm"))
        records = re.findall(rb"^U\d+=(.*?)\r?$", perm, re.M)
        self.assertTrue(perm.startswith(b"[Startup]"))
        own = [r for r in records if r[:5] == b"00456" and r[34:36] == b"00"]
        self.assertEqual(len(own), 1, records)
        rec = own[0].decode()
        self.assertEqual(len(rec), 45)
        types = [rec[30:32], rec[36:38], rec[38:40], rec[40:42], rec[42:44]]
        self.assertEqual([t for t in types if t != "00"], ["01", "02"])
        self.assertEqual(ini_value(self.ini, "TransID"), "00456")

    def test_every_job_is_complete_and_encrypted_files_open_with_the_job_key(self):
        root = os.path.join(self.demo, "server")
        flags = set()
        encrypted = []
        for folder in ("type1", "type2", "type3"):
            names = os.listdir(os.path.join(root, folder))
            voices = [n for n in names if n.lower().endswith((".wav", ".wa_"))]
            for v in voices:
                with self.subTest(voice=v):
                    stem = os.path.splitext(v)[0]
                    # Flag, STAT mark, month and day, time, separator, dictator,
                    # transcriptionist, location.
                    self.assertRegex(stem, r"^[A-Za-z].(0[1-9]|1[0-2])[0-3]\d\d{4}_\d{5}\d{5}\d\d$")
                    if folder != "type3":
                        flags.add(v[0])
                    headers = fnmatch.filter(names, "_?" + job_key(v) + "*.hdr*")
                    self.assertEqual(len(headers), 1, headers)
                    if v.endswith("_"):
                        encrypted += [v, headers[0]]
            for n in names:
                with self.subTest(companion=n):
                    self.assertTrue(any(fnmatch.fnmatch(n, "??" + job_key(v) + "*")
                                        for v in voices), "a file of no job: " + n)
        self.assertEqual(flags, set("NSLDTCUQRAMeE"))
        self.assertEqual(len(encrypted), 2)
        key = ini_value(self.ini, "EncryptPassword")
        for name in encrypted:
            plain = self.decrypt(key, os.path.join(root, "type1", name))
            if name.endswith(".wa_"):
                self.assertEqual(plain[:4], b"RIFF")
            else:
                lines = plain.split(b"\r\n")
                self.assertEqual(len(lines), 3)  # two lines, each ended
                self.assertTrue(lines[0].startswith(b'"Account"'))
        for listed in ("DocList.txt", "AcctList.txt"):
            with open(os.path.join(root, "templates", listed), "rb") as f:
                lines = f.read().decode().split("\r\n")
            self.assertEqual(lines[-1], "")
            self.assertEqual(lines[:-1], sorted(lines[:-1]))

    def test_templates_are_mail_merge_templates_and_the_user_has_them(self):
        root = os.path.join(self.demo, "server", "templates")
        names = sorted(n for n in os.listdir(root) if n.endswith(".docx"))
        self.assertEqual(len(names), 4)
        own = os.path.join(os.path.dirname(self.ini), "Templates")
        self.assertEqual(sorted(os.listdir(own)), names)
        with zipfile.ZipFile(os.path.join(root, names[0])) as z:
            document = z.read("word/document.xml").decode()
            header = z.read("word/header1.xml").decode()
        self.assertIn('w:instr=" MERGEFIELD PatientFirstName', document)  # a simple field
        self.assertIn("<w:instrText", document)  # a field over several runs
        self.assertIn("<w:tbl>", document)
        self.assertIn("MERGEFIELD PatientLastName", header)  # one in the page header

    def test_server_lists_over_plain_and_explicit_tls(self):
        for tls in ("none", "explicit"):
            with self.subTest(tls=tls):
                server = Server(self.demo, 0, tls)
                try:
                    self.assertEqual(server.tls, tls)
                    fp = None
                    if tls == "explicit":
                        fp = run(["openssl", "x509", "-in", os.path.join(self.demo, "cert.pem"),
                                  "-noout", "-fingerprint", "-sha256"]).stdout.decode()
                        fp = fp.strip().split("=", 1)[1]
                    names = self.ftp(server, "nlst", "type2", tls=tls, fingerprint=fp).split()
                    self.assertIn("templates", self.ftp(server, "nlst", tls=tls, fingerprint=fp))
                finally:
                    server.stop()
                self.assertIn("E", [n[0] for n in names])

    def test_a_taken_port_gives_plain_ftp_on_another(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            server = Server(self.demo, port, "explicit")
            try:
                self.assertEqual(server.tls, "none")
                self.assertNotEqual(server.port, port)
                self.assertIn("enc.prm", self.ftp(server, "nlst"))
            finally:
                server.stop()
        self.assertIn(b"Port %d is taken" % port, server.output)

    def test_the_program_connects_with_the_demo_settings(self):
        run([sys.executable, ARGS.seed, self.demo, "--crypt", ARGS.crypt, "--local-job"])
        server = Server(self.demo, 0, "none")
        try:
            run([sys.executable, ARGS.seed, self.demo, "--set", "FTPPort=%d" % server.port,
                 "--set", "ShowTips=0"])
            env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.demo, "home", "data"),
                       XDG_CONFIG_HOME=os.path.join(self.demo, "home", "config"),
                       QT_QPA_PLATFORM="offscreen")
            shot = os.path.join(self.tmp, "shot.png")
            seeded = sorted(os.listdir(os.path.join(self.demo, "server", "type1")))
            os.unlink(os.path.join(self.data, "perm.dat"))  # the program makes it anew
            run([ARGS.program, "--connect", "--screenshot", shot], env=env)
            listing = self.ftp(server, "nlst", "type1").split("\n")
        finally:
            server.stop()
        self.assertTrue(os.path.getsize(shot) > 0)
        with open(os.path.join(self.data, "log.txt"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.assertIn("Logged into 127.0.0.1", log)
        self.assertNotIn("rror", log)
        # The program decrypted the permissions and keeps the names.
        with open(os.path.join(self.data, "perm.dat"), "rb") as f:
            self.assertIn(b"00456Demo Transcriptionist", f.read())
        # The local job and its server copy agree, so connecting renamed nothing.
        local = os.listdir(os.path.join(self.data, "Type1"))
        self.assertEqual(len(local), 1)
        self.assertIn(local[0], listing)
        self.assertEqual(sorted(n for n in listing if n), seeded)

    def test_reseeding_keeps_settings_renews_jobs_and_refuses_foreign_folders(self):
        run([sys.executable, ARGS.seed, self.demo, "--set", "Width=1111"])
        before = ini_value(self.ini, "Password")
        stale = os.path.join(self.data, "Type2", "D 01010101_001230045601.wav")
        with open(stale, "wb") as f:
            f.write(b"from an earlier demo")
        run([sys.executable, ARGS.seed, self.demo, "--crypt", ARGS.crypt, "--local-job"])
        self.assertFalse(os.path.exists(stale))
        self.assertEqual(len(os.listdir(os.path.join(self.data, "Type1"))), 1)
        self.assertEqual(ini_value(self.ini, "Width"), "1111")
        self.assertEqual(ini_value(self.ini, "Password"), before)
        self.assertEqual(ini_value(self.ini, "FTPPort"), "2500")
        foreign = os.path.join(self.tmp, "mine")
        os.makedirs(foreign)
        with open(os.path.join(foreign, "keep.txt"), "w") as f:
            f.write("mine")
        r = run([sys.executable, ARGS.seed, foreign, "--crypt", ARGS.crypt], check=False)
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(os.listdir(foreign), ["keep.txt"])


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    for opt in ("--seed", "--server", "--crypt", "--ftp", "--program"):
        p.add_argument(opt, required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
