// The OAuth2 sign-in in a real browser: the settings page filled in for a custom provider (the rig's test
// authorization server), Sign in, the provider's consent page, and back on grelvane's own callback, signed in.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { freePort, launchBrowser, logIn, rigEnvironment, rigSettings } from './support/grelvane.mjs';
import { newMailbox, startOnMailbox } from './support/mailbox.mjs';

const baseSettings = await rigSettings();
const rig = rigEnvironment();
const provider = rig?.GRELVANE_RIG_OAUTH2_URL;
const skip = baseSettings && provider ? false : 'the test rig with its authorization server is not running';

let grelvane;
let browser;
let page;
let user;
let client;
let callback;
let settingsPage;

async function adminPost(route, body) {
  const answer = await fetch(`${provider}/admin/${route}`, { method: 'POST', body: JSON.stringify(body) });
  assert.equal(answer.status, 200, `${route}: ${await answer.clone().text()}`);
  return answer.json();
}

const failOnDialog = (dialog) => assert.fail(`unexpected dialog: ${dialog.message()}`);

before(async () => {
  if (skip) return;
  user = newMailbox(rig);
  client = (await adminPost('clients', {})).client_id;
  grelvane = await startOnMailbox(rig, user, baseSettings);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  page.on('dialog', failOnDialog);
  await logIn(page, grelvane.address, user);
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
  if (client) await adminPost('reset', { client_id: client });
});

test('Sign in goes to the provider and comes back to grelvane signed in', { skip }, async () => {
  await page.click('nav >> text=Config');
  settingsPage = page.url();
  assert.equal(await page.textContent('#oauth2-state'), 'Not signed in');
  await page.selectOption('#OAUTH2_PROVIDER', 'custom');
  await page.fill('#OAUTH2_CLIENT_ID', client);
  await page.fill('#OAUTH2_SCOPE', 'mail');
  await page.fill('#OAUTH2_AUTHORIZE_URL', `${provider}/authorize`);
  await page.fill('#OAUTH2_TOKEN_URL', `${provider}/token`);
  await page.click('#oauth2-sign-in');

  await page.waitForURL((url) => url.href.startsWith(`${provider}/authorize?`));
  const asked = new URL(page.url()).searchParams;
  assert.equal(asked.get('redirect_uri'), `${grelvane.address}/oauth2/callback`);
  assert.equal(asked.get('code_challenge_method'), 'S256');
  await page.fill('input[name=user]', user.name);
  await page.click('#approve');

  await page.waitForURL((url) => url.href.startsWith(`${grelvane.address}/oauth2/callback?`));
  assert.equal(await page.textContent('h1'), 'Signed in');
  callback = page.url();
  const code = new URL(callback).searchParams.get('code');
  assert.ok(code);
  assert.ok(!grelvane.log().includes(code), 'the code is never logged');

  await Promise.all([page.waitForURL(settingsPage), page.click('#back')]);
  assert.equal(await page.textContent('#oauth2-state'), 'Signed in');
  assert.equal(await page.inputValue('#OAUTH2_CLIENT_ID'), client);
  assert.equal(await page.inputValue('#OAUTH2_PROVIDER'), 'custom');
  const saved = readFileSync(join(grelvane.folder, 'Grelvane.ini'), 'utf8');
  assert.match(saved, /OAUTH2_PROVIDER=custom\r\n/);
});

test('the same callback a second time is refused and says why', { skip }, async () => {
  await page.goto(callback);
  assert.equal(await page.textContent('h1'), 'Sign-in refused');
  assert.match(await page.textContent('p'), /no sign-in is waiting/);
  assert.match(grelvane.log(), /\*\*OAuth2 sign-in failed: no sign-in is waiting for an answer/);
});

test('a POP3 server moved after the sign-in says that it needs a new one', { skip }, async () => {
  await page.goto(settingsPage);
  assert.equal(await page.textContent('#oauth2-state'), 'Signed in');
  await page.fill('#POP_SERVER', `127.0.0.1:${await freePort()}`);
  const alerts = [];
  page.off('dialog', failOnDialog);
  page.on('dialog', async (dialog) => {
    alerts.push(dialog.message());
    await dialog.dismiss();
  });
  await page.click('button:has-text("Save settings")');
  await page.waitForSelector('#oauth2-state:has-text("Not signed in")');
  assert.ok(alerts.includes('The new POP3 server needs a new OAuth2 sign-in.'), alerts.join(' | '));
  assert.ok(!alerts.includes('Cannot log onto POP3 Server!'), 'no log-on test with the old sign-in');
  page.removeAllListeners('dialog');
  page.on('dialog', failOnDialog);
});
