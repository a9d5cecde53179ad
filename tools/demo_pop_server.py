#!/usr/bin/env python3
"""A slow POP3 server on loopback for the screenshots of a filter run: one mailbox of made-up messages, every third
one spam, each RETR answered after a pause so that a run lasts a few seconds. No TLS: the picture's program folder
allows a plain-text log-on. Writes the port it listens on to the file named by its first argument."""
import socketserver
import sys
import time

MESSAGES = 240
RETR_PAUSE = 0.04  # seconds
FRIENDS = ["Ann Berg <ann@friend.example>", "Team Calendar <calendar@work.example>", "Bo Lind <bo@friend.example>"]
SPAM = ["Cheap Offers <offers@junk.example>", "Lottery Office <win@prize.example>", "Pharmacy <rx@pills.example>"]


def message(number):
    spam = number % 3 == 0
    sender = (SPAM if spam else FRIENDS)[number % 3 if not spam else (number // 3) % 3]
    subject = ("You have won, claim now" if spam else "Meeting notes") + f" #{number}"
    body = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n" * 20
    return (f"From: {sender}\r\nTo: you@example.org\r\nSubject: {subject}\r\n"
            f"Date: Mon, 04 Jan 2027 09:{number % 60:02d}:00 +0000\r\nMessage-ID: <{number}@demo.example>\r\n\r\n{body}")


TEXTS = {n: message(n).encode() for n in range(1, MESSAGES + 1)}


class Session(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write(text if isinstance(text, bytes) else text.encode())

    def multi(self, lines):
        self.send("+OK\r\n" + "".join(line + "\r\n" for line in lines) + ".\r\n")

    def handle(self):
        self.send("+OK demo POP3 server ready\r\n")
        deleted = set()
        for raw in self.rfile:
            words = raw.decode(errors="replace").strip().split()
            verb = words[0].upper() if words else ""
            if verb == "CAPA":
                self.multi(["USER", "UIDL", "TOP"])
            elif verb in ("USER", "PASS", "NOOP"):
                self.send("+OK\r\n")
            elif verb == "UIDL":
                self.multi([f"{n} demo{n:04d}" for n in TEXTS if n not in deleted])
            elif verb == "LIST":
                self.multi([f"{n} {len(TEXTS[n])}" for n in TEXTS if n not in deleted])
            elif verb in ("TOP", "RETR"):
                text = TEXTS[int(words[1])]
                if verb == "TOP":
                    text = text[: text.index(b"\r\n\r\n") + 4]
                else:
                    time.sleep(RETR_PAUSE)
                self.send(b"+OK\r\n" + text.replace(b"\r\n.", b"\r\n..") + b".\r\n")
            elif verb == "DELE":
                deleted.add(int(words[1]))
                self.send("+OK\r\n")
            elif verb == "QUIT":
                self.send("+OK bye\r\n")
                return
            else:
                self.send("-ERR unknown command\r\n")


if __name__ == "__main__":
    with socketserver.ThreadingTCPServer(("127.0.0.1", 0), Session) as server:
        with open(sys.argv[1], "w") as port_file:
            port_file.write(str(server.server_address[1]))
        server.serve_forever()
