"""ostrid-mqtt against a real mosquitto broker and the emulated timers through
the real hidapi: run by run_in_namespace.sh (see tests/mqtt/CMakeLists.txt)."""

import json
import os
import signal
import subprocess
import time

import pytest

from conftest import PASSWORD, USER, WAIT, Client, response_properties, wait_for

FIRST = "OT-000001"


def ctl(tools, *args):
    return subprocess.run([tools["OSTRIDCTL"], *args], capture_output=True, text=True, timeout=WAIT)


def sequence_file(path, steps, repeat=False, sustain=False, auto_start=False):
    """A sequencer's file: the options, then the table with its header row and
    the empty row after the steps."""
    rows = [["Timing", "Relay", "h", "min", "sec", "ms"]]
    rows += [[f"t{k}", relay, "0", "0", "0", str(ms)] for k, (relay, ms) in enumerate(steps, 1)]
    rows.append([""] * 6)
    lines = [str(int(repeat)), str(int(sustain)), str(int(auto_start)), str(len(rows))]
    lines += [cell for row in rows for cell in row]
    path.write_bytes("".join(line + "\r\n" for line in lines).encode())
    return str(path)


def online(client, timer):
    client.wait_payload(f"ostrid/{timer}/availability", "online")


def discovery(client):
    """The retained discovery configs seen, by topic."""
    return {m.topic: json.loads(m.payload) for m in client.seen(test=lambda m: m.topic.startswith("homeassistant/"))
            if m.payload}


# One table: each command through the bridge and through ostridctl must
# reach the timer as the same bytes.
STEPS = [("On", 1000), ("Off", 500), ("On", 50), ("Off", 0)]
SAME_BYTES = [
    ({"mode": 3, "t1_ms": 2000, "t2_ms": 500}, ["mode", "3", "--t1", "2000", "--t2", "500"]),
    ({"mode": 1, "t1": "1h2m3s"}, ["mode", "1", "--t1", "1h2m3s"]),
    ({"mode": 4}, ["mode", "4"]),
    ({"mode": 5, "t1_ms": 50, "t2": "7.25s"}, ["mode", "5", "--t1", "50", "--t2", "7.25s"]),
    ({"mode": 6}, ["mode", "6"]),
    ({"mode": 9, "t1_ms": 4294967295}, ["mode", "9", "--t1", "4294967295"]),
    ({"mode": 2, "t1_ms": 0}, ["mode", "2", "--t1", "0"]),
    ({"mode": 10, "steps": [{"relay": r, "ms": ms} for r, ms in STEPS], "repeat": True},
     ["sequence", ("file", STEPS, {"repeat": True})]),
    ({"mode": 10, "steps": [{"relay": "on", "time": "1.5s"}], "sustain": True},
     ["sequence", ("file", [("On", 1500)], {"sustain": True})]),
    ({"mode": 10, "steps": [{"relay": "Off", "ms": 70}] * 24, "auto_start": True},
     ["sequence", ("file", [("Off", 70)] * 24, {"auto_start": True})]),
    ({"relay": "on"}, ["relay", "on"]),
    ({"relay": "OFF"}, ["relay", "off"]),
]


def test_commands_reach_the_timer_as_ostridctls(tools, tmp_path, emulator, bridge, client):
    timer = emulator()
    b = bridge()
    online(client, FIRST)
    for n, (command, args) in enumerate(SAME_BYTES):
        before = len(timer.writes())
        result = client.command(FIRST, command)
        assert result["ok"] is True, (command, result)
        by_bridge = timer.writes()[before:]
        args = [sequence_file(tmp_path / f"seq{n}.txt", a[1], **a[2]) if isinstance(a, tuple) else a for a in args]
        before = len(timer.writes())
        run = ctl(tools, *args)
        assert run.returncode == 0, run.stderr
        by_ctl = timer.writes()[before:]
        assert by_bridge == by_ctl, f"{command} sent {by_bridge}, ostridctl {' '.join(args)} sent {by_ctl}"
        assert by_bridge, f"{command} sent nothing"
    # The floors are said in the result, as ostridctl says them.
    result = client.command(FIRST, {"mode": 5, "t1_ms": 50, "t2": "7.25s"})
    assert result["sent"] == {"mode": 5, "t1_ms": 100, "t2_ms": 7250}
    assert result["raised_from"] == {"t1_ms": 50}
    assert b.alive()


