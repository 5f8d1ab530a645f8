"""ostrid-mqtt's figures against a real broker and the emulated timers, in
the hidraw stage's namespace:

  sh tests/hidraw/run_in_namespace.sh /usr/bin/python3 bench/mqtt/bench_bridge.py build-ci

- latency: the median of 100 commands (mode 3, three reports) from the
  publish to the timer's last report, beside the broker's own publish to
  subscriber time measured in the same run;
- throughput: 100 commands a second over two timers for 5 s, every one
  answered and every report on its timer;
- idle: the bridge's processor time over 10 s without commands, and its
  resident memory;
- a session as `mosquitto_sub -v -t '#'` shows it, and one timer's discovery.

All traffic stays on 127.0.0.1."""

import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent.parent / "tests" / "mqtt"))
import conftest  # noqa: E402
from conftest import Bridge, Broker, Client, Emulator, PASSWORD, USER, wait_for  # noqa: E402

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build-ci").resolve()
BRIDGE = build / "app" / "ostrid-mqtt"
EMULATOR = build / "tests" / "hidraw" / "hidraw_emulator"
FIRST, SECOND = "OT-000001", "OT-000002"


class Tail:
    """Follows the emulator's records, noting when each line came."""

    def __init__(self, path):
        self.path = path
        self.times = []  # (time, line)
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        with open(self.path) as f:
            partial = ""
            while not self.stop:
                chunk = f.read()
                if not chunk:
                    time.sleep(0.0001)
                    continue
                now = time.perf_counter()
                partial += chunk
                *lines, partial = partial.split("\n")
                self.times.extend((now, line) for line in lines)

    def writes(self, prefix="W"):
        return [(t, l) for t, l in self.times if l.startswith(prefix) and l[len(prefix)].isdigit()]


def cpu_seconds(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory(pid):
    status = dict(line.split(":", 1) for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines())
    return status["VmRSS"].strip(), status["VmHWM"].strip()


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="ostrid-mqtt-bench-"))
    pki = work / "pki"
    pki.mkdir()
    for ca in ("ca",):
        conftest.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=bench",
                         "-keyout", f"{ca}.key", "-out", f"{ca}.pem", cwd=pki)
    conftest.openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
                     "-out", "server.csr", cwd=pki)
    conftest.openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                     "-days", "2", "-out", "server.pem", cwd=pki)
    (work / "broker").mkdir()
    broker = Broker(work / "broker", pki)
    broker.start()
    (work / "emulator").mkdir()
    emulator = Emulator(str(EMULATOR), work / "emulator", "--second-timer", SECOND)
    tail = Tail(emulator.records)
    (work / "bridge").mkdir()
    sub_log = work / "session.txt"
    sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-u", USER, "-P", PASSWORD,
                            "-v", "-t", "#"], stdout=open(sub_log, "w"), stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    bridge = Bridge(str(BRIDGE), work / "bridge", broker)
    client = Client(broker, "ostrid-bench")
    try:
        client.wait_payload(f"ostrid/{FIRST}/availability", "online")
        client.wait_payload(f"ostrid/{SECOND}/availability", "online")
        # A short session for the excerpt.
        for command in ({"mode": 3, "t1_ms": 2000, "t2_ms": 500, "id": "a"}, {"relay": "on", "id": "b"},
                        {"mode": 42, "id": "c"}):
            client.publish(f"ostrid/{FIRST}/set", command)
            client.result(FIRST, command["id"])
        time.sleep(0.3)
        sub.terminate()
        sub.wait(5)

        # The broker's own hop, publish to subscriber.
        hops = []
        got = threading.Event()
        client.client.message_callback_add("bench/echo", lambda c, u, m: got.set())
        for _ in range(100):
            got.clear()
            start = time.perf_counter()
            client.client.publish("bench/echo", b"x", qos=1)
            got.wait(5)
            hops.append(time.perf_counter() - start)

        # Publish to the timer's last report.
        latencies = []
        for n in range(100):
            before = len(tail.writes())
            start = time.perf_counter()
            client.client.publish(f"ostrid/{FIRST}/set", json.dumps({"mode": 3, "id": f"l{n}"}), qos=1)
            wait_for("three reports", lambda: len(tail.writes()) >= before + 3, 10, 0.0002)
            latencies.append(tail.writes()[before + 2][0] - start)
        client.result(FIRST, "l99")

        # 100 a second over both timers, for 5 s.
        before = (len(tail.writes("W")), len(tail.writes("2:W")))
        count = 500
        start = time.perf_counter()
        for n in range(count):
            timer = FIRST if n % 2 == 0 else SECOND
            client.client.publish(f"ostrid/{timer}/set", json.dumps({"mode": 3, "id": f"r{n}"}), qos=1)
            time.sleep(max(0.0, start + (n + 1) / 100 - time.perf_counter()))
        ok = 0
        for n in range(count):
            timer = FIRST if n % 2 == 0 else SECOND
            ok += bool(client.result(timer, f"r{n}", timeout=30)["ok"])
        elapsed = time.perf_counter() - start
        after = (len(tail.writes("W")), len(tail.writes("2:W")))

        # Idle.
        time.sleep(1)
        cpu_before = cpu_seconds(bridge.process.pid)
        time.sleep(10)
        idle = cpu_seconds(bridge.process.pid) - cpu_before
        rss, peak = memory(bridge.process.pid)

        print(f"broker publish to subscriber: median {statistics.median(hops) * 1000:.2f} ms")
        print(f"bridge publish to the timer's last report (mode 3): median {statistics.median(latencies) * 1000:.2f} ms,"
              f" 90th percentile {sorted(latencies)[89] * 1000:.2f} ms")
        print(f"throughput: {count} commands at 100/s over two timers in {elapsed:.2f} s: {ok} answered ok, "
              f"reports {after[0] - before[0]} + {after[1] - before[1]} (expected {3 * count // 2} each)")
        print(f"idle: {idle:.3f} s of processor time in 10 s ({idle * 10:.2f} %)")
        print(f"resident memory: {rss} now, {peak} at most")
        print("\nsession (mosquitto_sub -v -t '#'), first lines:")
        for line in sub_log.read_text().splitlines()[:40]:
            print("  " + (line if len(line) < 400 else line[:400] + " ..."))
        print("\ndiscovery of one timer's mode select:")
        for line in sub_log.read_text().splitlines():
            if line.startswith("homeassistant/select/"):
                topic, payload = line.split(" ", 1)
                print(topic)
                print(json.dumps(json.loads(payload), indent=2))
                break
    finally:
        tail.stop = True
        client.close()
        bridge.stop()
        emulator.stop()
        broker.stop()


if __name__ == "__main__":
    main()
