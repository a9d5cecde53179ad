// The rig's mail servers as the page walk needs them: a fresh mailbox, mail put straight into it, and the rig's
// test certificate trusted by the system while a real grelvane talks to the servers.
import { execFileSync } from 'node:child_process';
import { chownSync, copyFileSync, existsSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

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

// A real grelvane trusts only the system's store, so the rig's test certificate goes there for the run; the
// returned function takes it out again. A walk that was killed could not take its own out: those of processes
// that are gone go first.
export function trustRigCertificate(rig) {
  const folder = '/usr/local/share/ca-certificates';
  for (const name of readdirSync(folder)) {
    const owner = /^grelvane-walk-(\d+)\.crt$/.exec(name)?.[1];
    if (owner && !existsSync(`/proc/${owner}`)) rmSync(join(folder, name), { force: true });
  }
  const installed = join(folder, `grelvane-walk-${process.pid}.crt`);
  copyFileSync(rig.GRELVANE_RIG_CA, installed);
  execFileSync('update-ca-certificates', [], { stdio: 'ignore' });
  return () => {
    rmSync(installed, { force: true });
    execFileSync('update-ca-certificates', [], { stdio: 'ignore' });
  };
}