def test_state_availability_and_discovery(broker, emulator, bridge, client):
    emulator()
    bridge()
    online(client, FIRST)
    result = client.command(FIRST, {"mode": 3, "t1_ms": 2000, "t2_ms": 500})
    assert result["ok"]
    state = wait_for("the state", lambda: client.last(f"ostrid/{FIRST}/state"))
    state = json.loads(state)
    assert state["program"] == {"mode": 3, "t1_ms": 2000, "t2_ms": 500}
    assert state["program_at"] == result["at"]

    # A client that comes later finds everything retained.
    later = Client(broker, "ostrid-test-later")
    try:
        wait_for("the retained topics", lambda: later.last(f"ostrid/{FIRST}/state") and later.last("ostrid/bridge/state"))
        assert later.last("ostrid/bridge/state") == "online"
        assert later.last(f"ostrid/{FIRST}/availability") == "online"
        assert json.loads(later.last(f"ostrid/{FIRST}/state"))["program"]["mode"] == 3
        configs = wait_for("the discovery", lambda: len(discovery(later)) >= 6 and discovery(later))
    finally:
        later.close()
    check_discovery(configs, {FIRST: FIRST})
    timer_config = next(c for t, c in configs.items() if t.startswith("homeassistant/select/"))
    assert timer_config["device"]["serial_number"] == FIRST
    assert timer_config["command_topic"] == f"ostrid/{FIRST}/set"


def check_discovery(configs, timers):
    """Every timer one device with its five entities, every unique id its own,
    each tied to the bridge and to both availabilities."""
    unique = [c["unique_id"] for c in configs.values()]
    assert len(unique) == len(set(unique)), unique
    bridges = [c for t, c in configs.items() if t.startswith("homeassistant/binary_sensor/")]
    assert len(bridges) == 1
    bridge_device = bridges[0]["device"]["identifiers"][0]
    assert bridges[0]["state_topic"] == "ostrid/bridge/state"
    for timer in timers:
        entities = {t: c for t, c in configs.items() if c.get("command_topic") == f"ostrid/{timer}/set"}
        kinds = sorted(t.split("/")[1] for t in entities)
        assert kinds == ["button", "select", "switch", "text", "text"], (timer, kinds)
        devices = {json.dumps(c["device"], sort_keys=True) for c in entities.values()}
        assert len(devices) == 1, devices
        device = json.loads(devices.pop())
        assert device["via_device"] == bridge_device
        for c in entities.values():
            assert [a["topic"] for a in c["availability"]] == ["ostrid/bridge/state", f"ostrid/{timer}/availability"]
            assert c["availability_mode"] == "all"
            assert c["unique_id"].startswith(device["identifiers"][0] + "_")


@pytest.mark.parametrize("second, ids", [
    ("", [FIRST, "port-1-3"]),
    (FIRST, [FIRST, FIRST + "_1-3"]),
])
def test_two_timers_have_ids_of_their_own(second, ids, emulator, bridge, client):
    timer = emulator("--second-timer", second)
    bridge()
    for ident in ids:
        online(client, ident)
    configs = wait_for("both timers' discovery", lambda: len(discovery(client)) >= 11 and discovery(client))
    check_discovery(configs, ids)
    # Each id reaches its own timer alone.
    for n, ident in enumerate(ids, 1):
        before = (len(timer.writes(1)), len(timer.writes(2)))
        assert client.command(ident, {"relay": "on"})["ok"]
        after = (len(timer.writes(1)), len(timer.writes(2)))
        assert after[n - 1] == before[n - 1] + 1 and after[2 - n] == before[2 - n], (ident, before, after)


