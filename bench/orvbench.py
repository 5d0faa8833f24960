"""Shared parts of bench/e2e and bench/soak: the build, the switcher
simulator, the program in a folder of its own, its test channel, and panel
clients on raw sockets. Standard library only.

Every time here is a reading of the monotonic clock in nanoseconds
(time.monotonic_ns), the clock the program's hooks and the simulator's trace
use too, so times taken in different processes can be compared directly.
"""

import base64
import json
import os
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BYTES_PER_SECOND = 5760.0  # 57600 baud, 10 bits a byte


def now():
    return time.monotonic_ns()


def ms(ns):
    return ns / 1e6


class BenchError(Exception):
    pass


# ---------------------------------------------------------------------------
# Build


def build_dir():
    return os.environ.get("ORV_BUILD_DIR", os.path.join(ROOT, "build"))


def build(skip=False):
    """Builds through scripts/bootstrap (incremental); returns the build folder."""
    folder = build_dir()
    if not skip:
        env = dict(os.environ, ORV_QUIET="1")
        subprocess.run([os.path.join(ROOT, "scripts", "bootstrap")], check=True, env=env,
                       stdout=subprocess.DEVNULL)
    for tool in binaries(folder).values():
        if not os.access(tool, os.X_OK):
            raise BenchError("missing %s (build the project first)" % tool)
    return folder


def binaries(folder):
    return {
        "orvtolk": os.path.join(folder, "src", "main", "orvtolk"),
        "sim": os.path.join(folder, "tools", "switcher-sim", "switcher-sim"),
        "bare": os.path.join(folder, "tools", "bare-window", "bare-window"),
    }


