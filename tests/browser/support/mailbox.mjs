// The rig's mail servers as the page walk needs them: a fresh mailbox, mail put straight into it, and a way in
// for a real grelvane without the rig's test certificate.
import { execFileSync } from 'node:child_process';
import { connect, createServer } from 'node:net';
import { chownSync, readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, logIn, startGrelvane, watchOutsideRequests } from './grelvane.mjs';

const kMailOwner = 65534;  // the owner of the rig's maildirs
let mailboxCount = 0;
let deliveryCount = 0;

// A new user with an empty mailbox.
export function newMailbox(rig) {
  const name = `w${process.pid}x${mailboxCount++}`;
  const password = `${name}-pw`;
  execFileSync(rig.GRELVANE_RIG_SCRIPT, ['add-user', name, password], { env: { ...process.env }, stdio: 'ignore' });
  return { name, password, address: `${name}@${rig.GRELVANE_RIG_DOMAIN}` };
}

function maildir(rig, user) { return join(rig.GRELVANE_RIG_MAIL, user.name, 'Maildir'); }

// Puts the messages into the mailbox in this order, as the mail server would.
export function deliver(rig, user, texts) {
  for (const text of texts) {
    const size = Buffer.byteLength(text);
    const name = `${Math.floor(Date.now() / 1000)}.${String(deliveryCount++).padStart(12, '0')}_${process.pid}.walk,S=${size},W=${size}`;
    const draft = join(maildir(rig, user), 'tmp', name);
    writeFileSync(draft, text, { mode: 0o600 });
    chownSync(draft, kMailOwner, kMailOwner);
    renameSync(draft, join(maildir(rig, user), 'new', name));
  }
}

// The texts of the messages in the mailbox now, in no particular order.
export function mailboxTexts(rig, user) {
  const texts = [];
  for (const folder of ['new', 'cur']) {
    const path = join(maildir(rig, user), folder);
    for (const name of readdirSync(path)) texts.push(readFileSync(join(path, name), 'utf8'));
  }
  return texts;
}

// A real grelvane trusts only the system's certificate store, which the rig's test certificate is not in (and
// which a test on a shared machine leaves alone). So the walk reaches the rig through a proxy on loopback that
// hides the TLS upgrade from the capability lists (POP3 STLS, SMTP STARTTLS): the program logs on in plain text,
// as ALLOW_PLAIN_TEXT lets it. Resolves with the proxy's port once it listens; close() ends it.
export function withoutTlsOffer(host, port) {
  const hide = (line) => line.replace(/^STLS\r$/, 'X-NO-TLS\r').replace(/^(250[ -])STARTTLS\r$/, '$1X-NO-TLS\r');
  const server = createServer((client) => {
    const upstream = connect(port, host);
    let pending = '';
    upstream.on('data', (chunk) => {
      const lines = (pending + chunk.toString('latin1')).split('\n');
      pending = lines.pop();
      if (lines.length) client.write(Buffer.from(lines.map(hide).join('\n') + '\n', 'latin1'));
    });
    client.pipe(upstream);
    for (const [from, to] of [[client, upstream], [upstream, client]]) {
      from.on('error', () => to.destroy());
      from.on('close', () => to.end());
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ port: server.address().port, close: () => server.close() }));
  });
}

// A grelvane that logs on to this rig user's mailbox in plain text through proxies that hide the TLS offer (see
// above), with more settings; stop() ends it and the proxies.
export async function startOnMailbox(rig, user, settings) {
  const popProxy = await withoutTlsOffer(rig.GRELVANE_RIG_HOST, rig.GRELVANE_RIG_POP3_PORT);
  const smtpProxy = await withoutTlsOffer(rig.GRELVANE_RIG_HOST, rig.GRELVANE_RIG_SMTP_PORT);
  const grelvane = await startGrelvane({ ...settings, POP_SERVER: `127.0.0.1:${popProxy.port}`,
    SMTP_SERVER: `127.0.0.1:${smtpProxy.port}`, ALLOW_PLAIN_TEXT: 'TRUE', POP_ACCOUNT: user.name,
    POP_PASSWORD: user.password, EMAIL_ADDRESS: user.address });
  const stop = grelvane.stop;
  grelvane.stop = async () => {
    await stop();
    popProxy.close();
    smtpProxy.close();
  };
  return grelvane;
}

// A browser logged in to the grelvane as the rig user, on the SpamBox page the login leads to; `outsideRequests`
// gathers what any of its pages asks of another host.
export async function browseAs(grelvane, user) {
  const browser = await launchBrowser();
  const outsideRequests = watchOutsideRequests(browser.context, grelvane.address);
  const page = await browser.context.newPage();
  await logIn(page, grelvane.address, user);
  return { browser, page, outsideRequests };
}