BAD = [
    (b"not json", "bad_json", "not JSON"),
    (b"", "bad_json", "empty"),
    (b"[1, 2]", "wrong_type", "JSON object"),
    ({"mode": 11}, "unknown_mode", "no mode 11"),
    ({"mode": 0}, "unknown_mode", "no mode 0"),
    ({"mode": "3"}, "wrong_type", "mode must be a number"),
    ({"mode": 3, "colour": "red"}, "unknown_key", "\"colour\""),
    ({"mode": 3, "t1_ms": 4294967296}, "out_of_range", "longer than 4294967295 ms"),
    ({"mode": 3, "t1_ms": -5}, "out_of_range", "negative"),
    ({"mode": 3, "t1_ms": 1.5}, "wrong_type", "whole number"),
    ({"mode": 3, "t1_ms": "2000"}, "wrong_type", "t1_ms must be"),
    ({"mode": 3, "t1": "5 parsecs"}, "bad_time", "is not a time"),
    ({"mode": 3, "t2": "50d"}, "bad_time", "unknown unit"),
    ({"mode": 3, "t1": "1s", "t1_ms": 1000}, "conflict", "give the time once"),
    ({"mode": 6, "t1_ms": 100}, "unknown_key", "no t1"),
    ({"mode": 1, "t2_ms": 100}, "unknown_key", "no t2"),
    ({"mode": 3, "steps": []}, "unknown_key", "\"steps\""),
    ({"mode": 10}, "missing", "steps"),
    ({"mode": 10, "steps": []}, "missing", "no step"),
    ({"mode": 10, "steps": [{"relay": "On", "ms": 1}] * 25}, "too_many_steps", "at most 24"),
    ({"mode": 10, "steps": [{"relay": "Maybe", "ms": 1}]}, "out_of_range", "\"on\" or \"off\""),
    ({"mode": 10, "steps": [{"relay": "On"}]}, "missing", "step 1 has no time"),
    ({"mode": 10, "steps": [{"relay": "On", "ms": 1, "file": "/etc/passwd"}]}, "unknown_key", "\"file\""),
    ({"mode": 10, "steps": [{"relay": "On", "ms": 1}], "repeat": True, "sustain": True}, "conflict", "one option"),
    ({"mode": 10, "steps": [{"relay": "On", "ms": 1}], "repeat": "yes"}, "wrong_type", "true or false"),
    ({"relay": "maybe"}, "out_of_range", "\"on\" or \"off\""),
    ({"relay": True}, "wrong_type", "relay must be"),
    ({"relay": "on", "mode": 1}, "unknown_key", "\"mode\""),
    ({"device": "/dev/hidraw0", "relay": "on"}, "unknown_key", "\"device\""),
    ({"id": ["x"], "relay": "on"}, "wrong_type", "id must be"),
    ({}, "missing", "nothing to do"),
    ({"send": "now"}, "out_of_range", "\"prepared\""),
    ({"send": "prepared"}, "missing", "no mode is prepared"),
    (b"{\"relay\": \"on\"}" + b" " * (64 * 1024), "too_large", "at most 65536"),
]


def test_bad_payloads_send_nothing(emulator, bridge, client):
    timer = emulator()
    b = bridge()
    online(client, FIRST)
    topic = f"ostrid/{FIRST}/result"
    for payload, error, words in BAD:
        before = len(timer.writes())
        results = len(client.seen(topic))
        client.publish(f"ostrid/{FIRST}/set", payload)
        wait_for(f"the result of {payload!r:.60}", lambda: len(client.seen(topic)) > results)
        result = json.loads(client.seen(topic)[results].payload)
        assert result["ok"] is False and result["sent"] is False, (payload, result)
        assert result["error"] == error, (payload, result)
        assert words in result["message"], (payload, result)
        assert len(timer.writes()) == before, f"{payload!r:.60} reached the timer"
        assert b.alive()
    # A retained command is never taken, and the bridge still works.
    before = len(timer.writes())
    client.publish(f"ostrid/{FIRST}/set", {"relay": "on", "id": "kept"}, retain=True)
    assert client.result(FIRST, "kept")["error"] == "retained"
    client.publish(f"ostrid/{FIRST}/set", b"", retain=True)
    assert len(timer.writes()) == before
    assert client.command(FIRST, {"relay": "on"})["ok"]
    # An unknown timer is named.
    result = client.command("OT-999", {"relay": "on"})
    assert result["error"] == "no_timer" and "OT-999" in result["message"]


def test_home_assistant_entities_and_response_topic(emulator, bridge, client):
    timer = emulator()
    b = bridge()
    online(client, FIRST)
    configs = wait_for("the discovery", lambda: len(discovery(client)) >= 6 and discovery(client))
    by_kind = {t.split("/")[1] + "/" + c["name"]: c for t, c in configs.items()}
    select, t1, t2 = by_kind["select/Mode"], by_kind["text/t1"], by_kind["text/t2"]
    button, switch = by_kind["button/Send"], by_kind["switch/Relay"]
    # What Home Assistant would publish for a choice of mode 3, t1 1.5s, t2 250, then Send.
    set_topic = f"ostrid/{FIRST}/set"
    client.publish(set_topic, select["command_template"].replace("{{ value.split(' ')[1] }}", "3"))
    client.publish(set_topic, t1["command_template"].replace("{{ value | tojson }}", '"1.5s"'))
    client.publish(set_topic, t2["command_template"].replace("{{ value | tojson }}", '"250"'))
    before = len(timer.writes())
    client.publish(set_topic, button["payload_press"])
    wait_for("the prepared program sent", lambda: len(timer.writes()) >= before + 3)

    def sent_state():
        text = client.last(f"ostrid/{FIRST}/state")
        return text and json.loads(text)["program"] and json.loads(text)

    state = wait_for("the state of the program sent", sent_state)
    assert state["program"] == {"mode": 3, "t1_ms": 1500, "t2_ms": 250}
    assert state["prepared"] == {"mode": 3, "t1_ms": 1500, "t2_ms": 250}
    client.publish(set_topic, switch["payload_on"])
    wait_for("the relay state", lambda: json.loads(client.last(f"ostrid/{FIRST}/state"))["relay"] == "on")

    # A bridge started again takes up the prepared program from its retained state.
    assert b.stop() == 0
    client.wait_payload(f"ostrid/{FIRST}/availability", "offline")
    b.start()
    client.wait_payload(f"ostrid/{FIRST}/availability", "online")
    before = len(timer.writes())
    result = client.command(FIRST, {"send": "prepared"})
    assert result["ok"] and result["sent"] == {"mode": 3, "t1_ms": 1500, "t2_ms": 250}, result
    assert timer.writes()[before:] == timer.writes()[before - 4:before - 1]

    # MQTT 5: the result also goes to the response topic, with the correlation data.
    client.publish(set_topic, {"relay": "off"}, properties=response_properties("reply/here", b"\x01corr"))
    reply = wait_for("the reply", lambda: client.seen("reply/here"))[0]
    assert json.loads(reply.payload)["ok"] is True
    assert reply.properties.CorrelationData == b"\x01corr"


