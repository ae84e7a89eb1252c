"""wsdata in qorsim, against real websocket clients on loopback. Usage: clients.py [EMULATOR] QORSIM"""
import array
import asyncio
import csv
import fcntl
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import websockets

QORSIM = sys.argv[1:]  # under Wine, the emulator runs the program
del sys.argv[1:]
WINDOWS = QORSIM[-1].endswith(".exe")
LOOPBACK_NAME = "localhost" if WINDOWS else "lo"  # a host name there, a network device here
STEP = 0.01
SILO_BYTES = 39
HANDSHAKE = (b"GET / HTTP/1.1\r\nHost: here\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             b"Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\nSec-WebSocket-Version: 13\r\n\r\n")


def free_port():
    with socket.create_server(("127.0.0.1", 0)) as probe:
        return probe.getsockname()[1]


def message(block_id, values):
    return json.dumps({"block_id": block_id, "values_y": values})


CLOSE_FOR_PROTOCOL_ERROR = re.compile(rb"\x88[\x02-\x7d]\x03\xea")  # a close frame of the status 1002, with or without a reason
TEXT, BINARY, CLOSE, PING = 0x81, 0x82, 0x88, 0x89
FIRST_TEXT, CONTINUATION, LAST = 0x01, 0x00, 0x80


def frame(payload, start=TEXT, key=b"\x5a\x13\xc4\x07"):
    """A frame as a client sends it; without a key, not masked."""
    payload = payload.encode() if isinstance(payload, str) else payload
    length = bytes([len(payload)]) if len(payload) < 126 else bytes([126]) + struct.pack(">H", len(payload))
    head = bytes([start, (0x80 if key else 0) | length[0]]) + length[1:] + (key or b"")
    return head + bytes(byte ^ key[at % 4] for at, byte in enumerate(payload)) if key else head + payload


def masked_frame(text):
    return frame(text)


def close_frame(code, reason=b""):
    return bytes([CLOSE, 2 + len(reason)]) + struct.pack(">H", code) + reason


class Run:
    """A model that takes each step when the test says so.

    A silo at either end of the step loads from a named pipe, and so waits until the test writes to it. The number
    written to the first is the signal "begin:0". The test holds each pipe open for writing all the time, as Wine opens
    a pipe without waiting for a writer and reads one that has none as an empty file. So no end of file comes, but a
    silo reads no more than SILO_BYTES.
    """

    def __init__(self, blocks, interface="127.0.0.1", port=None, steps=500):
        self.folder = tempfile.TemporaryDirectory()
        self.port = port or free_port()
        self.steps = 0
        self.gates = {}
        # The first gate loads in the first step alone: once it is read, the blocks have started.
        text = f"step = {STEP}\nstop = {steps * STEP}\n" + self.gate("started", every_step=False) + self.gate("begin")
        log = "[log]\n"
        for index, block in enumerate(blocks):
            name = block.get("name", f"ws{index}")
            text += (f'[[block]]\nname = {json.dumps(name)}\ntype = "wsdata"\ninputs = [{block.get("inputs", "")}]\n'
                     f'params = {{ interface = "{interface}", port = {self.port}, block_id = {block["id"]},'
                     f' sendPeriod = {block.get("period", 1e9)} }}\n')
            for title, port in ("status", 0), ("age", 1), ("y1", 2), ("y2", 3), ("y16", 17):
                log += f"{title}_{index} = {json.dumps(f'{name}:{port}')}\n"
        with open(self.file("model.toml"), "w") as model:
            model.write(text + self.gate("end") + log)
        with open(self.file("console"), "w") as console:
            self.process = subprocess.Popen([*QORSIM, self.file("model.toml"), "--out", self.file("log.csv")],
                                            stderr=console)
        self.open_gate("started", 0)

    def file(self, name):
        return os.path.join(self.folder.name, name)

    def gate(self, name, every_step=True):
        os.mkfifo(self.file(name))
        self.gates[name] = os.open(self.file(name), os.O_RDWR)  # never waits
        return (f'[[block]]\nname = "{name}"\ntype = "silo"\ninputs = [0, 0, {int(every_step)}]\n'
                f'params = {{ file = "{name}", saveMode = 0, loadMode = 1, defaultValue = 0 }}\n')

    def open_gate(self, name, value):
        """Returns once the model has read the value."""
        gate = self.gates[name]
        os.write(gate, str(value).ljust(SILO_BYTES).encode())
        unread = array.array("i", [1])
        while unread[0] > 0:
            if self.process.poll() is not None:
                raise AssertionError(f"qorsim has ended at the gate {name}")
            time.sleep(0.0005)
            fcntl.ioctl(gate, termios.FIONREAD, unread)

    def step(self, signal_value=None):
        """Returns the number of the step that it took, which is also the default of the signal."""
        self.open_gate("begin", self.steps if signal_value is None else signal_value)
        self.open_gate("end", 0)
        self.steps += 1
        return self.steps - 1

    async def step_until(self, awaitable):
        task = asyncio.ensure_future(awaitable)
        while not task.done():
            await asyncio.wait([task], timeout=0.02)
            self.step()
        return task.result()

    async def connect(self, **options):
        return await self.step_until(websockets.connect(f"ws://127.0.0.1:{self.port}", ping_interval=None, **options))

    def answer(self, client, until):
        """What comes until it matches, or until the connection ends; the model steps meanwhile."""
        client.settimeout(STEP)
        received = b""
        for _ in range(200):
            if until.search(received):
                break
            self.step()
            try:
                piece = client.recv(1 << 16)
            except TimeoutError:
                continue
            except ConnectionResetError:
                break
            if not piece:
                break
            received += piece
        return received

    def connect_raw(self, first_bytes):
        client = socket.socket()
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.connect(("127.0.0.1", self.port))
        client.sendall(first_bytes)
        return client

    def release(self):
        """Without their pipes the silos fail at once, and the model runs to its end."""
        for name, gate in self.gates.items():
            os.unlink(self.file(name))
            os.close(gate)
        self.gates.clear()

    def finish(self):
        self.release()
        assert self.process.wait() == 0
        with open(self.file("log.csv")) as log, open(self.file("console"), errors="replace") as console:
            rows = list(csv.DictReader(log))
            self.log = {title: [float(row[title]) for row in rows] for title in rows[0]}
            self.console = console.read()

    def close(self):
        self.process.kill()
        self.process.wait()
        self.release()
        self.folder.cleanup()


class Clients(unittest.IsolatedAsyncioTestCase):
    def start(self, *arguments, **options):
        signal.alarm(120)  # a pipe would wait for ever for a qorsim that has died
        asyncio.get_running_loop().set_debug(False)
        run = Run(*arguments, **options)
        self.addCleanup(run.close)
        return run

    async def test_every_client_gets_every_frame_up_to_the_last(self):
        name = 'sub/"a\\b\té'
        run = self.start([{"id": 5, "name": name, "period": 0.1, "inputs": '0, "begin:0", nan, -inf, 1e300'},
                          {"id": -6, "period": 0, "inputs": '0, "begin:0", -1.5'}])
        clients = [await run.connect(subprotocols=["text-stream"]), await run.connect()]
        self.assertEqual(clients[0].subprotocol, "text-stream")
        first = run.step()
        while run.step() < 498:
            pass
        run.finish()

        for client in clients:
            texts = []
            with self.assertRaises(websockets.ConnectionClosed):
                while True:
                    texts.append(await client.recv())
            self.assertEqual(texts[-1], '{"block_id":-6,"block_name":"model/ws1","values_u":[0.000000, -1.500000'
                             + ", 0.000000" * 14 + "]}")
            frames = [json.loads(text) for text in texts[:-3]]
            steps = {5: [], -6: []}
            for frame in frames:
                steps[frame["block_id"]].append(frame["values_u"][0])
                if frame["block_id"] == 5:
                    self.assertEqual((frame["block_name"], frame["values_u"][1:4]), ("model/" + name, [None, None, 1e300]))
            self.assertEqual([step for step in steps[-6] if step >= first], list(range(first, 499)))
            self.assertEqual([step for step in steps[5] if step >= first], [k for k in range(first, 499) if k % 10 == 0])
        self.assertEqual(run.console, "WSDATA: client connected\n" * 2 + "WSDATA: client close\n" * 2)

    async def test_messages_show_whole_in_the_step_that_serves_them(self):
        run = self.start([{"id": 5}, {"id": 6}, {"id": 5}])
        client, other = await run.connect(), await run.connect()
        await client.send(message(5, list(range(1, 17))))
        complete = run.step()
        await client.send('{"block_id":5,"values_y":[17')
        partial = run.step()

        async def fragments():
            for piece in '{"block_id":5,"val', 'ues_y":[1', "", "23, 4", "5]}":
                yield piece
                await other.send(message(6, [9] * 16))
                run.step()
        await client.send(fragments())
        fragmented = run.step()
        await client.send(message(5, [7] * 16).ljust(65536))
        longest = run.step()

        for ignored in "", message(5, [8]).ljust(65537), " " + message(5, [8]), message(0, [8]), "%n%s":
            await client.send(ignored)
            run.step()
        await client.send(message(5, [-1]))
        last = run.step()
        run.finish()

        def shown(step):
            return [run.log[title][step] for title in ("status_0", "y1_0", "y2_0", "y16_0")]
        self.assertEqual(shown(complete - 1), [1, 0, 0, 0])
        self.assertEqual(shown(complete), [0, 1, 2, 16])
        self.assertEqual(shown(partial), [0, 17, 2, 16])
        self.assertEqual(shown(fragmented - 1), [0, 17, 2, 16])
        self.assertEqual(shown(fragmented), [0, 123, 45, 16])
        self.assertEqual(shown(longest + 1), [0, 7, 7, 7])
        self.assertEqual(shown(last - 1), [0, 7, 7, 7])
        self.assertEqual(shown(last), [0, -1, 7, 7])
        self.assertAlmostEqual(run.log["age_0"][last + 3], 3 * STEP)
        self.assertEqual((run.log["y16_1"][-1], run.log["status_2"][-1]), (9, 1))
        self.assertEqual(run.console.count("WSDATA: invalid format - recieved data are ignored("), 4)
        self.assertIn(f"ignored({message(5, [8]).ljust(80)})\n", run.console)
        self.assertIn("WSDATA: unknown block_id (0)\n", run.console)
        self.assertIn('WSDATA: invalid format - only 1 values updated({"block_id":5,"values_y":[17)\n', run.console)

    async def test_a_message_for_a_disabled_block_waits_for_it(self):
        run = self.start([{"id": 5, "inputs": '"begin:0"'}, {"id": 6}, {"id": 7}, {"id": 8}])
        frames = b"".join(masked_frame(message(block_id, [4] * 16)) for block_id in (5, 6))
        with run.connect_raw(HANDSHAKE + frames):
            for disable in 1, 1, 1, 0:
                run.step(disable)
            run.finish()
        self.assertEqual(run.log["y1_0"][:4], [0, 0, 0, 4])
        self.assertEqual(run.log["age_0"][:3], [0, 0, 0])
        # Both frames come in one read. Block 6 is never disabled, so its age tells in which step that was.
        self.assertGreater(run.log["age_1"][3], 0)
        self.assertEqual(run.log["age_0"][3], run.log["age_1"][3])

    async def test_a_frame_that_its_client_did_not_mask_closes_the_connection(self):
        def values_frame(values, masked=True):
            return frame(message(5, values), key=None if not masked else b"\x5a\x13\xc4\x07")

        run = self.start([{"id": 5}])
        with run.connect_raw(HANDSHAKE + values_frame([3]) + values_frame([9], masked=False) + values_frame([4])) as at_once:
            self.assertRegex(run.answer(at_once, CLOSE_FOR_PROTOCOL_ERROR), CLOSE_FOR_PROTOCOL_ERROR)
        with run.connect_raw(HANDSHAKE) as later:
            later.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # each piece in its own step
            run.answer(later, re.compile(rb"\r\n\r\n"))
            later.sendall(values_frame([5]))
            run.step()
            later.sendall(values_frame([9], masked=False)[:1])
            run.step()
            later.sendall(values_frame([9], masked=False)[1:] + values_frame([6]))
            self.assertRegex(run.answer(later, CLOSE_FOR_PROTOCOL_ERROR), CLOSE_FOR_PROTOCOL_ERROR)
            for _ in range(10):
                run.step()
            run.finish()
        shown = [value for value in run.log["y1_0"] if value != 0]
        self.assertEqual(sorted(set(shown)), [3, 5])
        self.assertEqual(shown[0], 3)
        self.assertEqual(shown[-1], 5)
        self.assertEqual(run.console.count("WSDATA: client close\n"), 2)

    async def test_the_door_keeps_to_rfc_6455(self):
        """Each opening request or frame that the protocol forbids gets its status or close code, and every bad frame
        carries a message that would set y1 to 77: it never does, nor does a sound frame behind it."""
        bad = message(5, [77])
        sound = HANDSHAKE.decode()
        lf_only = sound.replace("\r\n", "\n")
        mixed = sound.replace("Upgrade\r\n", "Upgrade\n")
        handshakes = [
            (lf_only, b"101"), (mixed, b"101"),
            (sound.replace(": 13", ": 99"), b"426"), (sound.replace("GET", "POST"), b"400"),
            (sound.replace("HTTP/1.1", "HTTP/1.0"), b"400"), (sound.replace("AAAAAAAAAAAAAAAAAAAAAA==", "AQ=="), b"400"),
            (sound.replace("AAAAAAAAAAAAAAAAAAAAAA==", "AAAAAAAAAAAAAAAAAAAA!!=="), b"400"),
            (sound.replace("Host: here\r\n", ""), b"400"),
        ]
        status = re.compile(rb"^HTTP/1\.1 (\d+) .*?\r\n\r\n", re.S)
        frames = [
            (frame(bad, key=None), 1002), (frame(bad, TEXT | 0x40), 1002), (frame(bad, 0x83), 1002),
            (frame(b"p" * 126, PING), 1002), (frame(b"p", PING & 0x7F), 1002), (frame(bad, LAST), 1002),
            (frame('{"block_id":5,', FIRST_TEXT) + frame(bad), 1002),
            (frame(close_frame(1005)[2:], CLOSE), 1002), (frame(b"\x03", CLOSE), 1002),
            (frame(bad.encode() + b"\xff"), 1007), (frame(bad.encode() + b"\xc0\xaf"), 1007),
            (frame(bad.encode() + b"\xed\xa0\x80"), 1007), (frame(bad.encode() + b"\xe2\x82"), 1007),
            (frame(bad.encode() + b"\xe2\x82", FIRST_TEXT) + frame(b"", LAST), 1007),
            (frame(close_frame(1000, b"\xc3\x28")[2:], CLOSE), 1007),
        ]
        run = self.start([{"id": 5}])
        for request, expected in handshakes:
            with run.connect_raw(request.encode() + frame(bad, key=None) + frame(bad)) as client:
                answer = run.answer(client, CLOSE_FOR_PROTOCOL_ERROR if expected == b"101" else status)
                self.assertEqual(status.match(answer)[1], expected, request)
                if expected == b"101":
                    self.assertTrue(answer.endswith(b"\x88\x02\x03\xea"), request)
                elif expected == b"426":
                    self.assertIn(b"\r\nSec-WebSocket-Version: 13\r\n", answer)
        for sent, code in frames:
            close = bytes([CLOSE, 2]) + struct.pack(">H", code)
            with run.connect_raw(HANDSHAKE + sent + frame(bad)) as client:
                answer = run.answer(client, re.compile(re.escape(close)))
                self.assertTrue(answer.endswith(close), (sent, answer))
        # A sound close is answered with the same code and reason.
        with run.connect_raw(HANDSHAKE + frame(close_frame(1000, b"bye")[2:], CLOSE)) as client:
            self.assertTrue(run.answer(client, re.compile(b"bye")).endswith(close_frame(1000, b"bye")))
        # A frame with a length in 16 bits passes in full, though it came with the request; the unmasked one behind it
        # closes the connection.
        long = json.dumps({"block_id": 5, "pad": "", "values_y": [3] * 16})
        long = long.replace('"pad": ""', '"pad": "' + "x" * (200 - len(long)) + '"')
        with run.connect_raw(HANDSHAKE + frame(long) + frame(bad, key=None)) as client:
            self.assertTrue(run.answer(client, CLOSE_FOR_PROTOCOL_ERROR).endswith(b"\x88\x02\x03\xea"))
        run.finish()
        self.assertNotIn(77, run.log["y1_0"])
        self.assertEqual((run.log["y1_0"][-1], run.log["y16_0"][-1]), (3, 3))
        self.assertEqual(run.console.count("WSDATA: client connected\n"), 2 + len(frames) + 2)

    async def test_bad_clients_cost_the_others_nothing(self):
        frames = 4000  # of 5 kB, many times what the system and the server hold for one client
        run = self.start([{"id": 5, "period": 0, "inputs": '0, "begin:0"' + ", 1e300" * 15}], steps=frames + 500)
        with (run.connect_raw(HANDSHAKE[:30]), run.connect_raw(b"GET / HTTP/1.1\r\n\r\n"),
              run.connect_raw(HANDSHAKE.replace(b"websocket", b"other")) as foreign,
              run.connect_raw(HANDSHAKE) as deaf, run.connect_raw(HANDSHAKE) as vanishing):
            good = await run.connect()
            step = json.loads(await good.recv())["values_u"][0]
            for count in range(frames):
                run.step()
                step += 1
                self.assertEqual(json.loads(await good.recv())["values_u"][0], step)
                if count == 100:
                    vanishing.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    vanishing.close()
            good.transport.abort()

            # What the deaf client finds once it reads is all that was kept for it.
            run.release()
            kept = b"".join(iter(lambda: deaf.recv(1 << 20), b""))
            run.finish()
            refusal = b"".join(iter(lambda: foreign.recv(1 << 20), b""))
        self.assertRegex(refusal, rb"^HTTP/1\.1 400 ")
        self.assertLess(kept.count(b"block_id"), frames / 2)
        self.assertGreater(len(kept), 1 << 20)
        self.assertTrue(kept.endswith(b"]}"), (len(kept), kept[-120:]))

    async def test_the_server_listens_where_it_is_told_or_not_at_all(self):
        def answers(address, port):
            with socket.socket() as client:
                return client.connect_ex((address, port)) == 0

        for interface, reached in ("127.0.0.2", [False, True]), (LOOPBACK_NAME, [True, False]), ("", [True, True]):
            run = self.start([{"id": 5}], interface)
            self.assertEqual([answers(address, run.port) for address in ("127.0.0.1", "127.0.0.2")], reached, interface)
            run.finish()

        with socket.create_server(("127.0.0.1", 0)) as taken:
            for interface, port in ("nothing0", None), ("192.0.2.1", None), ("", taken.getsockname()[1]):
                run = self.start([{"id": 5}], interface, port)
                run.finish()
                self.assertEqual(set(run.log["status_0"]), {-1}, interface)
                self.assertEqual(run.console, "WSDATA: libwebsocket_create_context() failed")


unittest.main()
