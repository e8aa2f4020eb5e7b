#!/usr/bin/env python3
"""Checks one bad-network run's result file: nothing lost, nothing doubled, honest status."""
import collections
import json
import sys

r = json.load(open(sys.argv[1]))
client, server, cuts = r["client"], r["server"], r["cuts"]
msgs = server.get("messages", [])
results = []


def check(name, ok, detail):
    results.append((name, bool(ok), detail))


def tag_of(text, prefix):
    i = text.find(prefix)
    return text[i:i + len(prefix) + 4] if i >= 0 else None


check("client finished", not client.get("error"), client.get("error") or "signed in, ran, settled")

typed = client.get("typed", [])
stored = collections.Counter(tag_of(m["body"] or "", "netem-c-") for m in msgs if m["sender"] == "customer")
stored.pop(None, None)
doubles = {t: n for t, n in stored.items() if n > 1}
lost = [t for t in typed if stored.get(t, 0) == 0]
check("customer messages stored exactly once", typed and not doubles and not lost,
      f"{len(typed)} typed, {sum(stored.values())} stored, doubled {doubles or 0}, lost {lost or 0}, "
      f"{len(client.get('queued', []))} waited in the outbox, {client.get('resends', 0)} resent from the entry")

# A cut is no refusal: what it caught waits in the outbox and goes by itself, never back to the
# entry, never with a dialog.
typed_at = dict(zip(typed, client.get("typed_at", [])))
queued_tags = {tag_of(q["text"], "netem-c-") for q in client.get("queued", [])}
queued_tags.discard(None)
for i, (start, end) in enumerate(cuts):
    during = [t for t in typed if start <= typed_at.get(t, -1) <= end]
    waited = [t for t in during if t in queued_tags]
    check(f"cut {i + 1}: messages typed during it waited and went once each",
          (waited or not during) and all(stored.get(t, 0) == 1 for t in during),
          f"{len(during)} typed during the cut, {len(waited)} of them waited in the outbox, "
          f"stored {[stored.get(t, 0) for t in during]}")
failed = [d for d in client.get("dialogs", []) if d["title"] in ("Send failed", "Upload failed")]
check("no send or upload failed for the link", not failed and client.get("queued_left", 1) == 0
      and not client.get("entry_left") and client.get("resends", 0) == 0,
      f"{len(failed)} failure dialogs, {client.get('queued_left', '?')} left waiting, "
      f"entry {client.get('entry_left')!r}, {client.get('resends', 0)} resent from the entry")

rows = client.get("rows", [])
drawn_out = collections.Counter(tag_of(x["text"], "netem-c-") for x in rows if x["kind"] == "out")
drawn_out.pop(None, None)
bad_out = {t: drawn_out.get(t, 0) for t in typed if drawn_out.get(t, 0) != 1}
check("customer messages drawn exactly once", not bad_out, f"{len(drawn_out)} drawn; off: {bad_out or 0}")

injected = [b.split(" ")[0] for b in r.get("injected", [])]
drawn_in = [tag_of(x["text"], "netem-s-") for x in rows if x["kind"] == "in"]
drawn_in = [t for t in drawn_in if t]
check("server messages drawn exactly once, in order", drawn_in == injected,
      f"{len(injected)} injected, {len(drawn_in)} drawn"
      + ("" if drawn_in == injected else f"; first difference at {next((i for i, (a, b) in enumerate(zip(drawn_in, injected)) if a != b), min(len(drawn_in), len(injected)))}"))
server_in = [m for m in msgs if m["sender"] in ("ai", "expert")]
rows_in = [x for x in rows if x["kind"] == "in"]
check("every assistant and expert message drawn once", len(rows_in) == len(server_in),
      f"{len(server_in)} stored, {len(rows_in)} drawn")

uploads = client.get("uploads", [])
up_stored = collections.Counter(name for m in msgs if m["sender"] == "customer" and m.get("attachment_url")
                                for name in uploads if m["attachment_url"].endswith("/" + name))
bad_up = {u: up_stored.get(u, 0) for u in uploads if up_stored.get(u, 0) != 1}
check("uploads stored exactly once", not bad_up, f"{len(uploads)} sent; off: {bad_up or 0}")

modes = client.get("modes", [])


def reconnecting(text):
    return "Reconnecting" in text or "Connecting" in text or text.endswith("Offline")


for i, (start, end) in enumerate(cuts):
    # What the line read at each moment: the last change at or before it.
    said_at = next((m["at"] for m in modes if start <= m["at"] <= end + 1 and reconnecting(m["text"])), None)
    if said_at is None:
        before = [m for m in modes if m["at"] < start]
        if before and reconnecting(before[-1]["text"]):
            said_at = start
    back_at = None
    if said_at is not None:
        back_at = next((m["at"] for m in modes if m["at"] > said_at and not reconnecting(m["text"])), None)
    if said_at is None:
        detail = f"{end - start:.0f} s cut; the line never said Reconnecting, Connecting or Offline"
    elif back_at is None:
        detail = f"said so {said_at - start:.1f} s into the cut, never came back"
    else:
        detail = f"said so {said_at - start:.1f} s into the cut, back {back_at - end:.1f} s after it"
    check(f"cut {i + 1}: the mode line said so and came back", said_at is not None and back_at is not None, detail)

