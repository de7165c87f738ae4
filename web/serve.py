#!/usr/bin/python3
"""Serves the built web page (build/web) on 127.0.0.1 and prints its address.

    web/serve.py [FOLDER] [--port N]

The folder is static: any web server can serve it as it is. This one only
makes sure that .wasm and .js go out with the types browsers insist on, and
that a rebuilt page is seen at the next reload.
"""

import argparse
import functools
import http.server
import os
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".js": "text/javascript",
        ".wasm": "application/wasm",
    }

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()


def open_server(folder, first_port):
    """A server on the first free port from `first_port` on (any free one for 0)."""
    handler = functools.partial(PageHandler, directory=folder)
    ports = range(first_port, first_port + 20) if first_port else [0]
    for port in ports:
        try:
            return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        except OSError as error:
            last_error = error
    sys.exit("serve.py: no free port from %d to %d (%s); name another with --port" % (ports[0], ports[-1], last_error))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Serve the intro's web page on 127.0.0.1.")
    parser.add_argument("folder", nargs="?", default=os.path.join(here, "..", "build", "web"),
                        help="the built page (default: build/web)")
    parser.add_argument("--port", type=int, default=8000, help="port (default 8000, or the next free one)")
    args = parser.parse_args()
    folder = os.path.abspath(args.folder)
    if not os.path.isfile(os.path.join(folder, "index.html")):
        sys.exit("serve.py: %s holds no built page: build it with ./build.sh web" % folder)
    server = open_server(folder, args.port)
    print("The intro's web page: http://127.0.0.1:%d/  (open it and click; Ctrl+C stops the server)"
          % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        print()
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
