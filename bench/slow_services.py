#!/usr/bin/env python3
"""Stand-ins for the services an online run asks, each on its own loopback port, answering
every request after a fixed delay. Usage: slow_services.py DELAY_MS FIXTURES_WEB_DIR
Prints one "NAME=URL" line per service once all listen, then serves until killed.
DEVICEHUNT_MISS is a device search that knows no device at all, so every lookup with a vendor
also asks the PCI ID Repository."""
import sys
import threading
import time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

delay = int(sys.argv[1]) / 1000.0
web = sys.argv[2]


def page(name):
    with open(f"{web}/{name}", "rb") as f:
        return f.read()


search = page("ark_search_i7_8700k.json")
product = page("ark_product_en.html")
device = page("devicehunt_10de_1c82.html")
no_result = page("devicehunt_no_result.html")
repository = page("pciids_10de_1c82.html")
wikichip = page("wikichip_ryzen_7_3700x.html")


def devicehunt(path):
    # Most devices are known to the device search; the USB mouse is not, so one lookup takes
    # the repository fallback.
    return (200, no_result) if "/usb/" in path else (200, device)


routes = {
    "VERSION": lambda p: (200, b'{"version": "v9.9.9"}'),
    "PROBE": lambda p: (200, b"ok"),
    "ISSUES": lambda p: (200, b"ok"),
    "DEVICEHUNT": devicehunt,
    "DEVICEHUNT_MISS": lambda p: (200, no_result),
    "PCIIDS": lambda p: (200, repository),
    "ARK": lambda p: (200, search) if "arksearch" in p else (200, product),
    "WIKICHIP": lambda p: (200, wikichip),
}


def handler_for(route):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # The head and the body leave in two writes: with Nagle's algorithm on, the body would
        # wait for the client's delayed acknowledgement of the head (40 ms on Linux), a stall no
        # real service adds.
        disable_nagle_algorithm = True

        def do_GET(self):
            time.sleep(delay)
            status, body = route(self.path)
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


class Server(ThreadingHTTPServer):
    # A run opens up to eight connections to one service at once: the listen backlog must hold
    # them all, or the kernel drops a connect and the client sends it again a second later.
    request_queue_size = 64


servers = {}
for name, route in routes.items():
    server = Server(("127.0.0.1", 0), handler_for(route))
    server.daemon_threads = True
    servers[name] = server
    threading.Thread(target=server.serve_forever, daemon=True).start()
for name, server in servers.items():
    suffix = "/manifest.json" if name == "VERSION" else ""
    print(f"{name}=http://127.0.0.1:{server.server_address[1]}{suffix}", flush=True)
threading.Event().wait()
