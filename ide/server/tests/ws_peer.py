"""A real websocket server for the client tests, on loopback.

Prints "port N" once it listens, then one line per event the test checks.
Ends when its standard input closes. The resource path picks the behaviour."""
import asyncio
import sys

import websockets


def report(*words):
    print(*words, flush=True)


async def handler(ws, path=None):
    path = ws.path
    if path == "/echo":
        async for message in ws:
            report("got", len(message))
            await ws.send(message)
    elif path == "/fragments":
        await ws.send(["ab", "cd", "ef"])
        report("reply", await ws.recv())
    elif path == "/ping":
        pong = await ws.ping(b"xyz")
        await asyncio.wait_for(pong, 10)
        await ws.send("pong received")
        await ws.wait_closed()
    elif path == "/close":
        await ws.close(1001, "going away")
        report("close answered", ws.close_code)


async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, max_size=1 << 20) as server:
        report("port", server.sockets[0].getsockname()[1])
        loop = asyncio.get_running_loop()
        await loop.run_in_executor(None, sys.stdin.read)


asyncio.run(main())