def test_busy_timer(tools, tmp_path, emulator, bridge, client):
    timer = emulator()
    bridge()
    online(client, FIRST)
    held = tmp_path / "held"
    holder = subprocess.Popen([tools["HIDRAW_LOCK_HOLDER"], "/dev/hidraw1", "sh", "-c", f"touch {held}; sleep 6"])
    try:
        wait_for("the lock holder", held.exists)
        before = len(timer.writes())
        result = client.command(FIRST, {"mode": 3, "t1_ms": 2000, "t2_ms": 500})
        assert result["ok"] is False and result["error"] == "busy", result
        assert result["received"]["done"] == 0 and result["sent"] is False, result
        assert len(timer.writes()) == before
    finally:
        holder.wait(WAIT)
    assert client.command(FIRST, {"mode": 3})["ok"]


def test_unplug_and_replug(emulator, bridge, client):
    # The timer goes away at the program's second report, in the middle of
    # it, however slowly the bridge runs: the timer has had no report before.
    timer = emulator("--unplug-at", "2")
    b = bridge()
    online(client, FIRST)
    assert timer.writes() == []
    client.publish(f"ostrid/{FIRST}/set", {"mode": 3, "id": "cut"})
    result = client.result(FIRST, "cut")
    # The prologue went out; the next report met the unplug ("W1! gone").
    assert timer.writes() == ["01" + "00" * 63, "gone"], timer.writes()
    assert result["ok"] is False and result["error"] in ("disconnected", "offline"), result
    client.wait_payload(f"ostrid/{FIRST}/availability", "offline")
    assert client.command(FIRST, {"relay": "on"})["error"] == "offline"
    timer.replug()
    client.wait_payload(f"ostrid/{FIRST}/availability", "online")
    assert client.command(FIRST, {"relay": "on"})["ok"]
    assert "unplugged" in b.text() and "plugged in" in b.text()


def test_broker_restart_and_commands_while_away(broker, emulator, bridge, client):
    timer = emulator()
    b = bridge()
    online(client, FIRST)
    client.close()
    # The broker goes and comes back; the bridge reconnects and subscribes
    # again, and a command published meanwhile at QoS 1 is sent.
    broker.stop()
    wait_for("the bridge to see the broker gone", lambda: "is lost" in b.text() or "cannot connect" in b.text())
    broker.start()
    c = Client(broker, "ostrid-test-after")
    try:
        c.publish(f"ostrid/{FIRST}/set", {"relay": "on", "id": "meanwhile"})
        assert c.result(FIRST, "meanwhile", timeout=60)["ok"]
        wait_for("the reconnection", lambda: b.text().count("connected to") >= 2)

        # kill -9: the broker publishes the last will.
        b.process.kill()
        b.process.wait(WAIT)
        c.wait_payload("ostrid/bridge/state", "offline")
        # A command while the bridge is away waits in its session.
        before = len(timer.writes())
        c.publish(f"ostrid/{FIRST}/set", {"relay": "off", "id": "while-away"})
        time.sleep(0.2)
        assert len(timer.writes()) == before
        b.start()
        assert c.result(FIRST, "while-away")["ok"]
        assert timer.writes()[before:] == ["0A" + "00" * 63]
        c.wait_payload("ostrid/bridge/state", "online")
    finally:
        c.close()


