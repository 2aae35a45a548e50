#!/usr/bin/python3
"""A pyftpdlib server for the tests: 127.0.0.1 (or --host ::1), a free port (printed as
"PORT <n>"), one user with every right over a root folder, plain FTP or
explicit or implicit TLS."""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--user", default="tester")
    p.add_argument("--password", default="secret")
    p.add_argument("--tls", choices=["none", "explicit", "implicit"], default="none")
    p.add_argument("--cert")
    p.add_argument("--key")
    # Connections one address may hold at once; more are refused with 421.
    p.add_argument("--max-cons-per-ip", type=int, default=0)
    # A download of a file whose name holds this text cuts its connection.
    p.add_argument("--cut-on")
    # For a proxy in front: the address passive replies name, and the ports
    # data connections are taken on ("LOW-HIGH").
    p.add_argument("--masquerade")
    p.add_argument("--passive-ports")
    a = p.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    handler = FTPHandler
    if a.tls != "none":
        from pyftpdlib.handlers import TLS_FTPHandler

        class ExplicitHandler(TLS_FTPHandler):
            certfile = a.cert
            keyfile = a.key
            tls_control_required = True
            tls_data_required = True

        class ImplicitHandler(ExplicitHandler):
            # TLS from the first byte; protection of data is implied.
            def handle(self):
                self.secure_connection(self.ssl_context)
                self._pbsz = True
                self._prot = True
                super().handle()

        handler = ImplicitHandler if a.tls == "implicit" else ExplicitHandler
    if a.cut_on:
        base = handler

        class CuttingHandler(base):
            def ftp_RETR(self, file):
                if a.cut_on in file:
                    self.close()
                    return
                return super().ftp_RETR(file)

        handler = CuttingHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    if a.passive_ports:
        low, high = (int(n) for n in a.passive_ports.split("-"))
        handler.passive_ports = range(low, high + 1)
    handler.masquerade_address = a.masquerade
    handler.permit_foreign_addresses = False
    server = FTPServer((a.host, 0), handler)
    server.max_cons_per_ip = a.max_cons_per_ip
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
