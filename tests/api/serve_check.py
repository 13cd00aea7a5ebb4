#!/usr/bin/env python3
"""The service's front door as an ERP meets it, over real HTTP (urllib)
against a real `steelyard-cli serve`: 401 without a token, 200 with one,
403 for a token without the scope, the open OpenAPI document.

Usage: serve_check.py STEELYARD_CLI
Exits 0 when every check holds, 1 on a failure, 77 (skipped) when the build
serves no scales or PLU endpoints to check the scopes against.
"""
import json
import re
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + detail))
    if not ok:
        failures.append(what)


def request(base, method, path, token=None, body=None):
    """(status, headers, parsed JSON or text) of one request."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method)
    if token:
        req.add_header("Authorization", "Bearer " + token)
    if data is not None:
        req.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(req, timeout=30) as answer:
            status, headers, raw = answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        status, headers, raw = error.code, error.headers, error.read()
    text = raw.decode("utf-8")
    if headers.get("Content-Type", "").startswith("application/json"):
        return status, headers, json.loads(text)
    return status, headers, text


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="sy-serve-check-") as home:
        def run(*args):
            done = subprocess.run([cli, "--home", home, *args], capture_output=True, text=True, check=True)
            return done.stdout.strip()

        writer = run("api", "token", "add", "--name", "erp", "--scope", "plu:write,sales:read,jobs:write")
        reader = run("api", "token", "add", "--name", "sales-only", "--scope", "sales:read")
        check("a token is printed once, 256 bits", re.fullmatch(r"sy_[0-9a-f]{64}", writer) is not None, writer)
        check("the token list never shows a token", writer not in run("api", "token", "list"))

        log = open(Path(home) / "serve.err", "w+")
        serve = subprocess.Popen([cli, "--home", home, "serve", "--listen", "127.0.0.1:0"],
                                 stdout=subprocess.DEVNULL, stderr=log)
        try:
            base = None
            for _ in range(1500):
                log.seek(0)
                found = re.search(r"http://127\.0\.0\.1:(\d+)", log.read())
                if found or serve.poll() is not None:
                    break
                time.sleep(0.02)
            if not found:
                log.seek(0)
                print("serve did not start: " + log.read())
                return 1
            base = "http://127.0.0.1:%s/api/v1" % found.group(1)

            status, headers, body = request(base, "GET", "/scales")
            check("GET /scales without a token is 401", status == 401, str(status))
            check("... with a JSON error and WWW-Authenticate: Bearer",
                  isinstance(body, dict) and body.get("error") and headers.get("WWW-Authenticate", "").startswith("Bearer"),
                  repr(body))
            status, _, body = request(base, "GET", "/scales", token="sy_" + "0" * 64)
            check("an unknown token is 401", status == 401, str(status))
            status, _, body = request(base, "GET", "/openapi.json")
            check("the OpenAPI document is open", status == 200 and str(body.get("openapi", "")).startswith("3."),
                  str(status))

            scales, _, scales_body = request(base, "GET", "/scales", token=writer)
            plus, _, plus_body = request(base, "PUT", "/plus", token=reader, body=[])
            missing = [path for path, status in (("GET /scales", scales), ("PUT /plus", plus)) if status == 404]
            if missing:
                print("skipped: this build does not serve " + ", ".join(missing))
                return 1 if failures else 77
            check("GET /scales with a token is 200", scales == 200, "%s %r" % (scales, scales_body))
            check("PUT /plus with a sales:read token is 403 naming plu:write",
                  plus == 403 and "plu:write" in plus_body.get("error", ""), "%s %r" % (plus, plus_body))
        finally:
            serve.send_signal(signal.SIGTERM)
            code = serve.wait(timeout=60)
            check("SIGTERM stops the service with 0", code == 0, str(code))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
