"""The broker stage's parts: a mosquitto broker started on 127.0.0.1 and a
free port (a password file, a TLS listener on a CA made here with openssl),
the emulated timers (hidraw_emulator, inside the namespace that
run_in_namespace.sh made for the run), ostrid-mqtt itself, and an MQTT 5
client that watches and commands.

The programs come from the environment: OSTRID_MQTT, OSTRIDCTL,
HIDRAW_EMULATOR, HIDRAW_LOCK_HOLDER."""

import json
import os
import signal
import socket
import subprocess
import threading
import time

import paho.mqtt.client as paho
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties
import pytest

USER = "bridge"
PASSWORD = "s3cret-of-the-bridge"
# Every wait is bounded: a test that would hang fails instead.
WAIT = 20.0


def wait_for(what, test, timeout=WAIT, step=0.02):
    """Polls test() until it returns something true; fails naming `what`."""
    end = time.monotonic() + timeout
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="session")
def tools():
    names = ["OSTRID_MQTT", "OSTRIDCTL", "HIDRAW_EMULATOR", "HIDRAW_LOCK_HOLDER"]
    missing = [n for n in names if not os.environ.get(n)]
    if missing:
        pytest.fail("the environment lacks " + ", ".join(missing))
    return {n: os.environ[n] for n in names}


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


@pytest.fixture(scope="session")
def pki(tmp_path_factory):
    """A CA with the broker's certificate for 127.0.0.1, and a second CA that
    signed nothing of the broker's."""
    d = tmp_path_factory.mktemp("pki")
    for ca in ("ca", "other-ca"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", f"/CN=Ostrid test {ca}",
                "-keyout", f"{ca}.key", "-out", f"{ca}.pem", cwd=d)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
            "-out", "server.csr", cwd=d)
    (d / "san.ext").write_text("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", "san.ext", "-out", "server.pem", cwd=d)
    return d


