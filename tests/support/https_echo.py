#!/usr/bin/python3
"""A loopback HTTPS server for tests: records each GET and POST as JSON and answers with a fixed body.

usage: https_echo.py CERT KEY OUT_DIR REPLY
A file OUT_DIR/reply, when present, is the answer instead; a file OUT_DIR/status holds the HTTP
status to answer with (default 200). Writes the chosen port to OUT_DIR/port once it listens. For
request n it writes OUT_DIR/request_n.json: method, path, headers (lower-case names), the
multipart parts in order (name, filename, text or the file saved as OUT_DIR/request_n_<name>.bin)
and, for any other body, "body": the path of OUT_DIR/request_n_body.bin holding it as sent.
"""
import email.parser
import email.policy
import http.server
import json
import os
import ssl
import sys
import threading

cert, key, out, reply = sys.argv[1:5]
counter = [0]
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.record_and_answer("GET")

    def do_POST(self):
        self.record_and_answer("POST")

    def record_and_answer(self, method):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with lock:
            counter[0] += 1
            n = counter[0]
        record = {
            "method": method,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "parts": [],
        }
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/form-data"):
            msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
            for part in msg.iter_parts():
                name = part.get_param("name", header="content-disposition")
                filename = part.get_param("filename", header="content-disposition")
                data = part.get_payload(decode=True)
                entry = {"name": name, "filename": filename}
                if filename is None:
                    entry["text"] = data.decode("utf-8")
                else:
                    path = os.path.join(out, "request_%d_%s.bin" % (n, name))
                    with open(path, "wb") as f:
                        f.write(data)
                    entry["file"] = path
                record["parts"].append(entry)
        elif method == "POST":
            path = os.path.join(out, "request_%d_body.bin" % n)
            with open(path, "wb") as f:
                f.write(body)
            record["body"] = path
        with open(os.path.join(out, "request_%d.json.tmp" % n), "w") as f:
            json.dump(record, f)
        os.rename(os.path.join(out, "request_%d.json.tmp" % n), os.path.join(out, "request_%d.json" % n))
        # A file "reply" in OUT_DIR, when present, overrides the reply given at start.
        try:
            with open(os.path.join(out, "reply"), "rb") as f:
                data = f.read()
        except OSError:
            data = reply.encode()
        try:
            with open(os.path.join(out, "status")) as f:
                status = int(f.read())
        except (OSError, ValueError):
            status = 200
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
with open(os.path.join(out, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(out, "port.tmp"), os.path.join(out, "port"))
server.serve_forever()
