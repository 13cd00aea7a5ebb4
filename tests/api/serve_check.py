#!/usr/bin/env python3
"""The service as an ERP meets it, over real HTTP (urllib) against a real
`steelyard-cli serve` and a simulated scale (steelyard-sim) with sales:
401 without a token and 200 with one, 403 for a token without the scope,
a PLU batch stored whole or refused whole, an Idempotency-Key, a download
followed to its end (the scale read back by another station), the sales
feed to its end, the metrics, and a graceful stop.

Usage: serve_check.py STEELYARD_CLI STEELYARD_SIM
Exits 0 when every check holds, 1 on a failure.
"""
import json
import re
import signal
import socket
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


def request(base, method, path, token=None, body=None, headers=None):
    """(status, headers, parsed JSON or text) of one request."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method, headers=headers or {})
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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def erp_checks(cli, base, run, writer, reader, scale_address):
    """What an ERP does: prices in, a download out, the sales back."""
    batch = [{"PLUNO": no, "PLUNAME": "ERP %d" % no, "SLPRC": "%d.50" % no} for no in (701, 702, 703)]
    status, _, body = request(base, "PUT", "/plus", token=writer, body=batch)
    check("PUT /plus stores a batch", status == 200, "%s %r" % (status, body))
    stored = run("plu", "list")
    check("... and the station holds it", all("ERP %d" % no in stored for no in (701, 702, 703)), stored)
    trail = run("audit", "list", "--plu", "701").splitlines()
    check("... the trail names the token", len(trail) == 2 and " erp " in trail[1], repr(trail))

    status, _, body = request(base, "PUT", "/plus", token=writer,
                              body=[{"PLUNO": 704, "SLPRC": "1"}, {"PLUNO": 705, "SLPRC": "99999999.99"}])
    check("a batch with a price beyond its field is 422 naming it",
          status == 422 and body.get("field") == "SLPRC", "%s %r" % (status, body))
    check("... and stores none of it", "704" not in run("plu", "list"))

    # Between the two, the price is changed at the station: a replay must not put it back.
    key = {"Idempotency-Key": "erp-batch-1"}
    first = request(base, "PUT", "/plus", token=writer, body=[{"PLUNO": 706, "PLUNAME": "ERP 706", "SLPRC": "6"}],
                    headers=key)
    run("plu", "edit", "--no", "706", "--price", "7")
    again = request(base, "PUT", "/plus", token=writer, body=[{"PLUNO": 706, "PLUNAME": "ERP 706", "SLPRC": "6"}],
                    headers=key)
    check("the same Idempotency-Key twice answers as the first time",
          first[0] == again[0] == 200 and first[2] == again[2] and again[1].get("Idempotent-Replayed") == "true",
          repr((first, again)))
    row = [line.split() for line in run("plu", "list").splitlines() if line.startswith("706 ")]
    check("... and stores once", row and "7.00" in row[0], repr(row))

    status, _, body = request(base, "POST", "/downloads", token=writer, body={"scales": [1], "mode": "all"})
    check("POST /downloads is 202 with a job", status == 202 and "job" in body, "%s %r" % (status, body))
    run_state = {}
    for _ in range(600):
        _, _, run_state = request(base, "GET", "/jobs/%s" % body.get("job"), token=writer)
        if run_state.get("state") != "running":
            break
        time.sleep(0.1)
    check("... GET /jobs/ID reaches done", run_state.get("state") == "done", repr(run_state))
    with tempfile.TemporaryDirectory(prefix="sy-serve-check-reader-") as other:
        def other_run(*args):
            return subprocess.run([cli, "--home", other, *args], capture_output=True, text=True,
                                  check=True).stdout
        other_run("scale", "add", "--no", "1", "--addr", scale_address)
        other_run("plu", "receive", "--scale", "1")
        listed = other_run("plu", "list")
        check("... and the scale holds the PLUs", all("ERP %d" % no in listed for no in (701, 702, 703)), listed)

    status, _, body = request(base, "GET", "/sales?after=0", token=reader)
    transactions = body.get("transactions", []) if status == 200 else []
    check("GET /sales?after=0 returns the collected transactions",
          len(transactions) > 0 and all(t.get("lines") is not None for t in transactions), "%s %r" % (status, body))
    status, _, page = request(base, "GET", "/sales?after=%s" % body.get("next"), token=reader)
    check("... and a next cursor whose page is empty",
          status == 200 and page.get("transactions") == [] and page.get("next") == body.get("next"), repr(page))

    status, headers, text = request(base[:-len("/api/v1")], "GET", "/metrics", token=reader)
    check("GET /metrics is Prometheus text",
          status == 200 and headers.get("Content-Type", "").startswith("text/plain")
          and "# TYPE steelyard_transactions_collected_total counter" in text, str(status))


def main():
    cli, sim = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="sy-serve-check-") as home:
        def run(*args):
            done = subprocess.run([cli, "--home", home, *args], capture_output=True, text=True, check=True)
            return done.stdout.strip()

        port = free_port()
        scale_address = "127.0.43.1:%d" % port
        scale = subprocess.Popen([sim, "--listen", "127.0.43.1", "--port", str(port), "--root",
                                  str(Path(home) / "sim"), "--seed"], stderr=subprocess.DEVNULL)
        try:
            run("scale", "add", "--no", "1", "--addr", scale_address)
            for _ in range(100):
                if subprocess.run([cli, "--home", home, "sales", "collect", "--all"],
                                  capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)
            return serve_checks(cli, home, run, scale_address)
        finally:
            scale.terminate()
            scale.wait(timeout=30)


def serve_checks(cli, home, run, scale_address):
    writer = run("api", "token", "add", "--name", "erp", "--scope", "plu:write,sales:read,jobs:write")
    reader = run("api", "token", "add", "--name", "sales-only", "--scope", "sales:read")
    check("a token is printed once, 256 bits", re.fullmatch(r"sy_[0-9a-f]{64}", writer) is not None, writer)
    check("the token list never shows a token", writer not in run("api", "token", "list"))

    log = open(Path(home) / "serve.err", "w+")
    serve = subprocess.Popen([cli, "--home", home, "serve", "--listen", "127.0.0.1:0"],
                             stdout=subprocess.DEVNULL, stderr=log)
    try:
        found = None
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
        status, _, body = request(base, "GET", "/scales", token=writer)
        check("GET /scales with a token is 200 listing the scale",
              status == 200 and [s.get("SCALENO") for s in body.get("scales", [])] == [1], "%s %r" % (status, body))
        status, _, body = request(base, "PUT", "/plus", token=reader, body=[])
        check("PUT /plus with a sales:read token is 403 naming plu:write",
              status == 403 and "plu:write" in body.get("error", ""), "%s %r" % (status, body))
        erp_checks(cli, base, run, writer, reader, scale_address)
    finally:
        serve.send_signal(signal.SIGTERM)
        code = serve.wait(timeout=60)
        check("SIGTERM stops the service with 0", code == 0, str(code))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
