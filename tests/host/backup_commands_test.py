#!/usr/bin/env python3
"""`fenira backup` and `fenira restore` as scripts run them: real processes on temporary data directories, a plain
and a password-protected vault, the exit codes, and the undo record a restore leaves."""
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

binary = sys.argv[1]
PASSWORD = "Sicher-2026!"


def payload(name, clients, invoices):
    return {"config": {"name": name, "backupReminderDays": 7}, "clients": clients, "invoices": invoices,
            "services": [], "accounts": [], "journal": [], "openings": None, "budget": {}, "journalMeta": None,
            "_tombstones": [], "_rev": {}}


def sealed_v1(text, password):
    salt, iv = os.urandom(16), os.urandom(12)
    key = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 150000, 32)
    data = AESGCM(key).encrypt(iv, text.encode(), None)
    b64 = lambda b: base64.b64encode(b).decode()
    return json.dumps({"__enc": 1, "v": 1, "s": b64(salt), "i": b64(iv), "d": b64(data)})


def data_dir(content):
    directory = tempfile.mkdtemp(prefix="fenira-backup-cmd-")
    with open(os.path.join(directory, "vault.json"), "w") as f:
        f.write(content)
    return directory


def run(*args, stdin=""):
    env = dict(os.environ, LANG="de_CH.UTF-8")
    env.pop("FENIRA_DATA_DIR", None)
    return subprocess.run([binary, *args], input=stdin, capture_output=True, text=True, timeout=120, env=env)


def vault_info(directory, stdin=""):
    result = run("vault-info", "--data-dir", directory, stdin=stdin)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


alpha = [{"id": "c1", "name": "Alpha AG", "country": "CH"}, {"id": "c2", "name": "Beta GmbH", "country": "CH"}]
invoices = [{"id": "i1", "clientId": "c1", "number": "2026-001", "items": []}]

# Plain vault: backup, change, restore, undo record.
source = data_dir(json.dumps(payload("Muster", alpha, invoices)))
out = os.path.join(source, "..", os.path.basename(source) + ".fattz")
result = run("backup", "--data-dir", source, "--out", out)
check(result.returncode == 0, f"backup exit {result.returncode}: {result.stderr}")
with open(out) as f:
    fattz = json.load(f)
check(fattz["magic"] == "FATTZ" and fattz["type"] == "full", "a full .fattz")
check([c["name"] for c in fattz["payload"]["clients"]] == ["Alpha AG", "Beta GmbH"], "clients in the file")

target = data_dir(json.dumps(payload("Other", [{"id": "x", "name": "Someone", "country": "CH"}], [])))
result = run("restore", "--data-dir", target, out)
check(result.returncode == 0, f"restore exit {result.returncode}: {result.stderr}")
info = vault_info(target)
check(info["counts"]["clients"] == 2 and info["counts"]["invoices"] == 1, f"restored counts {info['counts']}")
with open(os.path.join(target, "_last_import_undo.json")) as f:
    undo = json.load(f)
check(undo["kind"] == "last-import-undo" and undo["data"]["snapshot"][0]["name"] == "Someone",
      "the undo record holds the data before")

# Refusals leave the data directory as it was.
clients_only = os.path.join(target, "clients.fattz")
with open(clients_only, "w") as f:
    json.dump({"magic": "FATTZ", "payload": {"clients": alpha}}, f)
with open(os.path.join(target, "vault.json")) as f:
    before = f.read()
for bad in (clients_only, os.path.join(target, "missing.fattz")):
    result = run("restore", "--data-dir", target, bad)
    check(result.returncode == 1, f"refused restore of {os.path.basename(bad)} exits 1, got {result.returncode}")
with open(os.path.join(target, "vault.json")) as f:
    check(f.read() == before, "a refused restore changes nothing")
for usage in (["backup", "--data-dir", target], ["restore", "--data-dir", target],
              ["backup", "--data-dir", target, "--out", out, "--password", "x"]):
    check(run(*usage).returncode == 2, f"usage error for {usage}")

# A restore into an empty data directory (a new computer).
empty = tempfile.mkdtemp(prefix="fenira-backup-empty-")
result = run("restore", "--data-dir", empty, out)
check(result.returncode == 0, f"restore into an empty directory: {result.stderr}")
check(vault_info(empty)["counts"]["clients"] == 2, "the empty directory holds the backup's data")

# Protected vault: the backup is sealed and never shows the data; the password comes from stdin only.
secret_text = json.dumps(payload("Geheim AG", alpha, invoices))
protected = data_dir(sealed_v1(secret_text, PASSWORD))
sealed_out = os.path.join(protected, "sealed.fattz")
result = run("backup", "--data-dir", protected, "--out", sealed_out, stdin="wrong\n")
check(result.returncode == 1 and not os.path.exists(sealed_out), "a wrong password writes nothing")
result = run("backup", "--data-dir", protected, "--out", sealed_out, stdin=PASSWORD + "\n")
check(result.returncode == 0, f"protected backup: {result.stderr}")
with open(sealed_out) as f:
    sealed = f.read()
check(json.loads(sealed).get("__enc") == 1, "the backup of a protected vault is an envelope")
check("Alpha" not in sealed and "Geheim" not in sealed, "no plain data in the sealed backup")
check(PASSWORD not in result.stdout + result.stderr, "the password is never printed")

# The sealed backup restores into the same vault with its password, and into a plain one with the backup's.
result = run("restore", "--data-dir", protected, sealed_out, stdin=PASSWORD + "\n")
check(result.returncode == 0, f"sealed restore into the protected vault: {result.stderr}")
with open(os.path.join(protected, "_last_import_undo.json")) as f:
    undo_text = f.read()
check(json.loads(undo_text).get("__enc") == 1 and "Alpha" not in undo_text, "the undo record of a protected vault is sealed")
plain = data_dir(json.dumps(payload("Plain", [], [])))
result = run("restore", "--data-dir", plain, sealed_out, stdin="wrong\n")
check(result.returncode == 1, "a wrong backup password is refused")
result = run("restore", "--data-dir", plain, sealed_out, stdin=PASSWORD + "\n")
check(result.returncode == 0, f"restore of a sealed backup with its password: {result.stderr}")
check(vault_info(plain)["counts"]["invoices"] == 1, "the sealed backup's data arrived")

if failures:
    sys.exit(f"{len(failures)} failure(s)")
print("ok")
