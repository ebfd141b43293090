#!/usr/bin/python3
"""Loopback FTP and SMTP servers for the build-script tests.

  loopback_servers.py ftp ROOT [CERT KEY]   FTP on 127.0.0.1; user "builder" with
                                            password "secret" and anonymous, both
                                            in ROOT; with CERT and KEY it offers TLS
  loopback_servers.py smtp FOLDER [CERT KEY]  SMTP on 127.0.0.1; every message is
                                            written to FOLDER as N.eml with its
                                            envelope in N.env; with CERT and KEY it
                                            offers STARTTLS

Prints the port on the first line, then serves until stdin closes.
"""
import os
import socket
import sys
import threading


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for_stdin_close():
    try:
        while sys.stdin.read(1):
            pass
    except Exception:
        pass


def run_ftp(root, cert=None, key=None):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user("builder", "secret", root, perm="elradfmwMT")
    authorizer.add_anonymous(root, perm="elradfmwMT")
    handler = FTPHandler
    if cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        handler = TLS_FTPHandler
        handler.certfile = cert
        handler.keyfile = key
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    thread = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True)
    thread.start()
    wait_for_stdin_close()
    server.close_all()


def run_smtp(folder, cert=None, key=None):
    from aiosmtpd.controller import Controller
    import logging
    logging.disable(logging.CRITICAL)

    class Handler:
        count = 0

        async def handle_DATA(self, server, session, envelope):
            Handler.count += 1
            base = os.path.join(folder, str(Handler.count))
            with open(base + ".env", "w") as f:
                f.write("FROM " + envelope.mail_from + "\n")
                for r in envelope.rcpt_tos:
                    f.write("TO " + r + "\n")
            with open(base + ".eml", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            return "250 OK"

    kwargs = {}
    if cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        kwargs["tls_context"] = context
    port = free_port()
    controller = Controller(Handler(), hostname="127.0.0.1", port=port, **kwargs)
    controller.start()
    print(port, flush=True)
    wait_for_stdin_close()
    controller.stop()


if __name__ == "__main__":
    mode, where = sys.argv[1], sys.argv[2]
    cert, key = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else (None, None)
    (run_ftp if mode == "ftp" else run_smtp)(where, cert, key)
