#!/usr/bin/env python3
"""The server side of the bad-network run, run inside the stand-in's namespace.

Starts the client driver in the client's namespace, injects assistant and expert messages while it
types, cuts the link at random moments, samples the call's frame counters, and at the end checks
the window's final state against what the stand-in stored. Every loop is bounded in time.
"""
import argparse
import json
import random
import subprocess
import sys
import time
import urllib.request

ap = argparse.ArgumentParser()
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--driver", required=True)
ap.add_argument("--net", required=True, help="net.sh")
ap.add_argument("--files", required=True)
ap.add_argument("--out", required=True)
ap.add_argument("--messages", type=int, default=50)
ap.add_argument("--server-messages", type=int, default=120)
ap.add_argument("--uploads", type=int, default=2)
ap.add_argument("--cuts", type=int, default=1)
ap.add_argument("--cut-seconds", type=float, default=20)
ap.add_argument("--duration", type=float, default=100)
ap.add_argument("--settle", type=float, default=60)
ap.add_argument("--call-at", type=float, default=-1)
ap.add_argument("--call-seconds", type=float, default=60)
ap.add_argument("--seed", type=int, default=int(time.time()))
args = ap.parse_args()

BASE = f"http://127.0.0.1:{args.port}"
rng = random.Random(args.seed)


def control(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(BASE + path, data=data, method="GET" if body is None else "POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read() or b"null")


def net(cmd):
    subprocess.run(["bash", args.net, cmd], check=True)


control("/_standin/reset", {})
control("/_standin/settings", {"expert_reply_ms": 500, "ring_ms": 1000})
control("/_standin/usage", {"customer_id": 1, "ai_remaining": 100000, "human_remaining": 100})

driver = subprocess.Popen(
    ["ip", "netns", "exec", "vs-cli", "env", "QT_QPA_PLATFORM=offscreen", args.driver,
     "--base-url", BASE, "--messages", str(args.messages), "--uploads", str(args.uploads),
     "--duration", str(args.duration), "--settle", str(args.settle), "--call-at", str(args.call_at),
     "--call-seconds", str(args.call_seconds), "--files", args.files, "--out", args.out + ".client.json"])

# Cuts fall inside the busy part, apart from each other and from its ends.
slot = args.duration / max(1, args.cuts)
cut_plan = sorted(i * slot + rng.uniform(5, max(5.5, slot - args.cut_seconds - 5)) for i in range(args.cuts))
inject_every = args.duration / max(1, args.server_messages)

cuts = []          # [start, end] wall times
frames = []        # (wall time, frames the client sent to the relay)
injected = []
t0 = None
deadline = time.time() + args.duration + args.settle + 300
cutting_until = None
next_cut = 0
next_inject = 0.0
next_sample = 0.0
while driver.poll() is None and time.time() < deadline:
    now = time.time()
    if t0 is None:
        # The driver's clock starts once it is signed in; ours starts at its first message.
        try:
            conv = control("/_standin/conversation?customer_id=1")
            if conv.get("messages"):
                t0 = now
        except Exception:
            pass
        time.sleep(0.2)
        continue
    t = now - t0
    if cutting_until is None and next_cut < len(cut_plan) and t >= cut_plan[next_cut]:
        net("cut")
        cuts.append([time.time(), None])
        cutting_until = now + args.cut_seconds
        next_cut += 1
    if cutting_until is not None and now >= cutting_until:
        net("restore")
        cuts[-1][1] = time.time()
        cutting_until = None
    if t < args.duration and len(injected) < args.server_messages and t >= next_inject:
        sender = "expert" if len(injected) % 3 == 2 else "ai"
        body = f"netem-s-{len(injected) + 1:04d} " + ("Here is the next step." if sender == "ai" else "Sara here, checking.")
        control("/_standin/inject-message", {"customer_id": 1, "sender": sender, "body": body})
        injected.append(body)
        next_inject = t + inject_every
    if args.call_at >= 0 and t >= next_sample:
        try:
            calls = control("/_standin/calls").get("calls", [])
            sent = sum((c.get("customer") or {}).get("frames_in", 0) for c in calls)
            frames.append((time.time(), sent))
        except Exception:
            pass
        next_sample = t + 1.0
    time.sleep(0.05)

if cutting_until is not None:
    net("restore")
    cuts[-1][1] = time.time()
if driver.poll() is None:
    driver.kill()
    driver.wait()
    print("netem: the client did not finish in time", file=sys.stderr)

client = {}
try:
    with open(args.out + ".client.json") as f:
        client = json.load(f)
except Exception as e:
    client = {"error": f"no client result: {e}"}
conv = control("/_standin/conversation?customer_id=1")
calls = control("/_standin/calls") if args.call_at >= 0 else {}
json.dump({"seed": args.seed, "cuts": cuts, "injected": injected, "frames": frames, "server": conv,
           "calls": calls, "client": client}, open(args.out, "w"), indent=2)
sys.exit(subprocess.run([sys.executable, __file__.replace("orchestrate.py", "check.py"), args.out]).returncode)
