#!/usr/bin/env python3
"""A loopback HTTPS server for the updater tests.

Serves the files below ROOT on 127.0.0.1 at a free port, which it writes to
PORT_FILE once listening. ROOT/routes.json may script a path: {"status": 500},
{"location": "http://..."} (a 302), {"hold": "NAME"} (the file's first 8 KiB sent,
the rest only once the file ROOT/NAME exists), {"hold_end": "NAME"} (the whole file
sent without a length, the connection closed only once ROOT/NAME exists) or
{"hold_answer": true} (no answer until the client gives up). The server ends itself
after LIFETIME seconds.

Usage: update_server.py ROOT CERT KEY PORT_FILE LIFETIME
"""

import http.server
import json
import os
import ssl
import sys
import threading
import time

root, cert, key, port_file, lifetime = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5])


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        try:
            with open(os.path.join(root, "routes.json")) as f:
                route = json.load(f).get(self.path, {})
        except FileNotFoundError:
            route = {}
        if route.get("hold_answer"):
            self.wait_for_file(None)
            return
        if "location" in route:
            self.send_response(302)
            self.send_header("Location", route["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "status" in route:
            self.send_response(route["status"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = os.path.realpath(os.path.join(root, self.path.lstrip("/")))
        if not path.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        if "hold_end" not in route:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if "hold" in route:
                self.wfile.write(body[:8192])
                self.wfile.flush()
                self.wait_for_file(route["hold"])
                self.wfile.write(body[8192:])
            elif "hold_end" in route:
                self.wfile.write(body)
                self.wfile.flush()
                self.wait_for_file(route["hold_end"])
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def wait_for_file(self, name):
        """Waits until ROOT/NAME exists; for None, until the server ends."""
        while name is None or not os.path.exists(os.path.join(root, name)):
            time.sleep(0.01)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Timer(lifetime, lambda: os._exit(0)).start()
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