def build_type(folder):
    try:
        with open(os.path.join(folder, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return "?"


def rss_kb(pid):
    """Resident memory of a process in KiB (VmRSS)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise BenchError("no VmRSS for process %d" % pid)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(proc, timeout=10):
    """Ends a process this script started: SIGTERM, then SIGKILL."""
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


# ---------------------------------------------------------------------------
# Switcher simulator


class Simulator:
    """switcher-sim as a child process, with a trace of the line."""

    def __init__(self, exe, folder, options=()):
        self.trace_path = os.path.join(folder, "line.trace")
        self.log_path = os.path.join(folder, "switcher-sim.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([exe, "--quiet", "--trace", self.trace_path, *options],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log, text=True, bufsize=1)
        self.device = self.proc.stdout.readline().strip()
        if not self.device.startswith("/dev/"):
            raise BenchError("switcher-sim made no device: %r" % self.device)
        self._trace_pos = 0
        self._chunks = []

    def command(self, line):
        """Runs one console command; returns its output lines (without "ok")."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        out = []
        while True:
            reply = self.proc.stdout.readline()
            if not reply:
                raise BenchError("switcher-sim ended during %r" % line)
            reply = reply.rstrip("\n")
            if reply == "ok":
                return out
            if reply.startswith("error:"):
                raise BenchError("switcher-sim: %s (%s)" % (reply, line))
            out.append(reply)

    def chunks(self):
        """Every chunk of the trace so far: (ns, '<' or '>', bytes)."""
        with open(self.trace_path) as f:
            f.seek(self._trace_pos)
            data = f.read()
        end = data.rfind("\n") + 1
        self._trace_pos += end
        for line in data[:end].splitlines():
            t, direction, hexbytes = (line.split(" ") + [""])[:3]
            self._chunks.append((int(t), direction, bytes.fromhex(hexbytes)))
        return self._chunks

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
        stop(self.proc)
        self.log.close()


def line_bytes(chunks, direction, since=0, until=None):
    """The bytes moved one way, each with the time of its chunk."""
    out = []
    for t, d, data in chunks:
        if d != direction or t < since or (until is not None and t > until):
            continue
        out.extend((t, b) for b in data)
    return out


def frames(timed_bytes, single=(0xEB, 0xED, 0xE5, 0xE4, 0xE7)):
    """Cuts a stream of (time, byte) into frames: (time of the last byte,
    frame bytes). One-byte line messages outside frames are left out. Good
    for streams without label tables, whose characters may have bit 7 set."""
    out, frame = [], None
    for t, b in timed_bytes:
        if frame is None:
            if b in single:
                continue
            if b & 0x80 and b != 0xFF:
                frame = bytearray([b])
            continue
        if b & 0x80 and b != 0xFF:
            frame = bytearray([b])  # a frame broke off: a new one begins
            continue
        frame.append(b)
        if b == 0xFF:
            out.append((t, bytes(frame)))
            frame = None
    return out


def bit_set(groups):
    """Members (1-based) of a switcher bit set given as pairs."""
    members = []
    for g in range(len(groups) // 2):
        value = groups[2 * g] | (groups[2 * g + 1] << 7)
        members.extend(8 * g + j + 1 for j in range(8) if value & (1 << j))
    return members


def map_frame(frame):
    """(output, mode, inputs) of a switcher map frame 0xF3, or None."""
    if len(frame) < 7 or frame[0] != 0xF3:
        return None
    mode = frame[1] | (frame[2] << 7)
    output = (frame[3] | (frame[4] << 7)) + 1
    return output, mode, bit_set(frame[5:-2])


def take_frame(frame):
    """(mode, output, input) of a take command 0xFD, or None."""
    if len(frame) != 9 or frame[0] != 0xFD:
        return None
    mode = frame[1] | (frame[2] << 7)
    return mode, (frame[3] | (frame[4] << 7)) + 1, (frame[5] | (frame[6] << 7)) + 1


# ---------------------------------------------------------------------------
# The program in a folder of its own


class Program:
    """orvtolk copied into a temporary folder with its own Orvtolk.ini, run
    offscreen with the stall probe and the test channel."""

    def __init__(self, exe, device, folder=None, port=None, probe=True, name="orvtolk", settings=()):
        self.folder = folder or tempfile.mkdtemp(prefix="orv-bench-")
        os.makedirs(self.folder, exist_ok=True)
        self.port = port or free_port()
        self.ember_port = free_port()
        self.http_port = free_port()
        self.exe = os.path.join(self.folder, "orvtolk")
        shutil.copy2(exe, self.exe)
        with open(os.path.join(self.folder, "Orvtolk.ini"), "w", newline="") as f:
            for line in ("[CONFIGURATION]", "COM Port=1", "App Path=%s/" % self.folder,
                         "Download Interval=50", "Demo Mode=0", "IP Port=%d" % self.port,
                         "Softpanel Support=Yes", "IP Bind Address=127.0.0.1",
                         "COM Device=%s" % device, "Ember Support=Yes",
                         "Ember Port=%d" % self.ember_port, "HTTP Service=Yes",
                         "HTTP Port=%d" % self.http_port,
                         # Every client of the bench comes from 127.0.0.1.
                         "IP Connections Per Peer=2048", "HTTP Connections Per Peer=2048",
                         "Ember Connections Per Peer=2048", "HTTP Max Connections=1200",
                         *settings):
                f.write(line + "\r\n")
        self.socket_path = os.path.join(self.folder, "commands.sock")
        self.probe_path = os.path.join(self.folder, "stall-probe.txt") if probe else None
        self.stderr_path = os.path.join(self.folder, name + ".err")
        self.proc = None
        self.channel = None
        self.started_ns = 0

    def environment(self):
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            # Window placements in the folder, not in the user's own store:
            # each run is a first run.
            "XDG_CONFIG_HOME": os.path.join(self.folder, "config"),
            # The activity log in the folder too.
            "XDG_DATA_HOME": os.path.join(self.folder, "data"),
            "XDG_RUNTIME_DIR": self.runtime_dir(),
            "ORV_TEST_COMMANDS": self.socket_path,
            # A message box nobody can close would hold the run: messages
            # go to standard error, where the bench looks for them.
            "ORVTOLK_SCREEN_LOG": "1",
        })
        if self.probe_path:
            env["ORV_STALL_PROBE"] = self.probe_path
        return env

    def runtime_dir(self):
        path = os.path.join(self.folder, "runtime")
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def add_token(self, name, role):
        """A new web API token of the program's data folder (printed once)."""
        out = subprocess.run([self.exe, "--add-token", name, role], cwd=self.folder,
                             env=self.environment(), stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0 or not out.stdout.strip():
            raise BenchError("--add-token failed: %s" % out.stderr.strip())
        return out.stdout.strip()

    def start(self, timeout=30):
        env = self.environment()
        self.err = open(self.stderr_path, "w")
        self.started_ns = now()
        self.proc = subprocess.Popen([self.exe], cwd=self.folder, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.err)
        self.channel = Channel(self.socket_path, self.proc, timeout)
        return self

    def ready(self, timeout=30):
        """(time the window was ready, (width, height))."""
        deadline = time.monotonic() + timeout
        while True:
            reply = self.channel.command("ready", must=False)
            if reply.startswith("ok "):
                words = reply.split()
                w, h = words[3].split("x")
                return int(words[1]), (int(w), int(h))
            if time.monotonic() > deadline:
                raise BenchError("orvtolk did not get ready: %s" % reply)
            time.sleep(0.005)

    def messages(self):
        """The message boxes the program showed (screen log lines)."""
        with open(self.stderr_path) as f:
            return [line.strip() for line in f if line.startswith("message:")]

    def rss_kb(self):
        return rss_kb(self.proc.pid)

    def quit(self, timeout=30):
        """Normal shutdown through File > Exit; the exit status."""
        if self.proc.poll() is None:
            try:
                self.channel.command("quit")
            except BenchError:
                pass
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            stop(self.proc)
            raise BenchError("orvtolk did not end within %d s of File > Exit" % timeout)
        finally:
            self.channel.close()
            self.err.close()

    def kill(self):
        if self.channel:
            self.channel.close()
        stop(self.proc)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class Channel:
    """The program's test channel (ORV_TEST_COMMANDS): commands and events."""

    def __init__(self, path, proc, timeout):
        deadline = time.monotonic() + timeout
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        while True:
            try:
                self.sock.connect(path)
                break
            except OSError:
                if proc.poll() is not None:
                    raise BenchError("orvtolk ended at start-up (status %s)" % proc.returncode)
                if time.monotonic() > deadline:
                    raise BenchError("orvtolk's test channel did not open")
                time.sleep(0.002)
        self.buffer = b""
        self.events = []

    def _line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BenchError("orvtolk did not answer on its test channel")
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise BenchError("orvtolk closed its test channel")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def command(self, text, timeout=30, must=True):
        self.sock.sendall((text + "\n").encode())
        while True:
            line = self._line(timeout)
            if line.startswith("event "):
                self.events.append(line[6:])
                continue
            if must and not line.startswith("ok"):
                raise BenchError("orvtolk: %s: %s" % (text, line))
            return line

    def wait_event(self, name, timeout=60):
        """Waits for the event `name`; returns its words after the name."""
        deadline = time.monotonic() + timeout
        while True:
            for i, e in enumerate(self.events):
                words = e.split()
                if words[0] == name:
                    del self.events[i]
                    return words[1:]
            left = deadline - time.monotonic()
            if left <= 0:
                raise BenchError("no %s event from orvtolk within %d s" % (name, timeout))
            self.events.append(self._line(left)[6:])

    def close(self):
        self.sock.close()


# ---------------------------------------------------------------------------
# Panel clients


def checksum7(body):
    s = 0
    for b in body:
        s = (s + b) & 0x7F
    return s


def terminated(type_byte, body):
    return bytes([type_byte, *body, checksum7(body), 0xFF])


def pair(v):
    return [v & 0x7F, (v >> 7) & 0x7F]


# Take request command codes and the mode the program sends the switcher.
TAKE_MODES = {0x20: 0x00, 0x24: 0x02, 0x21: 0x88, 0x25: 0x8A, 0xA1: 0x84, 0xA5: 0x86,
              0x121: 0x8C, 0x125: 0x8E}


def take_request(code, inp, out):
    return terminated(0xFE, pair(code) + pair(inp - 1) + pair(out - 1))


def data_request(flags):
    return terminated(0xF2, [0, flags, 0, 0, 0, 0, 0, 0])


class Incomplete(Exception):
    pass


class _Cursor:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def byte(self):
        if self.pos >= len(self.data):
            raise Incomplete()
        self.pos += 1
        return self.data[self.pos - 1]

    def pair(self):
        lo = self.byte()
        return lo | (self.byte() << 7)

    def skip(self, n):
        if self.pos + n > len(self.data):
            raise Incomplete()
        self.pos += n


def read_message(buf):
    """Takes one message off the front of `buf` (a bytearray): returns
    (kind, fields, raw bytes) or None when it is incomplete."""
    t = buf[0]
    if t in (0xF4, 0xF1) or not t & 0x80:
        del buf[0]
        return ("link" if t == 0xF4 else "down" if t == 0xF1 else "stray"), {}, bytes([t])
    c = _Cursor(buf)
    try:
        c.byte()
        if t == 0xF6:
            c.byte()
            count = c.pair()
            first = c.pair() + 1
            outputs = []
            for k in range(count):
                n = c.pair()
                mode = c.byte()
                outputs.append((first + k, mode, [c.pair() + 1 for _ in range(n)]))
            fields = {"count": count, "outputs": outputs}
        elif t == 0xFC:
            kind = c.byte()
            width = c.byte()
            count = c.pair()
            c.pair()
            for _ in range(count):
                c.skip(width)
                c.pair()
            fields = {"kind": kind, "count": count}
        elif t == 0xFB:
            c.byte()
            count = c.pair()
            c.pair()
            for _ in range(count):
                c.pair()
            fields = {"count": count}
        elif t == 0xFD:
            c.byte()
            count = c.pair()
            c.pair()
            per = c.pair()
            for _ in range(count * per):
                c.pair()
                c.pair()
                for _ in range(c.pair()):
                    c.pair()
            fields = {"count": count}
        else:
            end = buf.find(0xFF, 1)
            if end < 0:
                return None
            raw = bytes(buf[:end + 1])
            del buf[:end + 1]
            return ("identify" if t == 0x81 else "other"), {}, raw
        c.byte()  # checksum
        if c.byte() != 0xFF:
            raise BenchError("panel message 0x%02X without its end byte" % t)
    except Incomplete:
        return None
    raw = bytes(buf[:c.pos])
    del buf[:c.pos]
    if checksum7(raw[1:-2]) != raw[-2]:
        raise BenchError("panel message 0x%02X with a wrong checksum" % t)
    kinds = {0xF6: "map", 0xFC: "labels", 0xFB: "stations", 0xFD: "buttons"}
    return kinds[t], fields, raw


class Panel:
    """One panel client: a socket, what it received (with times)."""

    def __init__(self, port, number, kind=30):
        self.number = number
        self.kind = kind
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        self.buffer = bytearray()
        self.received = []  # (ns, kind, fields)
        self.identified = False
        self.closed = False

    def fileno(self):
        return self.sock.fileno()

    def send(self, data):
        self.sock.setblocking(True)
        try:
            self.sock.sendall(data)
        finally:
            self.sock.setblocking(False)

    def on_readable(self, t):
        try:
            data = self.sock.recv(262144)
        except BlockingIOError:
            return
        if not data:
            self.closed = True
            return
        self.buffer += data
        while self.buffer:
            m = read_message(self.buffer)
            if m is None:
                break
            kind, fields, _ = m
            if kind == "identify" and not self.identified:
                self.send(terminated(0x81, [self.kind]))
                self.identified = True
            self.received.append((t, kind, fields))

    def close(self):
        self.sock.close()


class Panels:
    """A group of panel clients served by one select loop."""

    def __init__(self):
        self.sel = selectors.DefaultSelector()
        self.panels = []

    def add(self, panel):
        self.panels.append(panel)
        self.sel.register(panel.sock, selectors.EVENT_READ, panel)

    def pump(self, seconds=0.0, until=None):
        """Serves the sockets for `seconds`, or until `until()` is true (then
        at most `seconds`, raising when it is not reached). True when
        `until` was reached."""
        deadline = time.monotonic() + seconds
        while True:
            if until is not None and until():
                return True
            left = deadline - time.monotonic()
            if left <= 0:
                if until is not None:
                    raise BenchError("panels: timed out waiting")
                return False
            for key, _ in self.sel.select(min(left, 0.05)):
                key.data.on_readable(now())

    def connect(self, port, count, kinds=(30,)):
        for i in range(count):
            self.add(Panel(port, len(self.panels) + 1, kinds[i % len(kinds)]))
        self.pump(10, until=lambda: all(p.identified for p in self.panels))

    def close(self):
        for p in self.panels:
            self.sel.unregister(p.sock)
            p.close()
        self.panels = []


def random_take(rng, outputs, inputs=64):
    code = rng.choice(list(TAKE_MODES))
    return code, rng.randint(1, inputs), rng.choice(outputs)



# ---------------------------------------------------------------------------
# Ember+ consumers


# GetDirectory on the crosspoint matrix (1.1), framed in S101, as
# emberplus-connection sends it: the consumer asks for the connections and
# is told of every change from then on.
EMBER_GET_MATRIX = bytes.fromhex(
    "fe000e0001c001021f02602c6b2aa0287126a0040d020101a111310fa00d0c0b63726f7373"
    "706f696e7473a20b6409a0076205a003020120127eff")


class EmberConsumer:
    """One raw Ember+ consumer: the times at which whole Glow messages
    (the S101 packet flagged last) arrived."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.sendall(EMBER_GET_MATRIX)
        self.sock.setblocking(False)
        self.buffer = bytearray()
        self.messages = []  # ns of each message completed

    def fileno(self):
        return self.sock.fileno()

    def on_readable(self, t):
        try:
            data = self.sock.recv(262144)
        except BlockingIOError:
            return
        self.buffer += data
        while True:
            end = self.buffer.find(0xFF)
            if end < 0:
                break
            frame = bytes(self.buffer[:end + 1])
            del self.buffer[:end + 1]
            # BOF, slot, message type, command 0 (an Ember+ packet), version, flags.
            if len(frame) > 6 and frame[3] == 0x00 and frame[5] & 0x40:
                self.messages.append(t)

    def close(self):
        self.sock.close()


class EmberConsumers(Panels):
    """Ember+ consumers served by one select loop."""

    def connect_ember(self, port, count):
        for _ in range(count):
            self.add(EmberConsumer(port))
        self.pump(10, until=lambda: all(c.messages for c in self.panels))


# ---------------------------------------------------------------------------
# Web API event clients


# The kernel stamps what a socket receives with the wall clock; the bench's
# times are monotonic. One offset, taken once, turns the one into the other.
_REALTIME_OFFSET = time.time_ns() - time.monotonic_ns()
_SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


class WebEventClient:
    """One raw WebSocket client of /api/v1/events: the times at which each
    "crosspoint" event arrived (the server's frames are not masked; each
    event is one whole text frame). The time is the kernel's stamp of the
    bytes' arrival at this socket, so that a thousand clients read one after
    another in this one thread are timed as they were served, not as this
    loop came to them."""

    def __init__(self, port, token):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, _SO_TIMESTAMPNS, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                           "Authorization: Bearer %s\r\n\r\n" % (port, key, token)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise BenchError("web: the connection closed during the upgrade")
            head += chunk
        status, _, rest = head.partition(b"\r\n\r\n")
        if b" 101 " not in status.split(b"\r\n")[0]:
            raise BenchError("web: no upgrade: %r" % status.split(b"\r\n")[0])
        self.sock.setblocking(False)
        self.buffer = bytearray(rest)
        self.snapshot = False
        self.messages = []  # ns of each crosspoint event
        # The snapshot may have come with the upgrade's answer.
        self.take_frames(now())

    def fileno(self):
        return self.sock.fileno()

    def on_readable(self, t):
        try:
            data, ancillary, _, _ = self.sock.recvmsg(1 << 20, 64)
        except BlockingIOError:
            return
        for level, kind, value in ancillary:
            if level == socket.SOL_SOCKET and kind == _SO_TIMESTAMPNS and len(value) >= 16:
                seconds, nanos = struct.unpack("qq", value[:16])
                t = min(t, seconds * 1000000000 + nanos - _REALTIME_OFFSET)
        self.buffer += data
        self.take_frames(t)

    def take_frames(self, t):
        while len(self.buffer) >= 2:
            n = self.buffer[1] & 0x7F
            at = 2
            if n == 126:
                if len(self.buffer) < 4:
                    return
                n, at = int.from_bytes(self.buffer[2:4], "big"), 4
            elif n == 127:
                if len(self.buffer) < 10:
                    return
                n, at = int.from_bytes(self.buffer[2:10], "big"), 10
            if len(self.buffer) < at + n:
                return
            opcode = self.buffer[0] & 0x0F
            payload = bytes(self.buffer[at:at + n])
            del self.buffer[:at + n]
            if opcode != 1:
                continue
            kind = json.loads(payload).get("type")
            if kind == "state":
                self.snapshot = True
            elif kind == "crosspoint":
                self.messages.append(t)

    def close(self):
        self.sock.close()


class WebEventClients(Panels):
    """WebSocket event clients served by one select loop."""

    def connect_web(self, port, token, count):
        for _ in range(count):
            self.add(WebEventClient(port, token))
        self.pump(20, until=lambda: all(c.snapshot for c in self.panels))


# ---------------------------------------------------------------------------
# MQTT: Debian's broker and raw subscribers


class MqttBroker:
    """Debian's mosquitto on a free loopback port, anonymous, no persistence,
    Nagle off (as a facility's broker for live state would be set)."""

    def __init__(self, folder):
        exe = shutil.which("mosquitto", path="/usr/sbin:/usr/bin:/usr/local/sbin")
        if not exe:
            raise BenchError("mosquitto is not installed (scripts/bootstrap installs it)")
        self.log_path = os.path.join(folder, "mosquitto.log")
        conf_path = os.path.join(folder, "mosquitto.conf")
        self.proc = None
        # Another process may take the port between the probe and the bind:
        # the broker then ends at once and is started on another.
        for _ in range(8):
            self.port = free_port()
            with open(conf_path, "w") as f:
                if os.getuid() == 0:
                    f.write("user root\n")
                f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        "set_tcp_nodelay true\nlog_dest stderr\nlog_type error\nlog_type warning\n"
                        "max_queued_messages 100000\n" % self.port)
            log = open(self.log_path, "w")
            self.proc = subprocess.Popen([exe, "-c", conf_path], stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=log)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.proc.poll() is None:
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                    return
                except OSError:
                    time.sleep(0.02)
            stop(self.proc)
        raise BenchError("mosquitto did not start (see %s)" % self.log_path)

    def close(self):
        stop(self.proc)


def _mqtt_length(n):
    out = bytearray()
    while True:
        b = n % 128
        n //= 128
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def _mqtt_string(text):
    raw = text.encode()
    return struct.pack(">H", len(raw)) + raw


class MqttSubscriber:
    """One raw MQTT 3.1.1 client subscribed at QoS 0 to `topic`: the times at
    which each PUBLISH arrived (the kernel's stamp of its bytes' arrival, as
    for the WebSocket clients) with its topic."""

    def __init__(self, port, topic, number):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, _SO_TIMESTAMPNS, 1)
        body = _mqtt_string("MQTT") + bytes([4, 2]) + struct.pack(">H", 60) + _mqtt_string("orv-bench-%d" % number)
        subscribe = struct.pack(">H", 1) + _mqtt_string(topic) + bytes([0])
        self.sock.sendall(bytes([0x10]) + _mqtt_length(len(body)) + body +
                          bytes([0x82]) + _mqtt_length(len(subscribe)) + subscribe)
        self.sock.setblocking(False)
        self.buffer = bytearray()
        self.subscribed = False
        self.received = []  # (ns, topic)

    @property
    def messages(self):
        return [t for t, _ in self.received]

    def fileno(self):
        return self.sock.fileno()

    def on_readable(self, t):
        try:
            data, ancillary, _, _ = self.sock.recvmsg(1 << 20, 64)
        except BlockingIOError:
            return
        if not data:
            raise BenchError("mqtt: the broker closed a subscriber's connection")
        for level, kind, value in ancillary:
            if level == socket.SOL_SOCKET and kind == _SO_TIMESTAMPNS and len(value) >= 16:
                seconds, nanos = struct.unpack("qq", value[:16])
                t = min(t, seconds * 1000000000 + nanos - _REALTIME_OFFSET)
        self.buffer += data
        while len(self.buffer) >= 2:
            length, shift, at = 0, 1, 1
            while True:
                if at >= len(self.buffer):
                    return
                b = self.buffer[at]
                length += (b & 0x7F) * shift
                shift *= 128
                at += 1
                if not b & 0x80:
                    break
            if len(self.buffer) < at + length:
                return
            kind = self.buffer[0] >> 4
            packet = bytes(self.buffer[at:at + length])
            del self.buffer[:at + length]
            if kind == 9:
                self.subscribed = True
            elif kind == 3:
                n = struct.unpack(">H", packet[:2])[0]
                self.received.append((t, packet[2:2 + n].decode()))

    def close(self):
        self.sock.close()


class MqttSubscribers(Panels):
    """MQTT subscribers served by one select loop."""

    def connect_mqtt(self, port, topic, count, retained):
        """`count` subscribers of `topic`, each once it has the `retained`
        messages the broker holds for it."""
        for _ in range(count):
            self.add(MqttSubscriber(port, topic, len(self.panels) + 1))
        self.pump(20, until=lambda: all(c.subscribed and len(c.received) >= retained for c in self.panels))
