#!/usr/bin/env python3
"""Serves the sample page in dev/ at http://localhost:3000/, the origin a development build loads.

Nothing is cached: every load reads the files afresh, so an edit shows on the next reload.
"""

import argparse
import functools
import http.server
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".html": "text/html; charset=utf-8",
        ".ts": "text/plain; charset=utf-8",
        ".md": "text/plain; charset=utf-8",
        ".py": "text/plain; charset=utf-8",
        ".sh": "text/plain; charset=utf-8",
    }

    def send_head(self):
        # A conditional request would get 304 and the browser's old copy; always send the file.
        for name in ("If-Modified-Since", "If-None-Match"):
            del self.headers[name]
        if self.path.split("?", 1)[0].split("#", 1)[0] == "/":
            self.path = "/index.html"
        return super().send_head()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store, max-age=0")
        self.send_header("Pragma", "no-cache")
        self.send_header("Expires", "0")
        super().end_headers()

    def log_message(self, format, *args):
        sys.stderr.write("serve.py: %s\n" % (format % args))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=3000, help="port on 127.0.0.1 (default 3000)")
    options = parser.parse_args()

    handler = functools.partial(Handler, directory=HERE)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), handler)
    except OSError as error:
        sys.exit(f"serve.py: cannot listen on 127.0.0.1:{options.port}: {error.strerror}")
    server.daemon_threads = True
    print(f"serve.py: serving {HERE} at http://localhost:{options.port}/", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
