#!/usr/bin/env python3
"""`fenira seal-verify` as a process: every seal of the writer's table (valid and broken on purpose) gets the
expected verdict and exit code, the document's fields and the key fingerprint come out as JSON, and wrong use
exits with 2. Usage: seal_verify_command_test.py FENIRA SEAL_FIXTURES"""
import json
import subprocess
import sys

fenira, fixtures = sys.argv[1], sys.argv[2]
failures = 0


def check(condition, message):
    global failures
    print(("ok   " if condition else "FAIL ") + message)
    if not condition:
        failures += 1


def verify(text, *args):
    run = subprocess.run([fenira, "seal-verify", *args], input=text.encode(), capture_output=True, timeout=60)
    out = run.stdout.decode()
    return run.returncode, (json.loads(out) if out.strip() else None), run.stderr.decode()


table = json.loads(subprocess.run([fixtures], capture_output=True, check=True).stdout)
cases = {c["name"]: c for c in table if "input" in c}
printed = next(c for c in table if c["name"] == "printed_short_codes")

for name, case in cases.items():
    code, verdict, err = verify(case["input"])
    expect = case["expect"]
    same = verdict is not None and verdict["valid"] == expect["valid"] and verdict["reason"] == expect["reason"]
    if expect["valid"]:
        same = same and verdict["keyFingerprint"] == expect["keyFingerprint"]
    check(same and code == (0 if expect["valid"] else 1), f"{name}: exit {code}, {verdict and verdict['reason']} {err}")

# What a valid verdict carries.
code, full, _ = verify(cases["full_url"]["input"])
check(full["kind"] == "full" and full["shortCode"] == printed["shortCode"] and len(full["hash"]) == 64
      and full["document"]["doc"]["n"] == "2026-014" and full["document"]["tot"]["tot"] == 2465.87,
      "a full seal prints the sealed document, its hash and short code")
code, compact, _ = verify(cases["compact_url"]["input"] + "\n")
doc = compact["document"]
check(compact["kind"] == "compact" and doc["emisor"] == "Muster Treuhand GmbH" and doc["total"] == 2465.87
      and doc["iban"] == "CH4431999123000889012" and doc["emitidaEn"] == "2026-03-15T10:42:00.000Z"
      and compact["keyFingerprint"] == full["keyFingerprint"],
      "a compact seal prints its summary and the same key fingerprint")
code, tampered, _ = verify(cases["tampered_total"]["input"])
check(code == 1 and tampered["document"]["tot"]["tot"] == 10, "a tampered document is printed with its verdict")
code, short, _ = verify("B0EE-5AB5")
check(code == 1 and short == {"valid": False, "kind": "short_code", "reason": "short_code_only",
                              "shortCode": "B0EE-5AB5"}, "a bare short code proves nothing")

# Wrong use.
check(verify("")[0] == 2, "nothing on standard input is a usage error")
check(verify("   \n")[0] == 2, "white space only is a usage error")
check(verify(cases["full_text"]["input"], "--extra")[0] == 2, "an argument is a usage error")
check(verify("x" * (2 << 20))[0] == 2, "more than 1 MB of input is refused")

if failures:
    print(f"{failures} check(s) failed")
    sys.exit(1)
