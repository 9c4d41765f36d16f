#!/usr/bin/python3
"""The page server of another origin for the end-to-end tests, on 127.0.0.1.

Usage: loopback_server.py PORT REPORT_DIR ROOT...
GET serves a file from the first ROOT that has it; POST /report/NAME stores the body as
REPORT_DIR/NAME, so that a page the runtime refuses every command can still say what it saw.
Every answer lets any origin read it.
"""
import http.server
import os
import posixpath
import sys
import urllib.parse

port, report_dir, roots = int(sys.argv[1]), sys.argv[2], sys.argv[3:]


class Handler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        path = urllib.parse.unquote(path.split('?', 1)[0].split('#', 1)[0])
        parts = [p for p in posixpath.normpath(path).split('/') if p not in ('', '.', '..')]
        for root in roots:
            candidate = os.path.join(root, *parts)
            if os.path.isfile(candidate):
                return candidate
        return os.path.join(roots[0], *parts)

    def end_headers(self):
        self.send_header('Access-Control-Allow-Origin', '*')
        super().end_headers()

    def do_POST(self):
        name = self.path.rpartition('/')[2]
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length)
        if not self.path.startswith('/report/') or not name or name.startswith('.'):
            self.send_error(404)
            return
        path = os.path.join(report_dir, name)
        with open(path + '.part', 'wb') as out:
            out.write(body)
        os.replace(path + '.part', path)
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        if os.environ.get('LOOPBACK_LOG'):
            super().log_message(*args)


http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