if r.get("frames"):
    samples = r["frames"]
    def in_cut(t):
        return any(s - 2 <= t <= (e or t) + 5 for s, e in cuts)
    # Only while the call was up: from its first frame to its last.
    moving = [i for i, (a, b) in enumerate(zip(samples, samples[1:])) if b[1] > a[1]]
    live = samples[moving[0]:moving[-1] + 2] if moving else []
    rates = [(b[1] - a[1]) / (b[0] - a[0]) for a, b in zip(live, live[1:])
             if not in_cut(a[0]) and not in_cut(b[0]) and b[0] > a[0]]
    calls = (r.get("calls") or {}).get("calls", [])
    ended = any((c.get("customer") or {}).get("frames_in", 0) > 0 for c in calls)
    pills = [x["text"] for x in rows if x["kind"] == "system" and "Call with" in x["text"]]
    rate = sorted(rates)[len(rates) // 2] if rates else 0
    check("the call kept its audio or ended clearly", (rates and rate >= 45) or pills,
          f"median {rate:.1f} frames/s outside the cuts over {len(rates)} s; call pills: {pills or 'none'}"
          + ("" if ended else "; no frames reached the relay"))

if client.get("call_opened"):
    # However the call went, once it is over the chat keeps one line of it, through every reload.
    call_pills = [x["text"] for x in rows if x["kind"] == "system" and x["text"].startswith("📞 Call with")]
    check("the ended call left its pill in the chat", len(call_pills) == 1, f"call pills: {call_pills or 'none'}")


def own_frames(stack):
    return [f for f in stack if ".cpp:" in f or ".h:" in f]


def where(stack):
    """The innermost frames of the program's own code, which say what the UI thread was doing."""
    own = own_frames(stack)
    return " < ".join(f.split(" (")[0][:70] for f in own[:3]) or (stack[0] if stack else "no sample")


def the_machines(s):
    """A stall the UI thread spent waiting to run: it had almost no CPU over it, and every sample
    found it idle in the event loop (only main() of its own code below the wait). A wait inside
    the program's own code (a lock, a synchronous request, a file) has its frames and counts."""
    idle = all(all(f.split(" (")[0] == "main" for f in own_frames(st)) for st in s.get("stacks", []))
    return s.get("cpu_ms", s["ms"]) < s["ms"] / 4 and idle


stalls = client.get("stalls", [])
machine = [s for s in stalls if the_machines(s)]
ours = [s for s in stalls if not the_machines(s)]
longest_ours = max((s["ms"] for s in ours), default=0)
check("UI thread never stalled over 50 ms", not ours,
      f"longest stall {client.get('max_stall_ms', -1):.1f} ms, {len(stalls)} over 50 ms, "
      f"{len(machine)} of them waits for a loaded machine (UI thread idle in the event loop, on CPU "
      f"{max((s.get('cpu_ms', 0) for s in machine), default=0):.1f} ms at most)"
      + (f"; the client's own: {len(ours)}, longest {longest_ours:.1f} ms" if ours else ""))
for s in stalls:
    # CPU time far below the stall's length: the thread waited (for the machine, a lock, a call).
    at = s["at"] - client.get("chat_since", s["at"])
    print(f"netem: stall {s['ms']:.0f} ms at {at:.0f} s, UI thread on CPU {s.get('cpu_ms', -1):.0f} ms"
          + (" (the machine's)" if the_machines(s) else "") + ": "
          + ("; ".join(sorted(set(where(st) for st in s.get("stacks", [])))) or "no sample"))
growth = (client.get("rss_end_kib", 0) - client.get("rss_chat_kib", 0)) / 1024
heap = client.get("heap", {})
check("memory grew by at most 20 MiB", growth <= 20,
      f"RSS {client.get('rss_chat_kib', 0) / 1024:.1f} → {client.get('rss_end_kib', 0) / 1024:.1f} MiB"
      + (f" (heap in use {heap.get('in_use_kib', 0) / 1024:.1f} MiB, free in the heap "
         f"{heap.get('free_kib', 0) / 1024:.1f} MiB, {client.get('rss_trimmed_kib', 0) / 1024:.1f} MiB once trimmed)"
         if heap else ""))
kinds = client.get("rss_kinds", {})
if kinds.get("chat") and kinds.get("end"):
    grew = {k: (kinds["end"][k] - kinds["chat"][k]) / 1024 for k in kinds["end"]}
    print(f"netem: RSS growth by kind: main heap {grew['heap_kib']:+.1f} MiB, worker arenas and stacks "
          f"{grew['anon_kib']:+.1f} MiB, files (code and fonts paged in) {grew['files_kib']:+.1f} MiB; "
          f"{len(rows)} rows drawn")
errors = [d for d in client.get("dialogs", []) if d["kind"] in ("error", "warning")]
print(f"netem: {len(errors)} error or warning dialogs shown: {sorted(set(d['title'] for d in errors)) or 'none'}; "
      f"seed {r.get('seed')}")

for name, ok, detail in results:
    print(f"netem: {'PASS' if ok else 'FAIL'}  {name}: {detail}")
passed = sum(1 for _, ok, _ in results if ok)
print(f"netem: {passed} passed, {len(results) - passed} failed")
sys.exit(0 if passed == len(results) else 1)
