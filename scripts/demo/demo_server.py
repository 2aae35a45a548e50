#!/usr/bin/python3
"""The demo job server: pyftpdlib on 127.0.0.1 only, one user with every
right over the seeded job tree.

It speaks explicit FTPS on port 2500, the port on which the program itself
starts TLS with "AUTH TLS" and protects the data connections ("PROT P"). The
self-signed certificate is made with openssl at the first start and kept, so
a certificate the user chose to trust stays trusted. When the port is taken
(another demo, another program) the server speaks plain FTP on a free port
instead and says so.

Once listening it writes "port=N" and "tls=explicit|none" to --port-file (a
complete file or none at all) and prints the same on standard output.

The password is read from the first line of --password-file, never from the
command line, where every local user could read it.
"""
import argparse
import errno
import os
import subprocess
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

PREFERRED_PORT = 2500


def make_certificate(cert, key):
    """A self-signed certificate for 127.0.0.1, key readable by its owner only."""
    for path in (cert, key):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    old = os.umask(0o077)
    try:
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256",
             "-days", "3650", "-subj", "/CN=Telvanto demo server",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
             "-keyout", key, "-out", cert],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    finally:
        os.umask(old)


def read_password(path):
    with open(path, encoding="utf-8") as f:
        password = f.readline().rstrip("\r\n")
    if not password:
        raise SystemExit("demo_server: %s holds no password" % path)
    return password


def handler_class(tls, cert, key):
    if tls == "none":
        class PlainHandler(FTPHandler):
            pass
        return PlainHandler

    from pyftpdlib.handlers import TLS_FTPHandler

    class ExplicitHandler(TLS_FTPHandler):
        certfile = cert
        keyfile = key
        # Nothing of the demo user's goes over the loopback in clear.
        tls_control_required = True
        tls_data_required = True
    return ExplicitHandler


def listen(handler, port):
    handler.passive_ports = None
    handler.permit_foreign_addresses = False
    handler.banner = "Telvanto demo job server ready."
    return FTPServer(("127.0.0.1", port), handler)


def address_in_use(error):
    # pyftpdlib wraps the bind's error in another one, without its errno.
    while isinstance(error, OSError):
        if error.errno == errno.EADDRINUSE:
            return True
        error = error.args[0] if error.args else None
    return False


def write_port_file(path, port, tls):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("port=%d\ntls=%s\n" % (port, tls))
    os.replace(tmp, path)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--root", required=True, help="the job tree to serve")
    p.add_argument("--user", default="demo")
    p.add_argument("--password-file", required=True)
    p.add_argument("--port", type=int, default=PREFERRED_PORT,
                   help="preferred port (a free one when it is taken; 0 = any free port)")
    p.add_argument("--tls", choices=["explicit", "none"], default="explicit")
    p.add_argument("--cert", help="certificate (PEM), made when missing")
    p.add_argument("--key", help="private key (PEM), made when missing")
    p.add_argument("--port-file")
    a = p.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, read_password(a.password_file), os.path.abspath(a.root),
                        perm="elradfmwMT")
    tls = a.tls
    if tls == "explicit":
        if not a.cert or not a.key:
            p.error("--tls explicit needs --cert and --key")
        if not (os.path.exists(a.cert) and os.path.exists(a.key)):
            make_certificate(a.cert, a.key)
            print("Made the demo server's certificate: %s" % a.cert, flush=True)

    handler = handler_class(tls, a.cert, a.key)
    handler.authorizer = authorizer
    try:
        server = listen(handler, a.port)
    except OSError as e:
        if not address_in_use(e) or a.port == 0:
            raise
        # Plain FTP, so that the port alone tells the program: on any port
        # but the TLS ones it speaks plain FTP.
        tls = "none"
        handler = handler_class(tls, None, None)
        handler.authorizer = authorizer
        server = listen(handler, 0)
        print("Port %d is taken: the demo server speaks plain FTP (no TLS) on port %d instead."
              % (a.port, server.address[1]), flush=True)

    port = server.address[1]
    if a.port_file:
        write_port_file(a.port_file, port, tls)
    print("port=%d" % port, flush=True)
    print("tls=%s" % tls, flush=True)
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
