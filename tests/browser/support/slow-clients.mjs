// Connections that hold a web listener's places: half of them send nothing, half trickle a request that never
// ends, one byte a second. The listener gives up on a request after a while and closes it, so each connection is
// opened anew after `renewMs`, to keep holding its place. They come from 127.0.0.2 on, 14 from each address: the
// listener lets no one address hold more than 16 places. Loopback only.
// As a command: node slow-clients.mjs PORT COUNT (runs until it is ended).
import { connect } from 'node:net';
import { argv } from 'node:process';

const kPerAddress = 14;
const kTrickle = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ' + 'a'.repeat(4096);

function holdOne(port, index, renewMs, state) {
  const socket = connect({ port, host: '127.0.0.1', localAddress: `127.0.0.${2 + Math.floor(index / kPerAddress)}` });
  let sent = 0;
  const trickle = index % 2 === 1 ? setInterval(() => socket.write(kTrickle[sent++ % kTrickle.length]), 1000) : null;
  const renew = setTimeout(() => socket.destroy(), renewMs);
  socket.on('error', () => {});
  socket.once('close', () => {
    clearInterval(trickle);
    clearTimeout(renew);
    state.sockets.delete(socket);
    if (!state.stopped) holdOne(port, index, renewMs, state);
  });
  state.sockets.add(socket);
}

// Opens `count` slow connections to 127.0.0.1:`port`; resolves once all are connected, with stop().
export function holdSlowConnections(port, count, renewMs = 20000) {
  const state = { sockets: new Set(), stopped: false };
  for (let i = 0; i < count; i++) holdOne(port, i, renewMs, state);
  const connected = [...state.sockets].map((socket) => new Promise((resolve) => socket.once('connect', resolve)));
  return Promise.all(connected).then(() => ({
    stop() {
      state.stopped = true;
      for (const socket of state.sockets) socket.destroy();
    },
  }));
}

if (import.meta.url === `file://${argv[1]}`) {
  await holdSlowConnections(Number(argv[2]), Number(argv[3]));
  console.log(`holding ${argv[3]} slow connections`);
}
