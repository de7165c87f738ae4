#!/usr/bin/python3
"""Serves the built web page (build/web) on 127.0.0.1 and prints its address.

    web/serve.py [FOLDER] [--port N]

The folder is static: any web server can serve it as it is; this one only
makes sure that .wasm and .js go out with the types browsers insist on.
"""

import argparse
import functools
import http.server
import os
import sys
import threading

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".png": "image/png",
}


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    def end_headers(self):
        # A rebuilt page is seen at the next reload.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


class PageServer:
    """The folder on 127.0.0.1, from a thread: `with PageServer(folder) as s: s.url("index.html")`."""

    def __init__(self, folder, port=0, verbose=False):
        if not os.path.isfile(os.path.join(folder, "index.html")):
            raise FileNotFoundError("%s has no index.html: build the page first (./build.sh web)" % folder)
        handler = functools.partial(PageHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        self.httpd.daemon_threads = True
        self.httpd.verbose = verbose
        self.port = self.httpd.server_address[1]
        self.thread = None

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def start(self):
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        if self.thread:
            self.thread.join()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Serve the intro's web page on 127.0.0.1.")
    parser.add_argument("folder", nargs="?", default=os.path.join(here, "..", "build", "web"),
                        help="the built page (default: build/web)")
    parser.add_argument("--port", type=int, default=8000, help="port (default 8000; the next free one if taken)")
    args = parser.parse_args()
    folder = os.path.abspath(args.folder)
    server = None
    for port in range(args.port, args.port + 20) if args.port else [0]:
        try:
            server = PageServer(folder, port, verbose=True)
            break
        except FileNotFoundError as error:
            sys.exit("serve.py: %s" % error)
        except OSError as error:
            last_error = error
    if server is None:
        sys.exit("serve.py: no free port from %d on (%s); give another with --port" % (args.port, last_error))
    print("The intro's web page: %s  (open it and click; Ctrl+C stops the server)" % server.url(), flush=True)
    try:
        server.httpd.serve_forever()
    except KeyboardInterrupt:
        print()
    finally:
        server.httpd.server_close()


if __name__ == "__main__":
    main()