def test_clean_stop(broker, emulator, bridge, client):
    emulator("--second-timer", "OT-000002")
    b = bridge()
    online(client, FIRST)
    online(client, "OT-000002")
    assert b.stop(signal.SIGTERM) == 0
    client.wait_payload("ostrid/bridge/state", "offline")
    client.wait_payload(f"ostrid/{FIRST}/availability", "offline")
    client.wait_payload("ostrid/OT-000002/availability", "offline")
    assert "connection to" in b.text() and "closed" in b.text()
    assert PASSWORD not in b.text()
    # The retained topics say so to a client that comes later.
    later = Client(broker, "ostrid-test-later")
    try:
        later.wait_payload("ostrid/bridge/state", "offline")
        later.wait_payload(f"ostrid/{FIRST}/availability", "offline")
    finally:
        later.close()


def test_tls_and_refusals(pki, broker, emulator, bridge, client):
    emulator()
    tls = f"mqtts://127.0.0.1:{broker.tls_port}"
    good = bridge("--broker", tls, "--cafile", str(pki / "ca.pem"), client_id="ostrid-tls")
    online(client, FIRST)
    assert client.command(FIRST, {"relay": "on"})["ok"]
    good.stop()

    wrong_ca = bridge("--broker", tls, "--cafile", str(pki / "other-ca.pem"), client_id="ostrid-wrong-ca")
    wait_for("the refusal of the certificate", lambda: "certificate" in wrong_ca.text())
    assert "cannot connect to " + tls in wrong_ca.text()
    assert wrong_ca.alive()
    wrong_ca.stop()

    wrong_password = bridge(password="not-the-password", client_id="ostrid-wrong-password")
    wait_for("the refusal of the password", lambda: "refused the connection" in wrong_password.text())
    assert "check --username and --password-file" in wrong_password.text()
    assert "not-the-password" not in wrong_password.text()
    wrong_password.stop()


@pytest.mark.parametrize("arguments, mode, words", [
    ([], 0o644, "open to others than its owner"),
    ([], 0o640, "open to others than its owner"),
    (["--broker", "http://127.0.0.1:1"], 0o600, "no mqtt://host:port"),
    (["--base-topic", "a/#"], 0o600, "wildcard"),
    (["--cafile", "/nonexistent"], 0o600, "for TLS"),
    (["--no-such-option"], 0o600, "no-such-option"),
])
def test_refused_start(tools, tmp_path, broker, arguments, mode, words):
    password = tmp_path / "password"
    password.write_text(PASSWORD + "\n")
    os.chmod(password, mode)
    run = subprocess.run([tools["OSTRID_MQTT"], "--broker", f"mqtt://127.0.0.1:{broker.port}", "--username", USER,
                          "--password-file", str(password), *arguments], capture_output=True, text=True,
                         timeout=WAIT)
    assert run.returncode == 2, run
    assert words in run.stderr, run.stderr
    assert PASSWORD not in run.stderr


def test_config_file(tmp_path, tools, broker, emulator, client):
    emulator()
    password = tmp_path / "password"
    password.write_text(PASSWORD)
    os.chmod(password, 0o600)
    config = tmp_path / "mqtt.conf"
    config.write_text(f"# a comment\nbroker = \"mqtt://127.0.0.1:{broker.port}\"\nusername = {USER}\n"
                      f"password-file = {password}\nbase-topic = site2\nclient-id = ostrid-config\n")
    process = subprocess.Popen([tools["OSTRID_MQTT"], "--config", str(config)], stderr=subprocess.PIPE, text=True)
    try:
        client.wait_payload(f"site2/{FIRST}/availability", "online")
        assert client.command(FIRST, {"relay": "on"}, base="site2")["ok"]
    finally:
        process.terminate()
        assert process.wait(WAIT) == 0
    config.write_text("colour = red\n")
    run = subprocess.run([tools["OSTRID_MQTT"], "--config", str(config)], capture_output=True, text=True, timeout=WAIT)
    assert run.returncode == 2 and "colour" in run.stderr, run.stderr


def test_two_bridges_on_one_broker(emulator, bridge, client):
    emulator()
    bridge(client_id="ostrid-one")
    bridge("--discovery-prefix", "homeassistant", base="site2", client_id="ostrid-two")
    online(client, FIRST)
    client.wait_payload(f"site2/{FIRST}/availability", "online")
    configs = wait_for("both bridges' discovery", lambda: len(discovery(client)) >= 12 and discovery(client))
    unique = [c["unique_id"] for c in configs.values()]
    assert len(unique) == len(set(unique)) == 12, unique
    devices = {c["device"]["identifiers"][0] for c in configs.values()}
    assert len(devices) == 4, devices