class Broker:
    """mosquitto on 127.0.0.1: a plain listener and a TLS one, both asking
    for the password, sessions kept across its restarts."""

    def __init__(self, folder, pki):
        self.folder = folder
        self.port = free_port()
        self.tls_port = free_port()
        self.process = None
        passwords = folder / "passwords"
        subprocess.run(["mosquitto_passwd", "-b", "-c", str(passwords), USER, PASSWORD], check=True,
                       capture_output=True)
        os.chmod(passwords, 0o600)
        (folder / "data").mkdir()
        self.log = folder / "mosquitto.log"
        self.config = folder / "mosquitto.conf"
        # As root, mosquitto would become the user "mosquitto", who may not
        # read the test's folder.
        user = "user root\n" if os.geteuid() == 0 else ""
        self.config.write_text(
            user +
            f"per_listener_settings false\n"
            f"allow_anonymous false\n"
            f"password_file {passwords}\n"
            f"persistence true\n"
            f"persistence_location {folder / 'data'}/\n"
            f"log_dest file {self.log}\n"
            f"log_type all\n"
            f"listener {self.port} 127.0.0.1\n"
            f"listener {self.tls_port} 127.0.0.1\n"
            f"cafile {pki / 'ca.pem'}\n"
            f"certfile {pki / 'server.pem'}\n"
            f"keyfile {pki / 'server.key'}\n")

    def start(self):
        self.process = subprocess.Popen(["mosquitto", "-c", str(self.config)], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

        def listening():
            if self.process.poll() is not None:
                raise AssertionError(f"mosquitto ended: {self.log.read_text() if self.log.exists() else ''}")
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return True
            except OSError:
                return False

        wait_for("the broker to listen", listening)

    def stop(self, sig=signal.SIGTERM):
        if self.process and self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(WAIT)
        self.process = None


@pytest.fixture
def broker(tmp_path, pki):
    folder = tmp_path / "broker"
    folder.mkdir()
    b = Broker(folder, pki)
    b.start()
    yield b
    b.stop()


class Emulator:
    """hidraw_emulator serving the timers until stopped."""

    def __init__(self, tool, folder, *options):
        self.records = folder / "records.txt"
        self.records.write_text("")
        self.process = subprocess.Popen([tool, "--records", str(self.records), *options])
        wait_for("the emulator to be ready", lambda: "ready\n" in self.records.read_text())

    def lines(self):
        return self.records.read_text().splitlines()

    def writes(self, timer=1):
        """The payloads each write brought, as hex, of the first timer or the second."""
        prefix = "W" if timer == 1 else "2:W"
        return [line.split(" ", 1)[1] for line in self.lines()
                if line.startswith(prefix) and line[len(prefix)].isdigit() and " " in line]

    def unplug(self):
        self.process.send_signal(signal.SIGUSR1)

    def replug(self):
        self.process.send_signal(signal.SIGUSR2)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(WAIT)


@pytest.fixture
def emulator(tmp_path, tools):
    made = []

    def start(*options):
        folder = tmp_path / f"emulator{len(made)}"
        folder.mkdir()
        e = Emulator(tools["HIDRAW_EMULATOR"], folder, *options)
        made.append(e)
        return e

    yield start
    for e in made:
        e.stop()


class Bridge:
    def __init__(self, tool, folder, broker, *arguments, password=PASSWORD, wait_online=True, mode=0o600,
                 client_id="ostrid-mqtt-test", base="ostrid"):
        self.folder = folder
        self.base = base
        self.log = folder / "bridge.log"
        password_file = folder / "password"
        password_file.write_text(password + "\n")
        os.chmod(password_file, mode)
        self.command = [tool, "--broker", f"mqtt://127.0.0.1:{broker.port}", "--username", USER,
                        "--password-file", str(password_file), "--client-id", client_id,
                        "--base-topic", base, *arguments]
        self.process = None
        self.start()

    def start(self):
        self.stderr = open(self.log, "a")
        self.process = subprocess.Popen(self.command, stdout=subprocess.DEVNULL, stderr=self.stderr)

    def text(self):
        return self.log.read_text()

    def alive(self):
        return self.process.poll() is None

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        code = self.process.wait(WAIT)
        self.stderr.close()
        return code


@pytest.fixture
def bridge(tmp_path, tools, broker):
    made = []

    def start(*arguments, **settings):
        folder = tmp_path / f"bridge{len(made)}"
        folder.mkdir()
        b = Bridge(tools["OSTRID_MQTT"], folder, broker, *arguments, **settings)
        made.append(b)
        return b

    yield start
    for b in made:
        if b.process.poll() is None:
            b.stop()


class Client:
    """An MQTT 5 client that keeps every message it sees, retained ones too."""

    def __init__(self, broker, name="ostrid-test-client"):
        self.messages = []
        self.lock = threading.Lock()
        self.client = paho.Client(client_id=name, protocol=paho.MQTTv5)
        self.client.username_pw_set(USER, PASSWORD)
        self.client.on_message = self._on_message
        connected = threading.Event()
        self.client.on_connect = lambda *a, **k: connected.set()
        self.client.connect("127.0.0.1", broker.port, keepalive=30)
        self.client.loop_start()
        assert connected.wait(WAIT), "the test client did not connect"
        self.client.subscribe("#", qos=1)
        self.serial = 0

    def _on_message(self, client, userdata, message):
        with self.lock:
            self.messages.append(message)

    def seen(self, topic=None, test=None):
        with self.lock:
            found = [m for m in self.messages if topic is None or m.topic == topic]
        return [m for m in found if test is None or test(m)]

    def last(self, topic):
        """The last payload on `topic`, as text; None when none came."""
        found = self.seen(topic)
        return found[-1].payload.decode() if found else None

    def wait_payload(self, topic, payload, timeout=WAIT):
        wait_for(f"{payload!r} on {topic} (last: {self.last(topic)!r})", lambda: self.last(topic) == payload,
                 timeout)

    def publish(self, topic, payload, retain=False, properties=None):
        if isinstance(payload, (dict, list)):
            payload = json.dumps(payload)
        info = self.client.publish(topic, payload, qos=1, retain=retain, properties=properties)
        info.wait_for_publish(WAIT)

    def command(self, timer, command, base="ostrid", timeout=WAIT):
        """Publishes a command with a fresh id and returns its result."""
        self.serial += 1
        ident = f"t{self.serial}"
        if isinstance(command, dict):
            command = dict(command, id=ident)
        self.publish(f"{base}/{timer}/set", command)
        return self.result(timer, ident, base, timeout)

    def result(self, timer, ident, base="ostrid", timeout=WAIT):
        topic = f"{base}/{timer}/result"

        def found():
            for m in self.seen(topic):
                payload = json.loads(m.payload)
                if payload.get("id") == ident:
                    return payload
            return None

        return wait_for(f"the result {ident} on {topic}", found, timeout)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


@pytest.fixture
def client(broker):
    c = Client(broker)
    yield c
    c.close()


def response_properties(topic, correlation):
    properties = Properties(PacketTypes.PUBLISH)
    properties.ResponseTopic = topic
    properties.CorrelationData = correlation
    return properties
