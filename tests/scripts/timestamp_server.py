#!/usr/bin/env python3
"""An RFC 3161 time-stamp server on loopback for the signing test: each
request posted to it is answered by `openssl ts -reply` with the test's own
time-stamping certificate. Prints its port, then serves until it is ended.

    timestamp_server.py FOLDER

FOLDER holds tsa.cnf, tsa.key and tsa.pem, which the test makes.
"""
import http.server
import os
import subprocess
import sys
import tempfile

folder = sys.argv[1]


class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory(dir=folder) as scratch:
            request, reply = os.path.join(scratch, "request.tsq"), os.path.join(scratch, "reply.tsr")
            with open(request, "wb") as f:
                f.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(folder, "tsa.cnf"),
                                   "-queryfile", request, "-inkey", os.path.join(folder, "tsa.key"),
                                   "-signer", os.path.join(folder, "tsa.pem"), "-out", reply],
                                  capture_output=True)
            if made.returncode != 0:
                self.send_error(500, made.stderr.decode(errors="replace")[-200:])
                return
            with open(reply, "rb") as f:
                answer = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
        # Counted, so that the test can tell that the signing asked here.
        with open(os.path.join(folder, "stamps-given"), "a") as f:
            f.write("1\n")

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
print(server.server_address[1], flush=True)
server.serve_forever()
