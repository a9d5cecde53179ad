// The pages in the browser's dark scheme (prefers-color-scheme) and in the light one: the dark one applies to the
// session pages (top.inc) and to the pages without a session (login.css), and in both every piece of text keeps
// WCAG AA contrast with its ground. No mail server needed.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { lowContrastText, mainGroundLuminance } from './support/contrast.mjs';
import { freePort, launchBrowser, startGrelvane } from './support/grelvane.mjs';

let browser;
let page;
let grelvane;
let fresh;
let sessionPages;

before(async () => {
  grelvane = await startGrelvane({ POP_ACCOUNT: 'demo', POP_PASSWORD: 'demo-pw', POP_SERVER: '127.0.0.1:1',
    EMAIL_ADDRESS: 'demo@example.org', HTTP_PORT_CFG: await freePort() });
  mkdirSync(join(grelvane.folder, 'spam'), { recursive: true });
  writeFileSync(join(grelvane.folder, 'spam', 'demo-1.txt'),
    'From: Prize Desk <winner@lucky-draw.example>\r\nSubject: You have won\r\n\r\nHello.\r\n');
  writeFileSync(join(grelvane.folder, 'data', 'friendlist.txt'), 'example.org\r\n');
  fresh = await startGrelvane({ HTTP_PORT_CFG: await freePort() });
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.goto(`${grelvane.address}/`);
  await page.fill('input[name=POP_ACCOUNT]', 'demo');
  await page.fill('input[name=POP_PASSWORD]', 'demo-pw');
  await Promise.all([page.waitForURL(/displaySpambox\.htm/i), page.click('button[type=submit]')]);
  const session = new URL(page.url()).searchParams.get('s');
  sessionPages = ['displayspambox.htm', 'displayspam.cgi?fn=demo-1.txt', 'config.htm', 'displayfriendlist.htm',
    'findinlists.htm?findinlists=a']
    .map((path) => `${grelvane.address}/${path}${path.includes('?') ? '&' : '?'}s=${session}`);
  const banner = encodeURIComponent('Restored 1 message');
  sessionPages.push(`${grelvane.address}/displayspambox.htm?s=${session}&note=${banner}`);
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
  await fresh?.stop();
});

// The pages to look at, each once it shows: the session pages, the log-in page with a notice, the answer to an
// OAuth2 sign-in, the set-up form with the answer of a failed try.
async function* shownPages() {
  for (const address of sessionPages) {
    await page.goto(address);
    yield address.replace(/\?.*/, '');
  }
  await page.goto(`${grelvane.address}/config.htm`);
  yield 'the log-in page with the ended-session notice';
  await page.goto(`${grelvane.address}/oauth2/callback?state=none&code=none`);
  yield 'the answer to a sign-in';
  await page.goto(`${fresh.address}/`);
  yield 'the set-up form';
  await page.fill('input[name=POP_SERVER]', '127.0.0.1:1');
  await page.fill('input[name=POP_ACCOUNT]', 'me');
  await page.fill('input[name=POP_PASSWORD]', 'pw');
  await page.fill('input[name=EMAIL_ADDRESS]', 'me@example.org');
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  yield 'the set-up form with a refusal';
}

for (const colorScheme of ['light', 'dark']) {
  test(`in the ${colorScheme} scheme every text has AA contrast`, async () => {
    await page.emulateMedia({ colorScheme });
    for await (const shown of shownPages()) {
      for (const width of [1280, 390]) {
        await page.setViewportSize({ width, height: 800 });
        assert.deepEqual(await lowContrastText(page), [], `${shown} at ${width} px`);
        const ground = await mainGroundLuminance(page);
        if (colorScheme === 'dark') assert.ok(ground < 0.05, `${shown}: the ground is dark (${ground.toFixed(3)})`);
        else assert.ok(ground > 0.8, `${shown}: the ground is light (${ground.toFixed(3)})`);
      }
    }
  });
}
